#include "DocxFixtures.h"
#include "HeldWorker.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_OCR.h"
#include "workthread.h"

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using TestFiles::entriesOf;
using TestFiles::lineEnd;
using TestFiles::readAll;
using TestFiles::writeFile;

// Files that used to take the whole batch down, or hold it for ever.
enum class Trap { NestedForms, Fifo, Folder, InflatingString };

bool makeTrap(const QString& path, Trap trap)
{
    switch (trap) {
    case Trap::NestedForms:
        return PdfFixtures::writeNestedForms(path, 100000);
    case Trap::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    case Trap::Folder:
        return QDir().mkpath(path);
    case Trap::InflatingString:
        return PdfFixtures::writeInflatingString(path, qint64(256) << 20);
    }
    return false;
}

// The stack a worker started meanwhile gets (its limit is inherited): MuPDF
// checks every nesting level against all the levels above it, so a shallower
// overflow is reached in a fraction of the time. Restored when it goes.
class WorkerStack
{
public:
    explicit WorkerStack(int kib)
    {
        if (kib <= 0 || getrlimit(RLIMIT_STACK, &saved) != 0)
            return;
        rlimit smaller = saved;
        smaller.rlim_cur = rlim_t(kib) << 10;
        changed = setrlimit(RLIMIT_STACK, &smaller) == 0;
    }
    ~WorkerStack()
    {
        if (changed)
            setrlimit(RLIMIT_STACK, &saved);
    }
    WorkerStack(const WorkerStack&) = delete;
    WorkerStack& operator=(const WorkerStack&) = delete;

private:
    rlimit saved{};
    bool changed = false;
};

// Everything a worker sends, in the order it reaches the GUI thread.
struct Batch
{
    QStringList signalLog;
    QList<QStringList> rows;
    // The connections' context: a batch that did not end in time stops
    // listening when it goes, before its worker does.
    QObject receiver;
};

// What a careless or hostile world has put beside the sources before a run.
enum class World {
    Nothing,
    RelativeLinkAtOutput, // txt/a.txt -> ../../outside/victim.txt
    AbsoluteLinkAtOutput, // the same by absolute path, standing in for /dev/null
    LinkToInputAtOutput,  // txt/a.txt -> ../a.pdf
    DanglingLinkAtOutput, // txt/a.txt -> a name in outside/empty
    HardLinkAtOutput,     // txt/a.txt is another name of outside/victim.txt
    LinkAsTxt,            // txt -> ../outside/empty
    EarlierOutput,        // txt/STEM.txt from an earlier run
    FullDisk,             // the sources on a small file system with no room left
    ReadOnly,             // the sources on a file system mounted read-only
    PathTooLong,          // a.pdf below folders longer than the system allows
    NameNotUtf8,          // a PDF whose name holds a Latin-1 byte
};

const QByteArray victimBytes = "a file outside the source folder\n";
const QByteArray earlierBytes = "earlier output\n";

// What a source of that name holds: "from pdf", "from PDF", "from docx".
QString textOf(const QString& name)
{
    return QStringLiteral("from ") + name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

bool writeSource(const QString& path)
{
    const QString text = textOf(path);
    if (path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
        return DocxFixtures::writeDocx(
            path, DocxFixtures::wrapBody("<w:p><w:r><w:t>" + text.toUtf8() + "</w:t></w:r></w:p>"));
    return PdfFixtures::writePdf(path, {text});
}

QByteArray checksum(const QString& path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

} // namespace

Q_DECLARE_METATYPE(World)
Q_DECLARE_METATYPE(Trap)

class TestWorkThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void damagedFileInTheMiddle();
    void stopDuringSecondOfFive();
    void batchesWithoutRows_data();
    void batchesWithoutRows();
    void extensionRule_data();
    void extensionRule();
    void filesWithoutText();
    void hostileOutputs_data();
    void hostileOutputs();
    void cleanup();
    void writtenBytes_data();
    void writtenBytes();
    void returnedPathIsClean();
    void returnedPathKeepsParentAfterLink();
    void swappedFolderBelowWalkRoot();
#ifdef Q_OS_LINUX
    void undecodableNameNotOpened();
#endif
    void writerFailures_data();
    void writerFailures();
    void failedWriteKeepsEarlierOutput();
    void progressOfTheFileInHand();
    void trapCostsOneRow_data();
    void trapCostsOneRow();
    void largeScansWithinMemoryLimit();
    void abortAbandonsFileInHand();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString mountPoint;
    QString path(const QString& name) const
    {
        return dir->filePath(name);
    }
    QString makePdf(const QString& name, const QString& text) const;
    bool run(WorkThread& worker, Batch& batch);
};

void TestWorkThread::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestWorkThread::cleanup()
{
#ifdef Q_OS_LINUX
    if (!mountPoint.isEmpty())
        QVERIFY2(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH) == 0, qPrintable(mountPoint));
#endif
    mountPoint.clear();
}

