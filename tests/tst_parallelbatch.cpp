#include "DocxFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "workthread.h"

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The window's batch on two workers: rows and outputs follow the list
// whatever order the files finish in, the status line names the earliest file
// in hand, Stop ends the run after the files in hand and quitting abandons
// them. The test holds files back where they begin (WorkThread::fileBegun),
// so which file finishes first is a matter of states, never of speed.
namespace {

using TestFiles::lineEnd;
using TestFiles::readAll;

// Generous: only a broken batch waits this long.
constexpr int hangGuardMs = 60000;

// What the batch reports, in the order it reaches the test's thread.
struct Batch
{
    QStringList processed;
    QList<QStringList> rows;
    bool finished = false;
    QObject receiver; // goes first: no report reaches a batch that is gone
};

void listen(WorkThread& worker, Batch& batch)
{
    QObject::connect(&worker, &WorkThread::processed, &batch.receiver,
                     [&batch](const QString& path) { batch.processed << path; });
    QObject::connect(&worker, &WorkThread::results, &batch.receiver,
                     [&batch](const QStringList& row) { batch.rows << row; });
    QObject::connect(&worker, &QThread::finished, &batch.receiver, [&batch] { batch.finished = true; });
}

BatchOptions twoWorkers()
{
    BatchOptions options;
    options.jobs = 2;
    return options;
}

// Holds the chosen files where they begin, on the thread that converts them,
// until the test lets them go. Lets everything go when it ends, so a failed
// check never leaves the batch waiting.
class Gate
{
public:
    Gate(WorkThread& worker, const QStringList& held)
    {
        QObject::connect(
            &worker, &WorkThread::fileBegun, &context,
            [this, held](const QString& path) {
                if (!held.contains(path))
                    return;
                arrived.release();
                opened.tryAcquire(1, hangGuardMs);
            },
            Qt::DirectConnection);
    }
    ~Gate() { opened.release(1000); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool waitUntilHeld(int files) { return arrived.tryAcquire(files, hangGuardMs); }
    void open(int files) { opened.release(files); }

private:
    QObject context;
    QSemaphore arrived;
    QSemaphore opened;
};

} // namespace

class TestParallelBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void rowsInListOrderWhenALaterFileFinishesFirst();
    void stopWithTwoFilesInHand();
    void abortWithTwoFilesInHand();
    void laterFilesGoOnWhileTheFirstTakesLong();
    void stopWithManyFinishedFilesWaiting();
    void copyForbiddenPdf_data();
    void copyForbiddenPdf();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    // "1.pdf" holds "text of 1.pdf"; ".docx" names a Word file.
    QStringList makeFiles(const QStringList& names) const;
    // "01.pdf" to "NN.pdf", so that the list's order is the order made.
    QStringList makeNumberedFiles(int count) const;
    void checkOutputsAreExactly(const QStringList& files) const;
    static QString textOf(const QString& name) { return QStringLiteral("text of ") + name; }

    std::unique_ptr<QTemporaryDir> dir;
};

void TestParallelBatch::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

QStringList TestParallelBatch::makeFiles(const QStringList& names) const
{
    QStringList paths;
    for (const QString& name : names) {
        const QString file = path(name);
        const bool written =
            name.endsWith(QLatin1String(".docx")) ? DocxFixtures::writeDocx(
                file, DocxFixtures::wrapBody("<w:p><w:r><w:t>" + textOf(name).toUtf8() + "</w:t></w:r></w:p>"))
                                                  : PdfFixtures::writePdf(file, {textOf(name)});
        if (!written)
            return {};
        paths << file;
    }
    return paths;
}

QStringList TestParallelBatch::makeNumberedFiles(int count) const
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
    return makeFiles(names);
}

