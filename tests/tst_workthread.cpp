#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_OCR.h"
#include "workthread.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using TestFiles::lineEnd;
using TestFiles::readAll;
using TestFiles::writeFile;

// Everything a worker sends, in the order it reaches the GUI thread.
struct Batch
{
    QStringList signalLog;
    QList<QStringList> rows;
};

} // namespace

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
    void laterFileOfSameStemWins();
    void writtenBytes_data();
    void writtenBytes();
    void returnedPathIsClean();
    void writerFailures_data();
    void writerFailures();
    void failedWriteKeepsEarlierOutput();
    void progressOfTheFileInHand();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }
    QString makePdf(const QString& name, const QString& text) const;
    bool run(WorkThread& worker, Batch& batch);
};

void TestWorkThread::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QString TestWorkThread::makePdf(const QString& name, const QString& text) const
{
    const QString pdf = path(name);
    if (!PdfFixtures::writePdf(pdf, {text}))
        return {};
    return pdf;
}

// Runs the batch to its end, false if it did not end in time.
bool TestWorkThread::run(WorkThread& worker, Batch& batch)
{
    // Queued to this thread, like the window's connections.
    connect(&worker, &QThread::started, this, [&] { batch.signalLog << QStringLiteral("started"); });
    connect(&worker, &WorkThread::processed, this,
            [&](const QString& p) { batch.signalLog << QStringLiteral("processed ") + p; });
    connect(&worker, &WorkThread::results, this, [&](const QStringList& row) {
        batch.signalLog << QStringLiteral("results ") + row.value(0);
        batch.rows << row;
    });
    connect(&worker, &QThread::finished, this, [&] { batch.signalLog << QStringLiteral("finished"); });
    worker.start();
    return QTest::qWaitFor([&] { return batch.signalLog.contains(QStringLiteral("finished")); }, 60000);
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
        QCOMPARE(worker.failureReason(file), QStringLiteral("not a PDF or DOCX file"));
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

void TestWorkThread::laterFileOfSameStemWins()
{
    // "x.pdf" sorts after "x.PDF": the list's order, not the names', decides.
    const QString lower = makePdf(QStringLiteral("x.pdf"), QStringLiteral("lower"));
    const QString upper = makePdf(QStringLiteral("x.PDF"), QStringLiteral("upper"));
    WorkThread worker({lower, upper});
    Batch batch;
    QVERIFY(run(worker, batch));
    const QList<QStringList> expected{{QStringLiteral("x.pdf"), QStringLiteral("x.txt"), QStringLiteral("Created")},
                                      {QStringLiteral("x.PDF"), QStringLiteral("x.txt"), QStringLiteral("Created")}};
    QCOMPARE(batch.rows, expected);
    QCOMPARE(readAll(path(QStringLiteral("txt/x.txt"))), "upper" + lineEnd);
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
                                    << "cannot create folder txt: No such file or directory";
    QTest::newRow("folder at target") << "a.pdf"
                                      << "txt/a.txt/"
                                      << "cannot write a.txt: ";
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

    // From this thread, as the window polls: each state seen once, in order.
    QStringList seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress();
        if (!inHand)
            return;
        const ExtractionProgress& progress = inHand->progress;
        const QString state = QStringLiteral("%1 %2/%3%4")
                                  .arg(QFileInfo(inHand->path).fileName())
                                  .arg(progress.current)
                                  .arg(progress.total)
                                  .arg(progress.stage == ExtractionProgress::Stage::Recognising ? " OCR" : "");
        if (seen.isEmpty() || seen.last() != state)
            seen << state;
    });
    poll.start(1);
    Batch batch;
    QVERIFY(run(worker, batch));
    poll.stop();

    const QStringList possible{"a.pdf 0/0",    "a.pdf 1/1",        "scan.pdf 0/0", "scan.pdf 1/3",
                               "scan.pdf 2/3", "scan.pdf 2/3 OCR", "scan.pdf 3/3"};
    int last = -1;
    for (const QString& state : seen) {
        const int at = possible.indexOf(state);
        QVERIFY2(at > last, qPrintable(seen.join(", ")));
        last = at;
    }
    // Recognising a page takes long enough for any poll to see it.
    QVERIFY2(seen.contains(QStringLiteral("scan.pdf 2/3 OCR")), qPrintable(seen.join(", ")));
    QVERIFY2(inHandWhenReported.isEmpty(), qPrintable(inHandWhenReported.join(", ")));
    QVERIFY(!worker.currentProgress());
    QCOMPARE(batch.rows.at(1).value(2), QStringLiteral("Created"));
    QCOMPARE(worker.outputPath(scan), QDir::toNativeSeparators(path(QStringLiteral("txt/scan.txt"))));
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