QString TestWorkThread::makePdf(const QString& name, const QString& text) const
{
    const QString pdf = path(name);
    if (!PdfFixtures::writePdf(pdf, {text}))
        return {};
    return pdf;
}

// Runs the batch to its end, false if it did not end in time. Only a hung
// batch waits that long: the slowest here, two posters of scanned pages,
// takes some 5 s.
bool TestWorkThread::run(WorkThread& worker, Batch& batch)
{
    constexpr int hangMs = 120000;
    // Queued to this thread, like the window's connections.
    QObject* const receiver = &batch.receiver;
    connect(&worker, &QThread::started, receiver, [&] { batch.signalLog << QStringLiteral("started"); });
    connect(&worker, &WorkThread::processed, receiver,
            [&](const QString& p) { batch.signalLog << QStringLiteral("processed ") + p; });
    connect(&worker, &WorkThread::results, receiver, [&](const QStringList& row) {
        batch.signalLog << QStringLiteral("results ") + row.value(0);
        batch.rows << row;
    });
    connect(&worker, &QThread::finished, receiver, [&] { batch.signalLog << QStringLiteral("finished"); });
    worker.start();
    return QTest::qWaitFor([&] { return batch.signalLog.contains(QStringLiteral("finished")); }, hangMs);
}

void TestWorkThread::damagedFileInTheMiddle()
{
    const QString first = makePdf(QStringLiteral("a.pdf"), QStringLiteral("first"));
    const QString damaged = path(QStringLiteral("b.pdf"));
    QVERIFY(writeFile(damaged, "%PDF-1.4\n1 0 obj garbage"));
    const QString third = makePdf(QStringLiteral("c.pdf"), QStringLiteral("third"));

    WorkThread worker({first, damaged, third});
    Batch batch;
    QVERIFY(run(worker, batch));
    const QStringList expectedLog{QStringLiteral("started"),       QStringLiteral("processed ") + first,
                                  QStringLiteral("results a.pdf"), QStringLiteral("processed ") + damaged,
                                  QStringLiteral("results b.pdf"), QStringLiteral("processed ") + third,
                                  QStringLiteral("results c.pdf"), QStringLiteral("finished")};
    QCOMPARE(batch.signalLog, expectedLog);
    const QList<QStringList> expectedRows{
        {QStringLiteral("a.pdf"), QStringLiteral("a.txt"), QStringLiteral("Created")},
        {QStringLiteral("b.pdf"), QStringLiteral("-"), QStringLiteral("Failed")},
        {QStringLiteral("c.pdf"), QStringLiteral("c.txt"), QStringLiteral("Created")}};
    QCOMPARE(batch.rows, expectedRows);
    QCOMPARE(worker.failureReason(damaged), QStringLiteral("damaged PDF"));
    QCOMPARE(worker.failureReason(first), QString());
    QCOMPARE(worker.outputPath(third), QDir::toNativeSeparators(path(QStringLiteral("txt/c.txt"))));
    QCOMPARE(worker.outputPath(damaged), QString());
    QCOMPARE(readAll(path(QStringLiteral("txt/c.txt"))), "third" + lineEnd);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt/b.txt"))));
}

void TestWorkThread::stopDuringSecondOfFive()
{
    QStringList files;
    for (const char* name : {"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"})
        files << makePdf(QLatin1String(name), QLatin1String(name));
    WorkThread worker(files);
    // Runs on the worker thread while file 2 is in hand, before its row.
    connect(
        &worker, &WorkThread::processed, &worker,
        [&](const QString& p) {
            if (p == files.at(1))
                worker.mystop();
        },
        Qt::DirectConnection);

    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.rows.size(), 2);
    QCOMPARE(batch.rows.at(1).value(0), QStringLiteral("2.pdf"));
    QCOMPARE(batch.signalLog.last(), QStringLiteral("finished"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt/3.txt"))));
}

void TestWorkThread::batchesWithoutRows_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("stopFirst");
    QTest::newRow("empty batch") << false << false;
    QTest::newRow("stopped before it started") << true << true;
}

void TestWorkThread::batchesWithoutRows()
{
    QFETCH(bool, withFile);
    QFETCH(bool, stopFirst);

    WorkThread worker(withFile ? QStringList{makePdf(QStringLiteral("a.pdf"), QStringLiteral("a"))} : QStringList());
    if (stopFirst)
        worker.mystop();
    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.signalLog, QStringList({QStringLiteral("started"), QStringLiteral("finished")}));
}

