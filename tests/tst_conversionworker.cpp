#include "PackageFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_Markdown.h"
#include "helpers/helper_OCR.h"
#include "helpers/helper_WorkerProtocol.h"

#include <QDir>
#include <QtEndian>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

// The engine's side of the worker process: what comes back when the process
// is killed, stalls or is abandoned in the middle of a file, and that the
// same ConversionWorker then reads the next file with a fresh process.
namespace {

enum class Interference { Segfault, Stall, Abort };

// Text pages after the picture's: their text, over 3 MB, is more than two
// pipes' worth (of 1 MiB on the largest memory pages), so the worker cannot
// have sent all of it by the time the program hears its first report.
constexpr int textPages = 800;

} // namespace

Q_DECLARE_METATYPE(Interference)
Q_DECLARE_METATYPE(Extraction::Outcome)

class TestConversionWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textAndProgress();
    void everyFormatInTheWorker_data();
    void everyFormatInTheWorker();
    void interruptedFile_data();
    void interruptedFile();
    void workerRefusesIrregularFile_data();
    void workerRefusesIrregularFile();
    void framesArriveInAnyPieces();
    void deepBlocksAreRefused();
    void workerKilledBetweenFiles();
    void damagedFrames_data();
    void damagedFrames();

private:
    QTemporaryDir dir;
    QString long_; // a picture's page, then textPages pages of text
    QString good;
};

void TestConversionWorker::initTestCase()
{
    QVERIFY(dir.isValid());
    long_ = dir.filePath(QStringLiteral("long.pdf"));
    good = dir.filePath(QStringLiteral("good.pdf"));
    QVERIFY(PdfFixtures::writePictureThenPages(long_, textPages));
    QVERIFY(PdfFixtures::writePdf(good, {QStringLiteral("one"), QStringLiteral("two")}));
}

void TestConversionWorker::textAndProgress()
{
    ConversionWorker worker;
    QList<int> reported;
    const auto listen = [&](int total) {
        return [&reported, total](const ExtractionProgress& progress) {
            QCOMPARE(progress.total, total);
            reported << progress.current;
        };
    };
    const Extraction extraction = worker.extract(good, listen(2));
    QCOMPARE(extraction.outcome, Extraction::Outcome::Text);
    QCOMPARE(extraction.text(), QStringLiteral("one\n\n\f\ntwo"));
    QCOMPARE(extraction.pages, 2);
    QVERIFY(worker.processId() > 0);
    // Read in less than 50 ms, the short file may report nothing.
    QVERIFY2(reported.size() <= 2, qPrintable(QString::number(reported.size())));

    // The long one reports its pages as it goes, in order, and no more often
    // than every 50 ms; a page that goes to OCR always reports, so one report
    // comes however fast the machine reads.
    if (!OcrEngine().isAvailable())
        QSKIP("no OCR here: no report is sure to come");
    int recognising = 0;
    reported.clear();
    QElapsedTimer clock;
    clock.start();
    const Extraction read = worker.extract(long_, [&](const ExtractionProgress& progress) {
        QCOMPARE(progress.total, textPages + 1);
        if (progress.stage == ExtractionProgress::Stage::Recognising) {
            QCOMPARE(progress.current, 1);
            ++recognising;
        } else {
            reported << progress.current;
        }
    });
    QCOMPARE(read.outcome, Extraction::Outcome::Text);
    QCOMPARE(read.pages, textPages + 1);
    QCOMPARE(recognising, 1);
    QVERIFY(std::is_sorted(reported.begin(), reported.end()));
    QVERIFY2(reported.size() <= clock.elapsed() / 50 + 1, qPrintable(QString::number(reported.size())));
}

void TestConversionWorker::everyFormatInTheWorker_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // The sandboxed worker opens each kind through its pinned descriptor.
    QVERIFY(PackageFixtures::writeOdt(dir.filePath(QStringLiteral("letter.odt")), "<text:p>Dear reader</text:p>"));
    QTest::newRow("ODT") << QStringLiteral("letter.odt") << QStringLiteral("Dear reader");
    QVERIFY(PackageFixtures::writePptx(
        dir.filePath(QStringLiteral("talk.pptx")),
        {{QStringLiteral("slide1.xml"), PackageFixtures::textShape({QStringLiteral("Hi")})}}, {0}));
    QTest::newRow("PPTX") << QStringLiteral("talk.pptx") << QStringLiteral("Hi");
    QVERIFY(PackageFixtures::writeEpub(dir.filePath(QStringLiteral("book.epub")), {QStringLiteral("<p>Once</p>")}));
    QTest::newRow("EPUB") << QStringLiteral("book.epub") << QStringLiteral("Once");
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("tale.fb2")),
                                 "<?xml version=\"1.0\"?><FictionBook "
                                 "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><body><section><p>Upon a "
                                 "time</p></section></body></FictionBook>"));
    QTest::newRow("FB2 through MuPDF") << QStringLiteral("tale.fb2") << QStringLiteral("Upon a time");
}

