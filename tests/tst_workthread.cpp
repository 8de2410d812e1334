#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "workthread.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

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

} // namespace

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
    void laterFileOfSameStemWins();
    void writtenBytes_data();
    void writtenBytes();
    void returnedPathIsClean();
    void writerFailures_data();
    void writerFailures();
    void failedWriteKeepsEarlierOutput();
    void trapCostsOneRow_data();
    void trapCostsOneRow();
    void abortAbandonsFileInHand();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }
    QString makePdf(const QString& name, const QString& text) const;
    bool run(WorkThread& worker, Batch& batch, int timeoutMs = 60000);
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
bool TestWorkThread::run(WorkThread& worker, Batch& batch, int timeoutMs)
{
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
    return QTest::qWaitFor([&] { return batch.signalLog.contains(QStringLiteral("finished")); }, timeoutMs);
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

// Abandoned in the middle of a long document: no row and no output for it,
// nothing after it, the earlier output whole.
void TestWorkThread::abortAbandonsFileInHand()
{
    const QString first = makePdf(QStringLiteral("first.pdf"), QStringLiteral("first"));
    const QString slow = path(QStringLiteral("slow.pdf"));
    QVERIFY(PdfFixtures::writeManyPages(slow, 20000));
    const QString last = makePdf(QStringLiteral("last.pdf"), QStringLiteral("last"));

    WorkThread worker({first, slow, last});
    // A moment into the long document, which takes seconds.
    connect(&worker, &WorkThread::processed, this, [&](const QString& p) {
        if (p == first)
            QTimer::singleShot(300, this, [&] { worker.abort(); });
    });
    Batch batch;
    QVERIFY(run(worker, batch));
    QCOMPARE(batch.rows, QList<QStringList>(
                             {{QStringLiteral("first.pdf"), QStringLiteral("first.txt"), QStringLiteral("Created")}}));
    QCOMPARE(readAll(path(QStringLiteral("txt/first.txt"))), "first" + lineEnd);
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("first.txt")});
}

QTEST_MAIN(TestWorkThread)
#include "tst_workthread.moc"