void TestWorkThread::extensionRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("row");

    // PDFs hold text; the other files hold none, so a wrong branch shows.
    const QString created = QStringLiteral("Created");
    QTest::newRow("upper-case PDF") << "Scan.PDF" << QStringList{"Scan.PDF", "Scan.txt", created};
    QTest::newRow("lower-case pdf") << "Scan.pdf" << QStringList{"Scan.pdf", "Scan.txt", created};
    QTest::newRow("inner dots") << "a.b.pdf" << QStringList{"a.b.pdf", "a.b.txt", created};
    QTest::newRow("leading dot then name") << ".a.pdf" << QStringList{".a.pdf", ".a.txt", created};
    QTest::newRow("upper-case DOCX") << "notes.DOCX" << QStringList{"notes.DOCX", "-", "Failed"};
    QTest::newRow("dot name .pdf") << ".pdf" << QStringList{".pdf", "-", "Skipped"};
    QTest::newRow("dot name ..docx") << "..docx" << QStringList{"..docx", "-", "Skipped"};
    QTest::newRow("text file") << "x.pdf.txt" << QStringList{"x.pdf.txt", "-", "Skipped"};
    QTest::newRow("no extension") << "README" << QStringList{"README", "-", "Skipped"};
    QTest::newRow("dot only in folder") << "dir.pdf/README" << QStringList{"README", "-", "Skipped"};
    QTest::newRow("folder") << "folder/" << QStringList{"", "-", "Skipped"};
}