void TestConversionWorker::everyFormatInTheWorker()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    ConversionWorker worker;
    const Extraction extraction = worker.extract(dir.filePath(name), {});
    QCOMPARE(extraction.outcome, Extraction::Outcome::Text);
    QCOMPARE(extraction.text().trimmed(), expected);
}

void TestConversionWorker::interruptedFile_data()
{
    QTest::addColumn<Interference>("interference");
    // Long enough for the first report to come, which waits for OCR to load.
    QTest::addColumn<int>("noProgressSeconds");
    QTest::addColumn<Extraction::Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    const int usual = ConversionLimits().noProgressSeconds;
    QTest::newRow("killed by SIGSEGV") << Interference::Segfault << usual << Extraction::Outcome::Failed
                                       << QStringLiteral("the converter crashed on this file (SIGSEGV)");
    // A stopped process sends nothing, as a parser caught in a loop would.
    // The test waits out the limit, so it is short, yet ten times what a
    // loaded machine took to reach the first report.
    QTest::newRow("no progress") << Interference::Stall << 10 << Extraction::Outcome::Failed
                                 << QStringLiteral("took too long (no progress for 10 s)");
    QTest::newRow("abort") << Interference::Abort << usual << Extraction::Outcome::Aborted << QString();
}

// Interfered with at its first report, the long document gets its outcome and
// no text; the next file is read by a fresh process.
void TestConversionWorker::interruptedFile()
{
    QFETCH(Interference, interference);
    QFETCH(int, noProgressSeconds);
    QFETCH(Extraction::Outcome, outcome);
    QFETCH(QString, reason);
    if (!OcrEngine().isAvailable())
        QSKIP("no OCR here: no report is sure to come while the file is read");

    ConversionLimits limits;
    limits.noProgressSeconds = noProgressSeconds;
    ConversionWorker worker(limits);
    qint64 first = 0;
    const Extraction interrupted = worker.extract(long_, [&](const ExtractionProgress&) {
        if (first != 0)
            return;
        first = worker.processId();
        switch (interference) {
        case Interference::Segfault:
            ::kill(pid_t(first), SIGSEGV);
            break;
        case Interference::Stall:
            ::kill(pid_t(first), SIGSTOP);
            break;
        case Interference::Abort:
            worker.abort();
            break;
        }
    });
    QCOMPARE(interrupted.outcome, outcome);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer catches the signal and ends the process its own way.
    if (interference == Interference::Segfault)
        QVERIFY2(interrupted.reason.startsWith(QLatin1String("the converter ")), qPrintable(interrupted.reason));
    else
        QCOMPARE(interrupted.reason, reason);
#else
    QCOMPARE(interrupted.reason, reason);
#endif
    QVERIFY(interrupted.text().isEmpty());
    QVERIFY(first > 0);
    QCOMPARE(worker.processId(), qint64(0));

    const Extraction next = worker.extract(good);
    QCOMPARE(next.outcome, Extraction::Outcome::Text);
    QCOMPARE(next.text(), QStringLiteral("one\n\n\f\ntwo"));
    QVERIFY(worker.processId() != first);
}

void TestConversionWorker::workerRefusesIrregularFile_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("FIFO") << QStringLiteral("pipe.pdf");
    QTest::newRow("folder") << QStringLiteral("folder.docx");
}

// The program refuses these before sending them, but a path can be swapped
// after that look: the worker, asked directly, answers at once instead of
// blocking in open() until the no-progress limit.
void TestConversionWorker::workerRefusesIrregularFile()
{
    QFETCH(QString, name);
    const QString path = dir.filePath(name);
    if (name.endsWith(QLatin1String(".pdf")))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));

    QProcess worker;
    worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    worker.start(ConversionWorker::executable(), {QString::number(ConversionLimits().memoryBytes)});
    QVERIFY(worker.waitForStarted());
    using namespace WorkerProtocol;
    worker.write(frame(Type::Request, encodeRequest({path, ExtractOptions()})));
    FrameReader reader;
    std::optional<Frame> reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply && clock.elapsed() < 60000 && worker.waitForReadyRead(60000)) {
        reader.append(worker.readAllStandardOutput());
        while (std::optional<Frame> next = reader.next()) {
            // The confinement report, the acceptance and progress come first.
            if (next->type == Type::Failure || next->type == Type::Text || next->type == Type::NoText) {
                reply = std::move(next);
                break;
            }
        }
    }
    QVERIFY2(reply, "no reply within 60 s");
    QCOMPARE(reply->type, Type::Failure);
    QCOMPARE(QString::fromUtf8(reply->payload), QStringLiteral("not a regular file"));
    worker.closeWriteChannel();
    QVERIFY(worker.waitForFinished());
}