void TestParallelBatch::checkOutputsAreExactly(const QStringList& files) const
{
    QStringList expected;
    for (const QString& file : files) {
        const QString name = QFileInfo(file).completeBaseName() + QStringLiteral(".txt");
        expected << name;
        QCOMPARE(readAll(path(QStringLiteral("txt/") + name)), textOf(QFileInfo(file).fileName()).toUtf8() + lineEnd);
    }
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// The first file is held until the third begins: by then the second, on the
// other worker, has finished, yet its row and its output wait for the first.
void TestParallelBatch::rowsInListOrderWhenALaterFileFinishesFirst()
{
    const QStringList files = makeFiles({"1.pdf", "2.docx", "3.pdf", "4.pdf"});
    QVERIFY(!files.isEmpty());
    WorkThread worker(files, twoWorkers());

    QSemaphore thirdBegun;
    bool secondWrittenEarly = true;
    QString earliestInHand;
    QObject context;
    connect(
        &worker, &WorkThread::fileBegun, &context,
        [&](const QString& begun) {
            if (begun == files.at(0)) {
                thirdBegun.tryAcquire(1, hangGuardMs);
            } else if (begun == files.at(2)) {
                secondWrittenEarly = QFileInfo::exists(path(QStringLiteral("txt/2.txt")));
                const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress();
                earliestInHand = inHand ? inHand->path : QString();
                thirdBegun.release();
            }
        },
        Qt::DirectConnection);

    Batch batch;
    listen(worker, batch);
    worker.start();
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs));

    QCOMPARE(batch.processed, files);
    QCOMPARE(batch.rows, QList<QStringList>({{"1.pdf", "1.txt", "Created"},
                                             {"2.docx", "2.txt", "Created"},
                                             {"3.pdf", "3.txt", "Created"},
                                             {"4.pdf", "4.txt", "Created"}}));
    QVERIFY(!secondWrittenEarly);
    QCOMPARE(earliestInHand, files.at(0));
    for (const char* name : {"1.pdf", "2.docx", "3.pdf", "4.pdf"}) {
        const QString stem = QFileInfo(QLatin1String(name)).completeBaseName();
        QCOMPARE(readAll(path("txt/" + stem + ".txt")), textOf(QLatin1String(name)).toUtf8() + lineEnd);
    }
    QVERIFY(!worker.currentProgress());
}

// Stop while both workers hold a file: both are finished, written and
// reported in order; nothing after them is begun.
void TestParallelBatch::stopWithTwoFilesInHand()
{
    const QStringList files = makeFiles({"1.pdf", "2.pdf", "3.pdf", "4.pdf", "5.pdf"});
    QVERIFY(!files.isEmpty());
    WorkThread worker(files, twoWorkers());
    Batch batch;
    listen(worker, batch);
    Gate gate(worker, {files.at(0), files.at(1)});
    worker.start();

    QVERIFY(gate.waitUntilHeld(2));
    const std::optional<WorkThread::FileProgress> inHand = worker.currentProgress();
    QVERIFY(inHand);
    QCOMPARE(inHand->path, files.at(0));
    worker.mystop();
    gate.open(2);
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs));

    QCOMPARE(batch.processed, files.mid(0, 2));
    QCOMPARE(batch.rows, QList<QStringList>({{"1.pdf", "1.txt", "Created"}, {"2.pdf", "2.txt", "Created"}}));
    QCOMPARE(readAll(path(QStringLiteral("txt/2.txt"))), textOf(QStringLiteral("2.pdf")).toUtf8() + lineEnd);
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("1.txt"), QStringLiteral("2.txt")}));
}

// Quitting while both workers hold a file: neither gets a row or an output.
void TestParallelBatch::abortWithTwoFilesInHand()
{
    const QStringList files = makeFiles({"1.pdf", "2.pdf", "3.pdf"});
    QVERIFY(!files.isEmpty());
    WorkThread worker(files, twoWorkers());
    Batch batch;
    listen(worker, batch);
    Gate gate(worker, {files.at(0), files.at(1)});
    worker.start();

    QVERIFY(gate.waitUntilHeld(2));
    worker.abort();
    gate.open(2);
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs));

    QVERIFY(batch.rows.isEmpty());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("txt"))));
}