void TestWorkThread::extensionRule()
{
    QFETCH(QString, name);
    QFETCH(QStringList, row);

    QDir(dir->path()).mkpath(QStringLiteral("dir.pdf"));
    QDir(dir->path()).mkpath(QStringLiteral("folder"));
    const QString file = path(name);
    if (name.endsWith(QLatin1String("pdf"), Qt::CaseInsensitive))
        QVERIFY(PdfFixtures::writePdf(file, {QStringLiteral("text")}));
    else if (!name.endsWith(QLatin1Char('/')))
        QVERIFY(writeFile(file, "no text here"));

    WorkThread worker({file});
    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.rows, QList<QStringList>{row});
    if (row.at(2) == QLatin1String("Skipped")) {
        QCOMPARE(worker.failureReason(file), QStringLiteral("not a document format Plainsmith reads"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt"))));
    }
}

void TestWorkThread::filesWithoutText()
{
    const QString blank = path(QStringLiteral("scan.pdf"));
    QVERIFY(PdfFixtures::writePdf(blank, {QString(), QString()}));
    WorkThread worker({blank, QString()});
    Batch batch;
    QVERIFY(run(worker, batch));
    const QList<QStringList> expected{{QStringLiteral("scan.pdf"), QStringLiteral("-"), QStringLiteral("Failed")},
                                      {QString(), QStringLiteral("-"), QStringLiteral("Skipped")}};
    QCOMPARE(batch.rows, expected);
    QCOMPARE(worker.failureReason(blank), QStringLiteral("no text found (scanned pages?)"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt"))));
}

void TestWorkThread::hostileOutputs_data()
{
    QTest::addColumn<World>("world");
    QTest::addColumn<QStringList>("sources"); // names in the source folder, in list order
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("reason");      // of the failed row
    QTest::addColumn<QStringList>("outputs"); // what txt holds afterwards, exactly
    QTest::addColumn<QList<QByteArray>>("bytes");

    const QString created = QStringLiteral("Created");
    const QString failed = QStringLiteral("Failed");
    const QStringList pdf{"a.pdf"};
    const QList<QStringList> pdfCreated{{"a.pdf", "a.txt", created}};
    const QStringList pdfOutput{"a.txt"};
    const QList<QByteArray> pdfText{"from pdf" + lineEnd};

    // A link at the output goes, its target stays as it was.
    QTest::newRow("relative link at output")
        << World::RelativeLinkAtOutput << pdf << pdfCreated << QString() << pdfOutput << pdfText;
    QTest::newRow("absolute link at output, as to /dev/null")
        << World::AbsoluteLinkAtOutput << pdf << pdfCreated << QString() << pdfOutput << pdfText;
    QTest::newRow("link at output to the input")
        << World::LinkToInputAtOutput << pdf << pdfCreated << QString() << pdfOutput << pdfText;
    QTest::newRow("dangling link at output")
        << World::DanglingLinkAtOutput << pdf << pdfCreated << QString() << pdfOutput << pdfText;
    // The output's other name keeps the old content.
    QTest::newRow("hard link at output") << World::HardLinkAtOutput << pdf << pdfCreated << QString() << pdfOutput
                                         << pdfText;
    QTest::newRow("link as txt") << World::LinkAsTxt << pdf << QList<QStringList>{{"a.pdf", "-", failed}}
                                 << "a link named txt is in the way" << QStringList() << QList<QByteArray>();

    // List order decides who keeps STEM.txt, not the names' order.
    QTest::newRow("clash, PDF first") << World::Nothing << QStringList{"a.pdf", "a.docx"}
                                      << QList<QStringList>{{"a.pdf", "a.txt", created},
                                                            {"a.docx", "a.docx.txt", created}}
                                      << QString() << QStringList{"a.docx.txt", "a.txt"}
                                      << QList<QByteArray>{"from docx" + lineEnd, "from pdf" + lineEnd};
    QTest::newRow("clash, DOCX first") << World::Nothing << QStringList{"a.docx", "a.pdf"}
                                       << QList<QStringList>{{"a.docx", "a.txt", created},
                                                             {"a.pdf", "a.pdf.txt", created}}
                                       << QString() << QStringList{"a.pdf.txt", "a.txt"}
                                       << QList<QByteArray>{"from pdf" + lineEnd, "from docx" + lineEnd};
    QTest::newRow("clash, inner dots") << World::Nothing << QStringList{"a.b.pdf", "a.b.docx"}
                                       << QList<QStringList>{{"a.b.pdf", "a.b.txt", created},
                                                             {"a.b.docx", "a.b.docx.txt", created}}
                                       << QString() << QStringList{"a.b.docx.txt", "a.b.txt"}
                                       << QList<QByteArray>{"from docx" + lineEnd, "from pdf" + lineEnd};
    // "x.pdf" sorts after "x.PDF", yet comes first here.
    QTest::newRow("clash, case of extension")
        << World::Nothing << QStringList{"x.pdf", "x.PDF"}
        << QList<QStringList>{{"x.pdf", "x.txt", created}, {"x.PDF", "x.PDF.txt", created}} << QString()
        << QStringList{"x.PDF.txt", "x.txt"} << QList<QByteArray>{"from PDF" + lineEnd, "from pdf" + lineEnd};

    QTest::newRow("full disk") << World::FullDisk << pdf << QList<QStringList>{{"a.pdf", "-", failed}}
                               << "cannot write a.txt: no space left on device" << pdfOutput
                               << QList<QByteArray>{earlierBytes};
    QTest::newRow("read-only file system")
        << World::ReadOnly << pdf << QList<QStringList>{{"a.pdf", "-", failed}}
        << "cannot create folder txt: read-only file system" << QStringList() << QList<QByteArray>();
    // The temporary file's name must fit where the output's does.
    const QString longest = QString(251, QLatin1Char('n'));
    QTest::newRow("255-byte name, converted again") << World::EarlierOutput << QStringList{longest + ".pdf"}
                                                    << QList<QStringList>{{longest + ".pdf", longest + ".txt", created}}
                                                    << QString() << QStringList{longest + ".txt"} << pdfText;
    QTest::newRow("path too long") << World::PathTooLong << QStringList() << QList<QStringList>{{"a.pdf", "-", failed}}
                                   << "path too long" << QStringList() << QList<QByteArray>();
    QTest::newRow("name not UTF-8") << World::NameNotUtf8 << QStringList()
                                    << QList<QStringList>{{QFile::decodeName("caf\xe9.pdf"), "-", failed}}
                                    << "file name is not valid UTF-8" << QStringList() << QList<QByteArray>();
}

// Whatever was put beside the sources, the text lands in txt under a name of
// its own or the row says why not, and nothing outside the source folder
// changes: not the victim file, not the folder that must stay empty.
void TestWorkThread::hostileOutputs()
{
#ifdef Q_OS_LINUX
    QFETCH(World, world);
    QFETCH(QStringList, sources);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, reason);
    QFETCH(QStringList, outputs);
    QFETCH(QList<QByteArray>, bytes);

    const QString outside = path(QStringLiteral("outside"));
    const QString victim = outside + QStringLiteral("/victim.txt");
    const QString empty = outside + QStringLiteral("/empty");
    const QString src = path(QStringLiteral("src"));
    const QString txt = src + QStringLiteral("/txt");
    QVERIFY(QDir().mkpath(empty));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(writeFile(victim, victimBytes));

    if (world == World::FullDisk || world == World::ReadOnly) {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        if (::mount("tmpfs", QFile::encodeName(src).constData(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a small file system: ") + qt_error_string(errno)));
        mountPoint = src;
    }

    QStringList batchPaths;
    QHash<QString, QByteArray> sourceSums;
    for (const QString& name : qAsConst(sources)) {
        batchPaths << src + QLatin1Char('/') + name;
        QVERIFY(writeSource(batchPaths.last()));
        sourceSums.insert(batchPaths.last(), checksum(batchPaths.last()));
    }

    // Folders opened by descriptor, for a path no call by name can reach.
    std::vector<int> deep;
    const QByteArray deepName(200, 'd');
    const auto removeDeep = qScopeGuard([&] {
        if (!deep.empty())
            ::unlinkat(deep.back(), "a.pdf", 0);
        for (std::size_t i = deep.size(); i > 0; --i) {
            if (i > 1)
                ::unlinkat(deep.at(i - 2), deepName.constData(), AT_REMOVEDIR);
            ::close(deep.at(i - 1));
        }
    });
    QByteArray removeByBytes;
    const auto removeNotUtf8 = qScopeGuard([&] {
        if (!removeByBytes.isEmpty())
            ::unlink(removeByBytes.constData());
    });

    switch (world) {
    case World::Nothing:
        break;
    case World::RelativeLinkAtOutput:
    case World::AbsoluteLinkAtOutput:
    case World::LinkToInputAtOutput:
    case World::DanglingLinkAtOutput: {
        QVERIFY(QDir().mkpath(txt));
        const QString target = world == World::RelativeLinkAtOutput   ? QStringLiteral("../../outside/victim.txt")
                               : world == World::AbsoluteLinkAtOutput ? victim
                               : world == World::LinkToInputAtOutput  ? QStringLiteral("../a.pdf")
                                                                      : QStringLiteral("../../outside/empty/made");
        QVERIFY(QFile::link(target, txt + QStringLiteral("/a.txt")));
        break;
    }
    case World::HardLinkAtOutput:
        QVERIFY(QDir().mkpath(txt));
        QCOMPARE(::link(QFile::encodeName(victim).constData(), QFile::encodeName(txt + "/a.txt").constData()), 0);
        break;
    case World::LinkAsTxt:
        QVERIFY(QFile::link(QStringLiteral("../outside/empty"), txt));
        break;
    case World::EarlierOutput:
    case World::FullDisk: {
        QVERIFY(QDir().mkpath(txt));
        QVERIFY(writeFile(txt + QLatin1Char('/') + outputs.first(), earlierBytes));
        if (world == World::EarlierOutput)
            break;
        // Fill what is left, so that not one more block can be had.
        QFile filler(src + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        break;
    }
    case World::ReadOnly:
        QCOMPARE(::mount("tmpfs", QFile::encodeName(src).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
        break;
    case World::PathTooLong: {
        // 21 folders of 200 bytes: past the 4096 bytes a path may have.
        deep.push_back(::open(QFile::encodeName(src).constData(), O_RDONLY | O_DIRECTORY));
        QString deepPath = src;
        while (deepPath.size() <= 4096) {
            QCOMPARE(::mkdirat(deep.back(), deepName.constData(), 0755), 0);
            deep.push_back(::openat(deep.back(), deepName.constData(), O_RDONLY | O_DIRECTORY));
            QVERIFY(deep.back() >= 0);
            deepPath += QLatin1Char('/') + QString::fromLatin1(deepName);
        }
        QVERIFY(writeSource(src + QStringLiteral("/a.pdf")));
        QCOMPARE(::renameat(deep.front(), "a.pdf", deep.back(), "a.pdf"), 0);
        batchPaths << deepPath + QStringLiteral("/a.pdf");
        break;
    }
    case World::NameNotUtf8: {
        QVERIFY(writeSource(src + QStringLiteral("/cafe.pdf")));
        const QByteArray latin1 = QFile::encodeName(src) + "/caf\xe9.pdf";
        QCOMPARE(::rename(QFile::encodeName(src + QStringLiteral("/cafe.pdf")).constData(), latin1.constData()), 0);
        batchPaths << QFile::decodeName(latin1);
        // The temporary folder's removal goes by name, so cannot reach it.
        removeByBytes = latin1;
        break;
    }
    }

    WorkThread worker(batchPaths);
    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.rows, rows);
    for (const QString& source : qAsConst(batchPaths)) {
        const bool rowFailed = batch.rows.at(batchPaths.indexOf(source)).value(2) == QLatin1String("Failed");
        QCOMPARE(worker.failureReason(source), rowFailed ? reason : QString());
    }

    // txt holds exactly the outputs (no temporary, no link left), or is
    // still whatever was in the way.
    if (QFileInfo(txt).isSymLink()) {
        QVERIFY(outputs.isEmpty());
    } else {
        QCOMPARE(entriesOf(txt), outputs);
        for (int i = 0; i < outputs.size(); ++i) {
            const QString output = txt + QLatin1Char('/') + outputs.at(i);
            QVERIFY2(!QFileInfo(output).isSymLink(), qPrintable(output));
            QCOMPARE(readAll(output), bytes.at(i));
        }
    }
    if (!deep.empty()) {
        struct stat info
        {};
        QCOMPARE(::fstatat(deep.back(), "txt", &info, AT_SYMLINK_NOFOLLOW), -1);
    }

    for (auto it = sourceSums.cbegin(); it != sourceSums.cend(); ++it)
        QCOMPARE(checksum(it.key()), it.value());
    QCOMPARE(entriesOf(outside), QStringList({QStringLiteral("empty"), QStringLiteral("victim.txt")}));
    QCOMPARE(checksum(victim), QCryptographicHash::hash(victimBytes, QCryptographicHash::Sha256));
    QCOMPARE(entriesOf(empty), QStringList());
#else
    QSKIP("builds its worlds with POSIX links and mounts");
#endif
}

void TestWorkThread::writtenBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two lines") << QStringLiteral("a\nb") << QByteArray("a" + lineEnd + "b" + lineEnd);
    QTest::newRow("empty") << QString() << lineEnd;
    QTest::newRow("non-ASCII") << QStringLiteral("日本語 é")
                               << QByteArray("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xc3\xa9" + lineEnd);
}

void TestWorkThread::writtenBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // An earlier output of that name is replaced.
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("txt")));
    QVERIFY(writeFile(path(QStringLiteral("txt/r.txt")), "an earlier, longer output"));

    const QString written = WorkThread::save_text_to_file(path(QStringLiteral("r.docx")), text);
    QCOMPARE(written, QDir::toNativeSeparators(path(QStringLiteral("txt/r.txt"))));
    QCOMPARE(readAll(written), bytes);
}

void TestWorkThread::returnedPathIsClean()
{
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("in")));
    const QString messy = dir->path() + QStringLiteral("//in/./Report.pdf");
    const QString written = WorkThread::save_text_to_file(messy, QStringLiteral("x"));
    QCOMPARE(written, QDir::toNativeSeparators(path(QStringLiteral("in/txt/Report.txt"))));
    QVERIFY(QFileInfo(written).isFile());
}

// "x/.." after a link x is not the folder x is in: the returned path is the
// one the file system resolved for the write.
void TestWorkThread::returnedPathKeepsParentAfterLink()
{
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("far/inner")));
    QVERIFY(QFile::link(path(QStringLiteral("far/inner")), path(QStringLiteral("x"))));
    const QString written = WorkThread::save_text_to_file(path(QStringLiteral("x/../a.pdf")), QStringLiteral("t"));
    QCOMPARE(written, QDir::toNativeSeparators(path(QStringLiteral("x/../txt/a.txt"))));
    QVERIFY(QFileInfo(path(QStringLiteral("far/txt/a.txt"))).isFile());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt/a.txt"))));
}