// A document frame of a few megabytes, fed in pieces of every awkward size,
// between two small frames: each comes out whole, once, in order, with its
// pages and metadata.
void TestConversionWorker::framesArriveInAnyPieces()
{
    using namespace WorkerProtocol;
    const QByteArray text = QByteArray("r\xc3\xa9sum\xc3\xa9 ").repeated(400000);
    Document document;
    document.format = QStringLiteral("pdf");
    document.pages = {{1, QString::fromUtf8(text)}, {2, QString()}, {4, QStringLiteral("\nlast")}};
    document.metadata.title = QStringLiteral("Titel");
    document.metadata.created = QStringLiteral("2024-01-31T12:00:00+01:00");
    document.metadata.raw.insert(QStringLiteral("modified"), QStringLiteral("D:2024XX"));
    // Structure beside the text: a heading, and a table whose cell holds a
    // linked, bold run, an image's alt text and a note.
    Document::Block heading;
    heading.kind = Document::Block::Kind::Heading;
    heading.level = 2;
    heading.runs = {{Document::Run::Kind::Text, 0, QStringLiteral("Heading"), QString()}};
    Document::Block note;
    note.kind = Document::Block::Kind::Note;
    note.label = QStringLiteral("f1");
    note.children = {heading};
    Document::Block cell;
    cell.kind = Document::Block::Kind::Cell;
    cell.runs = {
        {Document::Run::Kind::Text, Document::Run::Bold, QStringLiteral("link"), QStringLiteral("https://example.org")},
        {Document::Run::Kind::Image, 0, QStringLiteral("alt"), QString()},
        {Document::Run::Kind::NoteReference, 0, QStringLiteral("f1"), QString()}};
    Document::Block row;
    row.kind = Document::Block::Kind::Row;
    row.children = {cell, cell};
    Document::Block table;
    table.kind = Document::Block::Kind::Table;
    table.children = {row};
    document.pages[0].blocks = {heading, table, note};
    document.pages[2].blocks = {heading};
    document.headers = QStringList{QStringLiteral("Head"), QStringLiteral("Other head")};
    document.footers = QStringList{QStringLiteral("Foot")};
    document.pageSeparator = QStringLiteral("\n");
    document.bodyLine = true;
    const Document sent = document;
    const EncodedDocument encoded = encodeDocument(std::move(document));
    const QByteArray stream = frame(Type::Progress, encodeProgress({3, 9, ExtractionProgress::Stage::Recognising}))
                              + frameHeader(Type::Text, 4 + encoded.size()) + encodePageCount(9) + encoded.head
                              + encoded.pages.join() + frame(Type::Failure, "late");

    for (const int piece : {1, 7, 9, 4096, 1 << 20, int(stream.size())}) {
        FrameReader reader;
        QList<Frame> frames;
        // One byte at a time is slow over megabytes: only the first 64 KiB.
        const int end = piece == 1 ? 65536 : int(stream.size());
        for (int at = 0; at < end; at += piece) {
            reader.append(stream.mid(at, qMin(piece, end - at)));
            while (std::optional<Frame> next = reader.next())
                frames << *next;
        }
        QVERIFY(!reader.isDamaged());
        if (piece == 1) {
            QCOMPARE(frames.size(), 1);
            continue;
        }
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames.at(0).type, Type::Progress);
        const std::optional<ExtractionProgress> progress = decodeProgress(frames.at(0).payload);
        QVERIFY(progress);
        QCOMPARE(progress->current, 3);
        QCOMPARE(progress->total, 9);
        QCOMPARE(progress->stage, ExtractionProgress::Stage::Recognising);
        QCOMPARE(frames.at(1).type, Type::Text);
        const std::optional<Result> result = decodeResult(frames.at(1).payload, true);
        QVERIFY(result);
        QCOMPARE(result->pages, 9);
        QCOMPARE(result->document.format, sent.format);
        QCOMPARE(documentText(result->document), documentText(sent));
        QCOMPARE(result->document.headers, sent.headers);
        QCOMPARE(result->document.footers, sent.footers);
        QCOMPARE(result->document.bodyLine, true);
        QCOMPARE(result->document.pages.size(), sent.pages.size());
        for (std::size_t i = 0; i < sent.pages.size(); ++i) {
            QCOMPARE(result->document.pages[i].number, sent.pages[i].number);
            QCOMPARE(result->document.pages[i].text, sent.pages[i].text);
        }
        QCOMPARE(result->document.pages[0].blocks.size(), std::size_t(3));
        QVERIFY(result->document.pages[1].blocks.empty());
        QCOMPARE(documentMarkdown(result->document), documentMarkdown(sent));
        QCOMPARE(result->document.metadata.title, sent.metadata.title);
        QVERIFY(result->document.metadata.author.isEmpty());
        QCOMPARE(result->document.metadata.created, sent.metadata.created);
        QCOMPARE(result->document.metadata.raw, sent.metadata.raw);
        // A frame cut short, or one with bytes to spare, is damage.
        QVERIFY(!decodeResult(frames.at(1).payload.chopped(1), true));
        QVERIFY(!decodeResult(frames.at(1).payload + 'x', true));
        // So is a count of headers beyond what the reply holds (after the
        // page count and the format): no reason to allocate.
        QByteArray lying = frames.at(1).payload;
        const int headers = 4 + 4 + 2 * int(sent.format.size());
        QCOMPARE(qFromBigEndian<quint32>(lying.constData() + headers), quint32(2));
        qToBigEndian<quint32>(0xFFFFFFF0u, lying.data() + headers);
        QVERIFY(!decodeResult(lying, true));
        QCOMPARE(frames.at(2).payload, QByteArray("late"));
    }
    const QString cellText = QStringLiteral("[**link**](https://example.org)![alt]()[^1]");
    QVERIFY(documentMarkdown(sent).contains(QStringLiteral("| %1 | %1 |").arg(cellText)));
}