// The first file is held until the last one begins: however many files wait
// behind a long one, the other worker goes on with them, and their rows and
// outputs still wait for the first.
void TestParallelBatch::laterFilesGoOnWhileTheFirstTakesLong()
{
    const QStringList files = makeNumberedFiles(24);
    QVERIFY(!files.isEmpty());
    WorkThread worker(files, twoWorkers());

    QSemaphore lastBegun;
    bool lastBegunWhileFirstHeld = false;
    bool writtenEarly = true;
    QObject context;
    connect(
        &worker, &WorkThread::fileBegun, &context,
        [&](const QString& begun) {
            if (begun == files.first()) {
                lastBegunWhileFirstHeld = lastBegun.tryAcquire(1, hangGuardMs);
            } else if (begun == files.last()) {
                writtenEarly = QFileInfo::exists(path(QStringLiteral("txt")));
                lastBegun.release();
            }
        },
        Qt::DirectConnection);

    Batch batch;
    listen(worker, batch);
    worker.start();
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs * 2));

    QVERIFY(lastBegunWhileFirstHeld);
    QVERIFY(!writtenEarly);
    QCOMPARE(batch.processed, files);
    QCOMPARE(batch.rows.size(), files.size());
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(batch.rows.at(i).first(), QFileInfo(files.at(i)).fileName());
    checkOutputsAreExactly(files);
}

// Stop while the first file is held and the files after it, converted on the
// other worker, wait for their turn: every file begun is finished, written and
// reported in list order, and no later file is begun.
void TestParallelBatch::stopWithManyFinishedFilesWaiting()
{
    const QStringList files = makeNumberedFiles(24);
    QVERIFY(!files.isEmpty());
    WorkThread worker(files, twoWorkers());
    const int stopAt = 12; // the first file is still in hand when this one begins

    QSemaphore stopped;
    bool firstHeldUntilStop = false;
    QMutex begunMutex;
    QStringList begun;
    QObject context;
    connect(
        &worker, &WorkThread::fileBegun, &context,
        [&](const QString& file) {
            {
                const QMutexLocker lock(&begunMutex);
                begun << file;
            }
            if (file == files.first()) {
                firstHeldUntilStop = stopped.tryAcquire(1, hangGuardMs);
            } else if (file == files.at(stopAt)) {
                worker.mystop();
                stopped.release();
            }
        },
        Qt::DirectConnection);

    Batch batch;
    listen(worker, batch);
    worker.start();
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs * 2));

    QVERIFY(firstHeldUntilStop);
    begun.sort(); // the two workers begin the first two files in either order
    QCOMPARE(begun, files.mid(0, stopAt + 1));
    QCOMPARE(batch.processed, files.mid(0, stopAt + 1));
    checkOutputsAreExactly(files.mid(0, stopAt + 1));
}

void TestParallelBatch::copyForbiddenPdf_data()
{
    QTest::addColumn<bool>("ignorePermission");
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("reason");

    QTest::newRow("honoured") << false << QStringList{"locked.pdf", "-", "Failed"}
                              << "text extraction not permitted by the document";
    QTest::newRow("ignored on request") << true << QStringList{"locked.pdf", "locked.txt", "Created"}
                                        << "copying forbidden by the file; converted on request";
}

// Only the file that carried the restriction says so.
void TestParallelBatch::copyForbiddenPdf()
{
    QFETCH(bool, ignorePermission);
    QFETCH(QStringList, row);
    QFETCH(QString, reason);

    const QStringList files = makeFiles({"open.pdf"});
    QVERIFY(!files.isEmpty());
    const QString locked = path(QStringLiteral("locked.pdf"));
    QVERIFY(PdfFixtures::writeLockedCopy(files.first(), locked, PdfFixtures::Lock::CopyForbidden));

    BatchOptions options = twoWorkers();
    options.extract.ignoreCopyPermission = ignorePermission;
    WorkThread worker({locked, files.first()}, options);
    Batch batch;
    listen(worker, batch);
    worker.start();
    QVERIFY(QTest::qWaitFor([&] { return batch.finished; }, hangGuardMs));

    QCOMPARE(batch.rows, QList<QStringList>({row, {"open.pdf", "open.txt", "Created"}}));
    QCOMPARE(worker.failureReason(locked), reason);
    QCOMPARE(worker.failureReason(files.first()), QString());
    if (ignorePermission)
        QCOMPARE(readAll(path(QStringLiteral("txt/locked.txt"))),
                 textOf(QStringLiteral("open.pdf")).toUtf8() + lineEnd);
}

QTEST_MAIN(TestParallelBatch)
#include "tst_parallelbatch.moc"