// A folder that Open Dir found below the chosen one, swapped for a link
// before the text is written: nothing is written through the link.
void TestWorkThread::swappedFolderBelowWalkRoot()
{
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("root/sub")));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("elsewhere")));
    const QString walkRoot = path(QStringLiteral("root"));
    const QString source = path(QStringLiteral("root/sub/x.pdf"));
    QCOMPARE(WorkThread::save_text_to_file(source, QStringLiteral("t"), QString(), walkRoot),
             QDir::toNativeSeparators(path(QStringLiteral("root/sub/txt/x.txt"))));

    QVERIFY(QDir(dir->path()).rename(QStringLiteral("root/sub"), QStringLiteral("root/moved")));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("root/sub"))));
    try {
        WorkThread::save_text_to_file(source, QStringLiteral("t"), QString(), walkRoot);
        QFAIL("written through a link");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), QStringLiteral("a link named sub is in the way"));
    }
    QVERIFY(QDir(path(QStringLiteral("elsewhere"))).isEmpty());
}

#ifdef Q_OS_LINUX
// Open Dir gives a Latin-1 name with U+FFFD in its place, which here is the
// valid name of another file: the row fails and neither file is read.
void TestWorkThread::undecodableNameNotOpened()
{
    const QString decoy = makePdf(QStringLiteral("caf\uFFFD.pdf"), QStringLiteral("decoy"));
    const QByteArray latin = QFile::encodeName(path(QStringLiteral("made.pdf")));
    QVERIFY(PdfFixtures::writePdf(QFile::decodeName(latin), {QStringLiteral("latin")}));
    QVERIFY(::rename(latin.constData(), QFile::encodeName(dir->path()).append("/caf\xe9.pdf").constData()) == 0);

    WorkThread worker({decoy});
    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.rows,
             (QList<QStringList>{{QStringLiteral("caf\uFFFD.pdf"), QStringLiteral("-"), QStringLiteral("Failed")}}));
    QCOMPARE(worker.failureReason(decoy), QStringLiteral("file name is not valid UTF-8"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt"))));
}
#endif

void TestWorkThread::writerFailures_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file named txt") << "a.pdf"
                                    << "txt"
                                    << "a file named txt is in the way";
    QTest::newRow("folder missing") << "gone/a.pdf"
                                    << ""
                                    << "cannot open folder gone: no such file or directory";
    QTest::newRow("folder at target") << "a.pdf"
                                      << "txt/a.txt/"
                                      << "cannot write a.txt: ";
    const QString tooLong = QString(252, QLatin1Char('n'));
    QTest::newRow("output name too long") << tooLong + ".pdf"
                                          << ""
                                          << "cannot write " + tooLong + ".txt: file name too long";
}