// Blocks nested deeper than any reader makes them are damage: the decoder
// stops there instead of recursing on.
void TestConversionWorker::deepBlocksAreRefused()
{
    using namespace WorkerProtocol;
    for (const int depth : {Document::maxBlockDepth, Document::maxBlockDepth + 1}) {
        Document::Block block;
        for (int i = 0; i < depth; ++i) {
            Document::Block outer;
            outer.kind = Document::Block::Kind::Cell;
            outer.children.push_back(std::move(block));
            block = std::move(outer);
        }
        Document document;
        document.pages.emplace_back(1, QStringLiteral("x"));
        document.pages[0].blocks.push_back(std::move(block));
        const EncodedDocument encoded = encodeDocument(std::move(document));
        const QByteArray payload = encodePageCount(1) + encoded.head + encoded.pages.join();
        QCOMPARE(bool(decodeResult(payload, true)), depth == Document::maxBlockDepth);
    }
}

void TestConversionWorker::damagedFrames_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("unknown type") << QByteArray("X\0\0\0\0\0\0\0\0", 9);
    QTest::newRow("length beyond any text") << WorkerProtocol::frameHeader(WorkerProtocol::Type::Text, qint64(1) << 40);
}

void TestConversionWorker::damagedFrames()
{
    QFETCH(QByteArray, bytes);
    WorkerProtocol::FrameReader reader;
    reader.append(bytes + WorkerProtocol::frame(WorkerProtocol::Type::Failure, "after"));
    QVERIFY(!reader.next());
    QVERIFY(reader.isDamaged());
}

// A worker killed while idle still read as running: the next file went to
// it and failed unread. It goes to a fresh worker instead.
void TestConversionWorker::workerKilledBetweenFiles()
{
    const QString first = dir.filePath(QStringLiteral("first.pdf"));
    const QString second = dir.filePath(QStringLiteral("second.pdf"));
    QVERIFY(PdfFixtures::writePdf(first, {QStringLiteral("one")}));
    QVERIFY(PdfFixtures::writePdf(second, {QStringLiteral("two")}));
    ConversionWorker worker;
    QCOMPARE(worker.extract(first).outcome, Extraction::Outcome::Text);
    const qint64 idle = worker.processId();
    QVERIFY(idle > 0);
    QCOMPARE(::kill(pid_t(idle), SIGKILL), 0);
    const Extraction extraction = worker.extract(second);
    QCOMPARE(extraction.outcome, Extraction::Outcome::Text);
    QVERIFY(extraction.text().contains(QStringLiteral("two")));
    QVERIFY(worker.processId() != idle);
}

QTEST_MAIN(TestConversionWorker)
#include "tst_conversionworker.moc"