void TestWorkThread::writerFailures()
{
    QFETCH(QString, source);
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);

    if (obstacle.endsWith(QLatin1Char('/')))
        QVERIFY(QDir(dir->path()).mkpath(obstacle));
    else if (!obstacle.isEmpty())
        QVERIFY(writeFile(path(obstacle), "in the way"));

    try {
        WorkThread::save_text_to_file(path(source), QStringLiteral("text"));
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QVERIFY2(error.reason().startsWith(reason), qPrintable(error.reason()));
        QVERIFY(error.reason().size() > reason.size() || !reason.endsWith(QLatin1Char(' ')));
    }
}

void TestWorkThread::failedWriteKeepsEarlierOutput()
{
#ifdef Q_OS_UNIX
    QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("txt")));
    const QString output = path(QStringLiteral("txt/big.txt"));
    QVERIFY(writeFile(output, "earlier output\n"));

    // A file-size limit makes the write itself fail, whoever runs the test.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString reason;
    try {
        WorkThread::save_text_to_file(path(QStringLiteral("big.pdf")), QString(100000, QLatin1Char('x')));
    } catch (const ConversionError& error) {
        reason = error.reason();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(reason.startsWith(QLatin1String("cannot write big.txt: ")), qPrintable(reason));
    QCOMPARE(readAll(output), QByteArray("earlier output\n"));
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files), QStringList{QStringLiteral("big.txt")});
#else
    QSKIP("needs a file-size limit to make a write fail");
#endif
}

void TestWorkThread::progressOfTheFileInHand()
{
    if (!OcrEngine().isAvailable())
        QSKIP("no OCR here: no page would go to recognition");
    const QString first = makePdf(QStringLiteral("a.pdf"), QStringLiteral("first"));
    const QString scan = path(QStringLiteral("scan.pdf"));
    QVERIFY(PdfFixtures::writeScannedPdf(scan, {{QStringLiteral("Cover page"), false},
                                                {QStringLiteral("A page that went through a scanner"), true},
                                                {QStringLiteral("Last page"), false}}));
    WorkThread worker({first, scan});
    QVERIFY(!worker.currentProgress());

    // On the worker thread: a reported file is no longer in hand.
    QStringList inHandWhenReported;
    connect(
        &worker, &WorkThread::processed, &worker,
        [&](const QString&) {
            if (const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress())
                inHandWhenReported << inHand->path;
        },
        Qt::DirectConnection);

    // On the converting thread, at every change the batch makes known (a file
    // taken up, a report of its progress): what the window's poll of
    // currentProgress() would show at that moment, so no state can slip by
    // between two polls however fast the file is read.
    QStringList seen;
    QStringList misreported;
    const auto note = [&](const QString& path, const ExtractionProgress& reported) {
        const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress();
        const ExtractionProgress& progress = inHand ? inHand->progress : reported;
        if (!inHand || inHand->path != path || progress.current != reported.current || progress.total != reported.total
            || progress.stage != reported.stage) {
            misreported << path;
            return;
        }
        const QString state = QStringLiteral("%1 %2/%3%4")
                                  .arg(QFileInfo(inHand->path).fileName())
                                  .arg(progress.current)
                                  .arg(progress.total)
                                  .arg(progress.stage == ExtractionProgress::Stage::Recognising ? " OCR" : "");
        if (seen.isEmpty() || seen.last() != state)
            seen << state;
    };
    connect(
        &worker, &WorkThread::fileBegun, &worker, [&](const QString& path) { note(path, {}); }, Qt::DirectConnection);
    connect(&worker, &WorkThread::fileProgressed, &worker, note, Qt::DirectConnection);
    Batch batch;
    QVERIFY(run(worker, batch));

    // The worker sends a page's report only where 50 ms have passed since the
    // last one, so pages between may go unreported; a file taken up and a
    // page sent to OCR always show.
    const QStringList possible{"a.pdf 0/0",    "a.pdf 1/1",        "scan.pdf 0/0", "scan.pdf 1/3",
                               "scan.pdf 2/3", "scan.pdf 2/3 OCR", "scan.pdf 3/3"};
    int last = -1;
    for (const QString& state : seen) {
        const int at = possible.indexOf(state);
        QVERIFY2(at > last, qPrintable(seen.join(", ")));
        last = at;
    }
    for (const char* state : {"a.pdf 0/0", "scan.pdf 0/0", "scan.pdf 2/3 OCR"})
        QVERIFY2(seen.contains(QLatin1String(state)), qPrintable(seen.join(", ")));
    QVERIFY2(misreported.isEmpty(), qPrintable(misreported.join(", ")));
    QVERIFY2(inHandWhenReported.isEmpty(), qPrintable(inHandWhenReported.join(", ")));
    QVERIFY(!worker.currentProgress());
    QCOMPARE(batch.rows.at(1).value(2), QStringLiteral("Created"));
    QCOMPARE(worker.outputPath(scan), QDir::toNativeSeparators(path(QStringLiteral("txt/scan.txt"))));
}

void TestWorkThread::trapCostsOneRow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Trap>("trap");
    QTest::addColumn<int>("memoryMiB");
    QTest::addColumn<int>("stackKiB");   // 0: as inherited
    QTest::addColumn<QString>("reason"); // its beginning: the signal's name varies with the build

    QTest::newRow("forms nested 100,000 deep")
        << "deep.pdf" << Trap::NestedForms << 2048 << 1024 << QStringLiteral("the converter crashed on this file (");
    QTest::newRow("FIFO") << "pipe.pdf" << Trap::Fifo << 2048 << 0 << QStringLiteral("not a regular file");
    QTest::newRow("folder") << "folder.docx" << Trap::Folder << 2048 << 0 << QStringLiteral("not a regular file");
    QTest::newRow("256 MiB string, 128 MiB limit")
        << "bomb.pdf" << Trap::InflatingString << 128 << 0 << QStringLiteral("needs more than 128 MiB of memory");
}

// The trap between two good files: its row says why it failed, and the batch
// goes on to the file after it with a fresh worker.
void TestWorkThread::trapCostsOneRow()
{
    QFETCH(QString, name);
    QFETCH(Trap, trap);
    QFETCH(int, memoryMiB);
    QFETCH(int, stackKiB);
    QFETCH(QString, reason);

    const QString before = makePdf(QStringLiteral("before.pdf"), QStringLiteral("before"));
    const QString trapped = path(name);
    QVERIFY(makeTrap(trapped, trap));
    const QString after = makePdf(QStringLiteral("after.pdf"), QStringLiteral("after"));

    ConversionLimits limits;
    limits.memoryBytes = qint64(memoryMiB) << 20;
    const WorkerStack stack(stackKiB);
    WorkThread worker({before, trapped, after}, limits);
    Batch batch;
    QVERIFY(run(worker, batch));
    const QList<QStringList> expectedRows{
        {QStringLiteral("before.pdf"), QStringLiteral("before.txt"), QStringLiteral("Created")},
        {name, QStringLiteral("-"), QStringLiteral("Failed")},
        {QStringLiteral("after.pdf"), QStringLiteral("after.txt"), QStringLiteral("Created")}};
    QCOMPARE(batch.rows, expectedRows);
    QVERIFY2(worker.failureReason(trapped).startsWith(reason), qPrintable(worker.failureReason(trapped)));
    QCOMPARE(readAll(path(QStringLiteral("txt/after.txt"))), "after" + lineEnd);
}

// Scanned pages are read side by side only as far as the worker's memory
// goes: pages of the largest size we render get the row they get with memory
// to spare under a limit that holds one of them, not two (two at once
// crashed the worker).
void TestWorkThread::largeScansWithinMemoryLimit()
{
    const QString scans = path(QStringLiteral("posters.pdf"));
    QVERIFY(PdfFixtures::writeImagePages(scans, 3, 12));
    QStringList outcomes;
    for (const int memoryMiB : {2048, 320}) {
        ConversionLimits limits;
        limits.memoryBytes = qint64(memoryMiB) << 20;
        WorkThread worker({scans}, limits);
        Batch batch;
        QVERIFY(run(worker, batch));
        QCOMPARE(batch.rows.size(), 1);
        outcomes << batch.rows.first().value(2) + ": " + worker.failureReason(scans);
    }
    QCOMPARE(outcomes.last(), outcomes.first());
}

// Abandoned in the middle of a document: no row and no output for it, nothing
// after it, the earlier output whole, and the worker killed rather than
// waited for.
void TestWorkThread::abortAbandonsFileInHand()
{
#ifndef Q_OS_UNIX
    QSKIP("holds the worker process with a stop signal");
#endif
    const QString first = makePdf(QStringLiteral("first.pdf"), QStringLiteral("first"));
    const QString held = makePdf(QStringLiteral("held.pdf"), QStringLiteral("held"));
    const QString last = makePdf(QStringLiteral("last.pdf"), QStringLiteral("last"));

    WorkThread worker({first, held, last});
    // A failing test must not leave the thread waiting on a stopped worker.
    const auto end = qScopeGuard([&] { worker.abort(); });
    // On the worker thread, between the first file and the next: the worker
    // process stops before it can read the next file, so that file cannot
    // be over by the time the abort comes, however fast the machine.
    std::atomic<bool> holding{false};
    connect(
        &worker, &WorkThread::processed, &worker,
        [&](const QString& p) {
            if (p == first)
                holding = holdWorker(worker.workerProcessId());
        },
        Qt::DirectConnection);
    // Abort once the batch reports the held file in hand.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress();
        if (inHand && inHand->path == held) {
            poll.stop();
            worker.abort();
        }
    });
    poll.start(1);
    Batch batch;
    QVERIFY(run(worker, batch));
    QVERIFY(holding);
    QCOMPARE(batch.rows, QList<QStringList>(
                             {{QStringLiteral("first.pdf"), QStringLiteral("first.txt"), QStringLiteral("Created")}}));
    // Killed, not ended by the no-progress limit, which would have given a reason.
    QCOMPARE(worker.failureReason(held), QString());
    QCOMPARE(readAll(path(QStringLiteral("txt/first.txt"))), "first" + lineEnd);
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("first.txt")});
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
