/*
 * Exercises the main window end to end through Qt Test: files go into the list, Start launches a
 * batch on a worker thread, and the checks read the table, counters, progress bar, message boxes
 * and the text files written to disk. init and cleanup give every test function and data row a
 * fresh window and temporary folder. Tests that interfere with a running batch install their hooks
 * before pressing Start, because the hooks attach when the window announces the new worker. Some
 * hooks block the worker thread while the GUI acts; others freeze the worker process, so that the
 * window goes away with a file still unfinished.
 */
#include "mainwindow.h"

#include "ContextMenus.h"
#include "FakeDialogProvider.h"
#include "HeldWorker.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"
#include "TestFiles.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// progressText_data keeps a Stage in a test table column. QTest stores column values by their meta
// type and QFETCH looks them up by it, so the enum has to be known to the meta-type system.
Q_DECLARE_METATYPE(ExtractionProgress::Stage)

namespace {

// Only stops a hung test; a passing run never waits this long.
constexpr int hangMs = 60000;

// Delivers everything already posted to the GUI thread, such as the signals of
// a worker thread that has ended: what they would do has then been done.
void deliverPosted()
{
    // Posted events go first, then processEvents handles timers, window system events and whatever
    // the first call has posted in turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Drives the real window with a real event loop: worker thread, real PDFs on
// disk, message boxes closed by a watcher, file dialogs answered by a fake.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // QTest finds test functions among the private slots. It runs initTestCase once, and init and
    // cleanup around each test function, or around each row where a function with the suffix _data
    // supplies rows.
    void initTestCase();
    void init();
    void cleanup();

    void freshStart();
    void dropUpdatesCountersAndEmptiesTable();
    void startWithEmptyListWarns();
    void batchMovesBarCountersAndRows();
    void failedRowCarriesReason();
    void stopDuringSecondOfFive();
    void secondRunClearsFirstRows();
    void listChangeDuringRun();
    void closeDuringRunStopsAndWaits();
    void quitDuringRunEndsEventLoop();
    void quitOrCloseDuringSlowFile_data();
    void quitOrCloseDuringSlowFile();
    void startPressedTwiceRunsOneBatch();

    void openFilesRemembersFolder();
    void cancelledDialogsChangeNothing();
    void openDirAddsAcceptedFiles();
    void closeFiles_data();
    void closeFiles();
    void closeFilesDuringRun();

    void progressText_data();
    void progressText();
    void statusBarFollowsFileInHand();
    void resultMenu_data();
    void resultMenu();

    void aboutBox();
    void helpOpensDocumentAsOneArgument_data();
    void helpOpensDocumentAsOneArgument();

private:
    // Returns the full paths in the order of the names, or an empty list as soon as one file
    // cannot be written; callers check for that before they start a batch.
    QStringList makePdfs(const QStringList& names, int pages = 1);
    void dropPaths(const QStringList& paths);
    void waitForRunEnd(int timeoutMs = hangMs);
    int runEventLoop();
    void onBatchStart(const std::function<void(const WorkThread*)>& listen);
    void whenProcessed(const QString& name, const std::function<void()>& action);
    void holdWorkerAfter(const QString& name, std::atomic<bool>& held);
    void whenShownInHand(const QString& name, const std::function<void()>& action);
    QStringList useResultMenu(const QPoint& where, const QString& choice)
    {
        return useContextMenu(window->tableWidgetResults->viewport(), where, choice);
    }
    QLabel* fileProgressLabel() const;
    FakeDialogProvider& fakeDialogs();

    // Members are destroyed in reverse order, so the folder outlives the window that works in it.
    // cleanup keeps the same order when it resets them by hand.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
    // A borrowed pointer to the provider that init hands over to the window's dialog helper. It is
    // set anew with each window and must not be used once cleanup has destroyed that window.
    FakeDialogProvider* dialogs = nullptr;
    // Serves one whenShownInHand call at a time: both the callback and cleanup drop every
    // connection of this timer, not just one.
    QTimer inHandPoll;
};

void TestMainWindow::initTestCase()
{
    // The titles and texts expected from the warning and about boxes contain this name and
    // version, so they are set before the first window exists.
    QApplication::setApplicationName(QStringLiteral("Plainsmith"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.2"));
}

void TestMainWindow::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<MainWindow>();
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; tests
    // queue their dialog answers through it.
    auto provider = std::make_unique<FakeDialogProvider>();
    dialogs = provider.get();
    window->dialogHelper().setDialogProvider(std::move(provider));
    window->show();
    // Tests look at geometry and visibility and send events to positions inside the viewports, so
    // the window has to be on screen before they begin.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestMainWindow::cleanup()
{
    // A test that failed before its file came in hand leaves the poll running. Its callback reads
    // the status bar through the window pointer, which is null after the reset below, and the wait
    // that follows runs the event loop, so the poll has to end first.
    inHandPoll.disconnect();
    inHandPoll.stop();
    window.reset();
    // The override cursor belongs to the whole application, not to the window. One left over would
    // reach into the next test, and some tests check that none is set.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), hangMs);
    dir.reset();
}

// Each page carries a line of its own that tells page and file apart: for a.pdf with one page the
// text is "Page 1 of a.pdf", which quitOrCloseDuringSlowFile later looks for in the output.
QStringList TestMainWindow::makePdfs(const QStringList& names, int pages)
{
    QStringList paths;
    for (const QString& name : names) {
        const QString path = dir->filePath(name);
        QStringList texts;
        for (int page = 0; page < pages; ++page)
            texts << QStringLiteral("Page %1 of %2").arg(page + 1).arg(name);
        if (!PdfFixtures::writePdf(path, texts))
            return {};
        paths << path;
    }
    return paths;
}

// Plays a drag from a file manager: an enter event, then the drop, both sent to the viewport,
// which is where a scroll area gets its mouse and drag events. sendEvent is synchronous, so the
// list has handled the drop on return and the mime data may live on the stack. The paths need not
// exist on disk.
void TestMainWindow::dropPaths(const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget* viewport = window->listWidgetFileview->viewport();
    const QPoint where = viewport->rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

// Start is also enabled before the first run, so the wait asks for a worker that exists and has
// finished as well. The closing message box may come later still, which is why callers wait for it
// separately. On a timeout the macro records the failure and returns from this helper alone; the
// calling test goes on.
void TestMainWindow::waitForRunEnd(int timeoutMs)
{
    QTRY_VERIFY_WITH_TIMEOUT(window->pushButtonStart->isEnabled() && window->currentWorker()
                                 && window->currentWorker()->isFinished(),
                             timeoutMs);
}

// The application's event loop, as the program runs it, until something
// quits it; 99 if nothing has within hangMs. The guard ends with the loop: one
// that outlived it would end a later test's loop.
int TestMainWindow::runEventLoop()
{
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
    guard.start(hangMs);
    const int code = QApplication::exec();
    // Qt 6 may also post a quit request; left pending, it would close the
    // next test's window in the middle of its batch.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    return code;
}

// Lets `listen` connect to each batch's worker before it starts, so that it
// hears every report, however soon the first comes. Call before Start.
void TestMainWindow::onBatchStart(const std::function<void(const WorkThread*)>& listen)
{
    // The connection lasts as long as the window, so a later batch in the same test would call the
    // listener again. secondRunClearsFirstRows therefore installs its listener after the first
    // batch.
    connect(window.get(), &MainWindow::batchStarting, this, listen);
}

// Runs `action` on the GUI thread once the worker reports the file `name`,
// while the worker waits for it: the row of that file and every later file
// are still to come. Call before Start.
void TestMainWindow::whenProcessed(const QString& name, const std::function<void()>& action)
{
    onBatchStart([this, name, action](const WorkThread* worker) {
        // The direct connection makes the lambda run on the thread that emits the signal. With an
        // automatic one the call would be queued to the GUI thread, where the worker object lives,
        // and the worker would not wait. The blocking call then posts the action to the GUI thread
        // and holds the worker until the action returns; made from the GUI thread itself, it would
        // deadlock.
        connect(
            worker, &WorkThread::processed, worker,
            [this, name, action](const QString& path) {
                // The worker reports full paths, so the tail is compared. A name that is the tail
                // of another would match both: "a.pdf" also fits "data.pdf", so the names within
                // one test must differ here.
                if (path.endsWith(name))
                    QMetaObject::invokeMethod(this, action, Qt::BlockingQueuedConnection);
            },
            Qt::DirectConnection);
    });
}

// On the worker thread, once the file `name` is done and before the next one
// begins: the worker process stops, so the next file, once in hand, cannot
// end until the window kills the process. `held` tells whether it stopped.
// Call before Start.
void TestMainWindow::holdWorkerAfter(const QString& name, std::atomic<bool>& held)
{
    // The process is stopped inside the signal's direct call, hence before the worker thread can
    // go on to another file. The flag is atomic because it is set on the worker thread and read on
    // the GUI thread. The batch must run with one job, or another process could take the next
    // file.
    onBatchStart([name, &held](const WorkThread* worker) {
        connect(
            worker, &WorkThread::processed, worker,
            [worker, name, &held](const QString& path) {
                if (path.endsWith(name))
                    held = holdWorker(worker->workerProcessId());
            },
            Qt::DirectConnection);
    });
}

// Runs `action` on the GUI thread, in whatever event loop runs, once the
// status bar shows the file `name` in hand.
void TestMainWindow::whenShownInHand(const QString& name, const std::function<void()>& action)
{
    // The label reads "c2.pdf: reading" or "c2.pdf: page 1 of 1", so the name with its colon
    // identifies the file whatever the progress.
    connect(&inHandPoll, &QTimer::timeout, this, [this, name, action] {
        if (!fileProgressLabel()->text().startsWith(name + QStringLiteral(": ")))
            return;
        // The poll ends before the action runs, because the action may close the window or quit,
        // and a further tick during that would run it a second time.
        inHandPoll.stop();
        inHandPoll.disconnect();
        action();
    });
    inHandPoll.start(1);
}

void TestMainWindow::freshStart()
{
    QCOMPARE(window->labelUserFilesCount->text(), QStringLiteral("0"));
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("0"));
    QCOMPARE(window->tableWidgetResults->columnCount(), 3);
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
    const QStringList headers{QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")};
    for (int column = 0; column < 3; ++column)
        QCOMPARE(window->tableWidgetResults->horizontalHeaderItem(column)->text(), headers.at(column));
    QCOMPARE(window->progressBar->value(), 0);
    // Stop is enabled in a fresh window, unlike after a batch, where batchMovesBarCountersAndRows
    // expects it disabled.
    QVERIFY(window->pushButtonStop->isEnabled());
    QVERIFY(window->pushButtonStart->isEnabled());
    QCOMPARE(window->size(), QSize(1152, 648));
    // The available geometry leaves out panels and docks, and the frame geometry below includes
    // the title bar, so it is the whole framed window that has to be centred in the usable area.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Rounding of odd sizes may move the centre by a pixel or two.
    const QPoint offset = window->frameGeometry().center() - screenCentre;
    QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
             qPrintable(QStringLiteral("frame centre %1,%2, screen centre %3,%4")
                            .arg(window->frameGeometry().center().x())
                            .arg(window->frameGeometry().center().y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
    QCOMPARE(window->actionOpen_File->shortcut(), QKeySequence(QKeySequence::Open));
    QVERIFY(window->actionHelp->isVisible());
}

void TestMainWindow::dropUpdatesCountersAndEmptiesTable()
{
    // Two blank rows are planted so that the emptying of the table can be seen; a fresh table has
    // none.
    window->tableWidgetResults->setRowCount(2);
    dropPaths({dir->filePath(QStringLiteral("b10.pdf")), dir->filePath(QStringLiteral("b2.pdf")),
               dir->filePath(QStringLiteral("a.docx"))});
    QCOMPARE(window->labelUserFilesCount->text(), QStringLiteral("3"));
    // A drop blanks the results counter, while opening files through a dialog sets it to "0", as
    // openFilesRemembersFolder expects.
    QCOMPARE(window->labelResultsCount->text(), QString());
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
    // Names are ordered with their numbers read as numbers: b2 comes before b10, although plain
    // text order would put "b10" first because '1' sorts before '2'.
    QCOMPARE(window->listWidgetFileview->getDisplayNames(),
             QStringList({QStringLiteral("a.docx"), QStringLiteral("b2.pdf"), QStringLiteral("b10.pdf")}));
}

void TestMainWindow::startWithEmptyListWarns()
{
    // The watcher has to exist before the click, because the box opens and is closed again inside
    // click(). That is also why the count is checked at once, without waiting.
    ModalWatcher watcher;
    window->pushButtonStart->click();
    QCOMPARE(watcher.boxes().size(), size_t(1));
    QCOMPARE(watcher.boxes().front().title, QStringLiteral("Plainsmith Warning"));
    QCOMPARE(watcher.boxes().front().text, QStringLiteral("No files loaded."));
    QCOMPARE(watcher.boxes().front().icon, QMessageBox::Warning);
    QVERIFY(!window->currentWorker());
    QCOMPARE(window->progressBar->value(), 0);
}

void TestMainWindow::batchMovesBarCountersAndRows()
{
    const QStringList files =
        makePdfs({QStringLiteral("one.pdf"), QStringLiteral("two.pdf"), QStringLiteral("three.pdf")});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);
    // Read back from the widget because it may order the files differently from the list passed
    // in; the result rows are expected in the widget's order.
    const QStringList listed = window->listWidgetFileview->getFileNames();

    QList<int> barValues;
    QStringList counterValues;
    connect(window->progressBar, &QProgressBar::valueChanged, this, [&](int value) { barValues << value; });

    // The label is read at the moment the signal arrives, so the list shows that the counter has
    // already moved on when a row is announced.
    connect(window.get(), &MainWindow::rowShown, this, [&] { counterValues << window->labelResultsCount->text(); });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    QCOMPARE(watcher.boxes().front().title, QStringLiteral("Information"));
    QCOMPARE(watcher.boxes().front().text, QStringLiteral("All the files have been processed."));
    QCOMPARE(watcher.boxes().front().informativeText, QStringLiteral("3 created, 0 failed, 0 skipped."));
    // Percentages are cut, not rounded: one of three files gives 33, two give 66 (not 67) and
    // three give 100. The starting 0 is missing because valueChanged is emitted on a change only.
    QCOMPARE(barValues, QList<int>({33, 66, 100}));
    QCOMPARE(counterValues, QStringList({"1", "2", "3"}));
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        const QString name = QFileInfo(listed.at(row)).fileName();
        QCOMPARE(window->tableWidgetResults->item(row, 0)->text(), name);
        // Only the last suffix is replaced, so one.pdf becomes one.txt. The file itself lies in a
        // txt folder beside the source.
        QCOMPARE(window->tableWidgetResults->item(row, 1)->text(), QFileInfo(name).completeBaseName() + ".txt");
        QCOMPARE(window->tableWidgetResults->item(row, 2)->text(), QStringLiteral("Created"));
        QVERIFY(QFileInfo::exists(dir->filePath("txt/" + QFileInfo(name).completeBaseName() + ".txt")));
    }
    QVERIFY(!window->pushButtonStop->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::failedRowCarriesReason()
{
    const QString broken = dir->filePath(QStringLiteral("broken.pdf"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a PDF");
    file.close();
    const QString notes = dir->filePath(QStringLiteral("notes.txt"));
    // Opening for writing creates an empty file, which the temporary object closes at the end of
    // the statement. Empty is enough, since the expected reason for skipping is the format, not
    // the content.
    QVERIFY(QFile(notes).open(QIODevice::WriteOnly));
    window->listWidgetFileview->addFiles({broken, notes});

    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    QCOMPARE(window->tableWidgetResults->item(0, 2)->text(), QStringLiteral("Failed"));
    // For the broken PDF it is enough that a reason is there; its wording is not pinned, unlike
    // that of the skipped file.
    QVERIFY(!window->tableWidgetResults->item(0, 0)->toolTip().isEmpty());
    QCOMPARE(window->tableWidgetResults->item(1, 2)->text(), QStringLiteral("Skipped"));
    QCOMPARE(window->tableWidgetResults->item(1, 0)->toolTip(),
             QStringLiteral("not a document format Plainsmith reads"));
    QCOMPARE(watcher.boxes().front().informativeText, QStringLiteral("0 created, 1 failed, 1 skipped."));
}

void TestMainWindow::stopDuringSecondOfFive()
{
    const QStringList files = makePdfs({"f1.pdf", "f2.pdf", "f3.pdf", "f4.pdf", "f5.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);
    // One file in hand at a time; several are the subject of tst_parallelbatch and tst_windowbatch.
    window->setJobs(1);

    // Press Stop on the GUI thread while the worker still holds file 2: it
    // waits for the click before it reports file 2's row.
    whenProcessed(QStringLiteral("f2.pdf"), [this] { window->pushButtonStop->click(); });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    // File 2 had been processed when Stop was pressed, so its row still appears, while files 3 to
    // 5 get none.
    QCOMPARE(window->tableWidgetResults->rowCount(), 2);
    // Two of five files would make 40 per cent, but a stopped batch also ends with a full bar and
    // the same closing message.
    QCOMPARE(window->progressBar->value(), 100);
    QCOMPARE(watcher.boxes().front().text, QStringLiteral("All the files have been processed."));
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/f3.txt"))));
}

void TestMainWindow::secondRunClearsFirstRows()
{
    const QStringList files = makePdfs({"a.pdf", "b.pdf", "c.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);

    // The impossible value -1 would show that the listener never ran; 0 could not be told from a
    // cleared table.
    int rowsWhenStarted = -1;
    QString counterWhenStarted;
    onBatchStart([&](const WorkThread* worker) {
        // The signal comes from the new thread and is queued to the GUI thread, so the values are
        // those the user sees as the second run begins: the old rows are gone, but the counter
        // still shows the "3" of the first run until a new row replaces it.
        connect(worker, &QThread::started, this, [&] {
            rowsWhenStarted = window->tableWidgetResults->rowCount();
            counterWhenStarted = window->labelResultsCount->text();
        });
    });
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(2), hangMs);
    QCOMPARE(rowsWhenStarted, 0);
    QCOMPARE(counterWhenStarted, QStringLiteral("3"));
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("3"));
}

void TestMainWindow::listChangeDuringRun()
{
    const QStringList files = makePdfs({"l1.pdf", "l2.pdf", "l3.pdf", "l4.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    // After the first row, a drop changes the list: the table empties, the
    // batch keeps its own copy of the paths and goes on.
    whenProcessed(QStringLiteral("l2.pdf"), [this] { dropPaths({dir->filePath(QStringLiteral("extra.pdf"))}); });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    QCOMPARE(window->listWidgetFileview->getFileCount(), 5);
    // The drop removes the row of l1 while l2 is waiting for its own, so the rows of l2, l3 and l4
    // are left. The counter below still reaches 4, because it counts the files of the batch and
    // not the rows in the table.
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("4"));
    QCOMPARE(window->progressBar->value(), 100);
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/extra.txt"))));
}

void TestMainWindow::closeDuringRunStopsAndWaits()
{
#ifndef Q_OS_UNIX
    QSKIP("holds the worker process with a stop signal");
#endif
    const QStringList files = makePdfs({"c1.pdf", "c2.pdf", "c3.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    ModalWatcher watcher;
    window->setJobs(1); // one worker process, which the test holds
    std::atomic<bool> held{false};
    // The course of the test: c1 ends and the process is stopped, c2 comes in hand but cannot end,
    // the status bar shows c2, and the poll closes the window. The hook must be in place before
    // Start, as it attaches to the worker when the batch is announced.
    holdWorkerAfter(QStringLiteral("c1.pdf"), held);
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    whenShownInHand(QStringLiteral("c2.pdf"), [this] { window->close(); });
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), hangMs);

    // Closing ended the batch at the file in hand.
    QVERIFY(held);
    // Checked without waiting: by the time the window has disappeared, the worker thread must have
    // ended.
    QVERIFY(window->currentWorker()->isFinished());
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/c2.txt"))));
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/c3.txt"))));
    // A closing message still on its way would be shown here, so the check for no boxes also
    // covers late ones.
    deliverPosted();
    QVERIFY(watcher.boxes().empty());
    QVERIFY(!QApplication::overrideCursor());
}

void TestMainWindow::quitDuringRunEndsEventLoop()
{
#ifndef Q_OS_UNIX
    QSKIP("holds the worker process with a stop signal");
#endif
    const QStringList files = makePdfs({"q1.pdf", "q2.pdf", "q3.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    window->setJobs(1); // one worker process, which the test holds
    std::atomic<bool> held{false};
    holdWorkerAfter(QStringLiteral("q1.pdf"), held);
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    // The action waits for a timer tick, and no event is handled between this line and exec(), so
    // Quit is triggered inside the loop that it has to end. The code 0 tells a real quit from the
    // guard's 99.
    whenShownInHand(QStringLiteral("q2.pdf"), [this] { window->actionQuit->trigger(); });
    // The real event loop: Quit must end it even with a batch running.
    QCOMPARE(runEventLoop(), 0);

    QVERIFY(held);
    QVERIFY(window->currentWorker()->isFinished());
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/q3.txt"))));
}

void TestMainWindow::quitOrCloseDuringSlowFile_data()
{
    QTest::addColumn<bool>("quit");

    QTest::newRow("close") << false;
    QTest::newRow("quit") << true;
}

// During a document that cannot end by itself (its worker is held), the
// window goes: the document gets no row and no output, the earlier output
// stays, and the worker is killed rather than waited for.
void TestMainWindow::quitOrCloseDuringSlowFile()
{
#ifndef Q_OS_UNIX
    QSKIP("holds the worker process with a stop signal");
#endif
    QFETCH(bool, quit);

    const QStringList files = makePdfs({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("c.pdf")});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    ModalWatcher watcher;
    window->setJobs(1); // one worker process, which the test holds
    std::atomic<bool> held{false};
    holdWorkerAfter(QStringLiteral("a.pdf"), held);
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    whenShownInHand(QStringLiteral("b.pdf"), [&] {
        if (quit)
            window->actionQuit->trigger();
        else
            window->close();
    });
    // Quit is tested against exec(), which has to return, while closing is tested by the window's
    // disappearance in the loop of the QTRY macro.
    if (quit) {
        QCOMPARE(runEventLoop(), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), hangMs);
    }

    QVERIFY(held);
    QVERIFY(window->currentWorker()->isFinished());
    // Killed: the no-progress limit would have given it a reason.
    QCOMPARE(window->currentWorker()->failureReason(files.at(1)), QString());
    // The single row belongs to a.pdf, which was done before the process was held. Neither the
    // killed b.pdf nor the unstarted c.pdf may add one.
    QCOMPARE(window->tableWidgetResults->rowCount(), 1);
    QVERIFY(TestFiles::readAll(dir->filePath(QStringLiteral("txt/a.txt"))).startsWith("Page 1 of a.pdf"));
    // Hidden files are listed too, so that a partial or temporary output left behind by the killed
    // process would show up.
    QCOMPARE(QDir(dir->filePath(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("a.txt")});
    deliverPosted();
    QVERIFY(watcher.boxes().empty());
}

// The second press comes before the worker's `started` reaches the window.
void TestMainWindow::startPressedTwiceRunsOneBatch()
{
    const QStringList files = makePdfs({"s1.pdf", "s2.pdf", "s3.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    ModalWatcher watcher;
    window->pushButtonStart->click();
    // The worker is there as soon as click() returns, with no event handled in between. The second
    // press must therefore keep this same object rather than put a new one in its place.
    const WorkThread* first = window->currentWorker();
    window->pushButtonStart->click();
    QCOMPARE(window->currentWorker(), first);
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    // The first box may come before a second one, so everything posted is delivered before the
    // count is checked again.
    deliverPosted();
    QCOMPARE(watcher.boxes().size(), size_t(1));
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("3"));
}

void TestMainWindow::openFilesRemembersFolder()
{
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("in")));
    const QStringList chosen{dir->filePath(QStringLiteral("in/b.pdf")), dir->filePath(QStringLiteral("in/a.pdf"))};
    // The answer is queued before the action is triggered, because the dialog is asked for within
    // trigger().
    dialogs->queueAnswer(chosen);
    window->actionOpen_File->trigger();
    QCOMPARE(dialogs->lastCall().caption, QStringLiteral("Open Target file(s)"));
    QCOMPARE(dialogs->lastCall().directory, QStringLiteral("."));
    QCOMPARE(window->labelUserFilesCount->text(), QStringLiteral("2"));
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("0"));

    // Cancelling adds nothing, but the call still records the folder in which the dialog would
    // have opened: first ".", now the folder of the files chosen before.
    dialogs->queueCancel();
    window->actionOpen_File->trigger();
    QCOMPARE(dialogs->lastCall().directory, dir->filePath(QStringLiteral("in")));
}

void TestMainWindow::cancelledDialogsChangeNothing()
{
    window->listWidgetFileview->addFiles({dir->filePath(QStringLiteral("kept.pdf"))});
    // One row and a counter of "7" serve as marks: a handler that reset the table or the label in
    // spite of the cancelled dialog would wipe them out.
    window->tableWidgetResults->setRowCount(1);
    window->labelResultsCount->setText(QStringLiteral("7"));
    dialogs->queueCancel();
    window->actionOpen_File->trigger();
    dialogs->queueCancel();
    window->actionOpen_Dir->trigger();
    QCOMPARE(dialogs->lastCall().caption, QStringLiteral("Open Target Directory"));
    // A folder without accepted files changes nothing either.
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("empty")));
    dialogs->queueAnswer(dir->filePath(QStringLiteral("empty")));
    window->actionOpen_Dir->trigger();

    QCOMPARE(window->listWidgetFileview->getFileCount(), 1);
    QCOMPARE(window->tableWidgetResults->rowCount(), 1);
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("7"));
    // This last dialog is opened just to see its starting folder. It is still ".", so a folder
    // without accepted files is not remembered either.
    dialogs->queueCancel();
    window->actionOpen_File->trigger();
    QCOMPARE(dialogs->lastCall().directory, QStringLiteral("."));
}

void TestMainWindow::openDirAddsAcceptedFiles()
{
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("docs/sub")));
    // The files are created empty, so they can be accepted by name alone. The mix covers a
    // subfolder, a suffix in capitals and a format that is not accepted.
    for (const char* name : {"docs/a.pdf", "docs/b.PDF", "docs/sub/c.docx", "docs/d.doc", "docs/e.ppt"})
        QVERIFY(QFile(dir->filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
    dialogs->queueAnswer(dir->filePath(QStringLiteral("docs")));
    window->actionOpen_Dir->trigger();

    // b.PDF is left out, so the suffix is compared with its case, and e.ppt is not accepted.
    // c.docx comes from the subfolder and stands after d.doc, so the order is not that of the bare
    // names.
    QCOMPARE(window->listWidgetFileview->getDisplayNames(),
             QStringList({QStringLiteral("a.pdf"), QStringLiteral("d.doc"), QStringLiteral("c.docx")}));
    QCOMPARE(window->labelUserFilesCount->text(), QStringLiteral("3"));
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("0"));
    // After a folder was chosen, that folder itself is the next starting point; after files were
    // chosen, it is the folder containing them.
    dialogs->queueCancel();
    window->actionOpen_File->trigger();
    QCOMPARE(dialogs->lastCall().directory, dir->filePath(QStringLiteral("docs")));
}

void TestMainWindow::closeFiles_data()
{
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::addColumn<QStringList>("remaining");
    // Rows count from 0, so selecting 1 and 3 closes f2 and f4. With nothing selected, as in the
    // next row, the command closes the whole list.
    QTest::newRow("two of five selected") << QList<int>{1, 3} << QStringList{"f1.pdf", "f3.pdf", "f5.pdf"};
    QTest::newRow("none selected") << QList<int>{} << QStringList{};
}

void TestMainWindow::closeFiles()
{
    QFETCH(QList<int>, selectedRows);
    QFETCH(QStringList, remaining);
    QStringList paths;
    for (int i = 1; i <= 5; ++i)
        paths << dir->filePath(QStringLiteral("f%1.pdf").arg(i));
    window->listWidgetFileview->addFiles(paths);
    // The bar and the table get values that differ from those of a fresh window, so that the reset
    // after closing can be seen.
    window->progressBar->setValue(40);
    window->tableWidgetResults->setRowCount(2);
    for (int row : selectedRows)
        window->listWidgetFileview->item(row)->setSelected(true);

    window->actionClose_Files->trigger();

    QCOMPARE(window->listWidgetFileview->getDisplayNames(), remaining);
    QCOMPARE(window->labelUserFilesCount->text(), QString::number(remaining.size()));
    QCOMPARE(window->labelResultsCount->text(), QStringLiteral("0"));
    QCOMPARE(window->progressBar->value(), 0);
    QCOMPARE(window->tableWidgetResults->rowCount(), 0);
}

void TestMainWindow::closeFilesDuringRun()
{
    const QStringList files = makePdfs({"r1.pdf", "r2.pdf", "r3.pdf"});
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);

    // r1 has been reported but has no row yet, so its row comes after the list was emptied and all
    // three rows remain. In listChangeDuringRun the drop comes one file later and costs the first
    // row.
    whenProcessed(QStringLiteral("r1.pdf"), [this] { window->actionClose_Files->trigger(); });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    QCOMPARE(window->listWidgetFileview->getFileCount(), 0);
    QCOMPARE(window->tableWidgetResults->rowCount(), 3);
    QCOMPARE(window->progressBar->value(), 100);
    QVERIFY(QFileInfo::exists(dir->filePath(QStringLiteral("txt/r3.txt"))));
}

void TestMainWindow::progressText_data()
{
    using Stage = ExtractionProgress::Stage;
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QString>("text");
    QTest::newRow("PDF page") << "/in/scan.pdf" << 37 << 500 << Stage::Reading << "scan.pdf: page 37 of 500";
    QTest::newRow("scanned page") << "/in/scan.pdf" << 37 << 500 << Stage::Recognising
                                  << "scan.pdf: page 37 of 500 (reading the scanned page)";
    // A total of 0 means the page count is unknown or does not apply: the text then says just
    // "reading", even though the current number is 4.
    QTest::newRow("DOCX part") << "/in/report.docx" << 4 << 0 << Stage::Reading << "report.docx: reading";
    QTest::newRow("before the first page") << "/in/scan.pdf" << 0 << 0 << Stage::Reading << "scan.pdf: reading";
    // Guards against chained arg() calls. Once the name is filled into "%1: page %2 of %3", a
    // following arg(3) would replace the %1 inside the name and give "1003 %2.pdf", and arg(9)
    // would then fill both %2 markers.
    QTest::newRow("markers in the name") << "/in/100%1 %2.pdf" << 3 << 9 << Stage::Reading
                                         << "100%1 %2.pdf: page 3 of 9";
}

void TestMainWindow::progressText()
{
    QFETCH(QString, path);
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(ExtractionProgress::Stage, stage);
    QFETCH(QString, text);
    QCOMPARE(MainWindow::progressText(path, {current, total, stage}), text);
}

QLabel* TestMainWindow::fileProgressLabel() const
{
    // Found by its object name, at any depth below the status bar. The result is null if no label
    // has that name, and whenShownInHand uses it without a check.
    return window->statusbar->findChild<QLabel*>(QStringLiteral("labelFileProgress"));
}

void TestMainWindow::statusBarFollowsFileInHand()
{
    using Stage = ExtractionProgress::Stage;
    const QStringList files = makePdfs({QStringLiteral("first.pdf"), QStringLiteral("scan.pdf")}, 3);
    QVERIFY(!files.isEmpty());
    window->listWidgetFileview->addFiles(files);
    QLabel* status = fileProgressLabel();
    QVERIFY(status);
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), QString());

    // A 500-page scan would take half an hour; the fake reports its pages.
    std::optional<WorkThread::FileProgress> reported;
    int polls = 0;
    // The window asks this function instead of the real worker, so the texts do not depend on how
    // fast the small PDFs are read. The call count is used below to check the rate of the polls
    // and their end.
    window->setProgressSource([&] {
        ++polls;
        return reported;
    });
    // Started before the batch, so that the measured time covers every poll that is counted.
    QElapsedTimer clock;
    clock.start();

    QStringList shown;
    // The steps run on the GUI thread while the worker is blocked, so the batch cannot end in the
    // middle of them. The QTRY macros keep the event loop going, which lets the window poll and
    // update its label.
    whenProcessed(QStringLiteral("scan.pdf"), [&] {
        const QString scan = dir->filePath(QStringLiteral("scan.pdf"));
        const QList<QPair<ExtractionProgress, QString>> steps{
            {{0, 0, Stage::Reading}, "scan.pdf: reading"},
            {{1, 500, Stage::Reading}, "scan.pdf: page 1 of 500"},
            {{37, 500, Stage::Recognising}, "scan.pdf: page 37 of 500 (reading the scanned page)"},
            {{38, 500, Stage::Reading}, "scan.pdf: page 38 of 500"},
            {{500, 500, Stage::Reading}, "scan.pdf: page 500 of 500"},
        };
        for (const auto& step : steps) {
            // Setting the value changes nothing on screen yet; the label follows at the window's
            // next poll, hence the wait.
            reported = WorkThread::FileProgress{scan, step.first};
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), step.second, hangMs);
            shown << status->text();
        }
        // Nothing in hand between two files: the last text stays, over polls.
        reported.reset();
        // Two more polls are awaited, so that the window has certainly asked with nothing in hand
        // before the text is compared.
        const int pollsBefore = polls;
        QTRY_VERIFY_WITH_TIMEOUT(polls >= pollsBefore + 2, hangMs);
        QCOMPARE(status->text(), QStringLiteral("scan.pdf: page 500 of 500"));
    });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    // Taken as soon as the batch is over, before the extra waiting below. With 1000 ms elapsed,
    // integer division gives 1000 / 95 + 1 = 11 polls at most.
    const qint64 elapsed = clock.elapsed();

    // A failed check inside the action leaves only the action, not this function. Five collected
    // texts show that every step was reached.
    QCOMPARE(shown.size(), 5);
    QCOMPARE(status->text(), QString());
    // At most ten polls a second; a coarse timer may fire up to 5 % early.
    QVERIFY2(polls <= elapsed / 95 + 1, qPrintable(QStringLiteral("%1 polls in %2 ms").arg(polls).arg(elapsed)));
    // No polling once the batch has ended: a clock of the polls' period ticks
    // three times, in the same event loop, and the window's does not.
    const int pollsAtEnd = polls;
    int ticks = 0;
    QTimer clockOfPolls;
    connect(&clockOfPolls, &QTimer::timeout, this, [&] { ++ticks; });
    clockOfPolls.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, hangMs);
    QCOMPARE(polls, pollsAtEnd);
}

void TestMainWindow::resultMenu_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    // Per entry: "open " and the path handed to the viewer, or "copy " and
    // the clipboard's text. {in} is the sources' folder, {reason} the row's tooltip.
    QTest::addColumn<QStringList>("outcomes");
    // A created file's containing folder is the one of its output. The other two rows have no
    // output, so theirs is the folder of the source.
    QTest::newRow("Created") << "good.pdf" << QStringList{"Open Text File", "Open Containing Folder"}
                             << QStringList{"open {in}/txt/good.txt", "open {in}/txt"};
    QTest::newRow("Failed") << "broken.pdf" << QStringList{"Open Containing Folder", "Copy Reason"}
                            << QStringList{"open {in}", "copy {reason}"};
    QTest::newRow("Skipped") << "notes.txt" << QStringList{"Open Containing Folder", "Copy Reason"}
                             << QStringList{"open {in}", "copy not a document format Plainsmith reads"};
}

void TestMainWindow::resultMenu()
{
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, outcomes);

    // Blanks and quotes in the folder: the viewer gets each path as one argument.
    const QString in = dir->filePath(QStringLiteral("My Files/it's \"here\""));
    QVERIFY(QDir().mkpath(in));
    QVERIFY(PdfFixtures::writePdf(in + "/good.pdf", {QStringLiteral("Good page")}));
    QVERIFY(TestFiles::writeFile(in + "/broken.pdf", "this is not a PDF"));
    QVERIFY(TestFiles::writeFile(in + "/notes.txt", "notes"));
    window->listWidgetFileview->addFiles({in + "/good.pdf", in + "/broken.pdf", in + "/notes.txt"});
    // The system name is fixed, so the viewer expected below is xdg-open on whatever platform the
    // test runs.
    GetBaseNames::Host host = GetBaseNames::Host::current();
    host.system_name = QStringLiteral("Linux");
    window->setPathHost(host);
    QList<MainWindow::ViewerCommand> launched;
    // Records the commands instead of starting a viewer.
    window->setViewerLauncher([&](const MainWindow::ViewerCommand& c) { launched << c; });

    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    TableWidgetCopyContents* table = window->tableWidgetResults;
    // The row is looked up by its text because the list may reorder the files. Exactly one hit is
    // required, so the output column must not repeat the name: good.pdf gives good.txt, and the
    // skipped notes.txt must not appear there either.
    const QList<QTableWidgetItem*> found = table->findItems(name, Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    const int row = found.front()->row();
    const QString reason = table->item(row, 0)->toolTip();
    // The menu must offer the same entries over each column of the row, not just over the file
    // name.
    for (int column = 0; column < table->columnCount(); ++column) {
        const QPoint where = table->visualItemRect(table->item(row, column)).center();
        QCOMPARE(useResultMenu(where, QString()), entries);
    }

    const QPoint where = table->visualItemRect(table->item(row, 0)).center();
    for (int i = 0; i < entries.size(); ++i) {
        // Both records are cleared before each choice, so that what the previous entry did cannot
        // pass for the effect of this one.
        launched.clear();
        QApplication::clipboard()->clear();
        QCOMPARE(useResultMenu(where, entries.at(i)), entries);
        QString outcome = outcomes.at(i);
        // For the created file, "open {in}/txt" becomes "open " and the real folder. Both
        // prefixes, "open " and "copy ", are five characters long, which is why mid(5) serves in
        // either branch.
        outcome.replace(QLatin1String("{in}"), in).replace(QLatin1String("{reason}"), reason);
        if (outcome.startsWith(QLatin1String("open "))) {
            QCOMPARE(launched.size(), 1);
            QCOMPARE(launched.front().program, QStringLiteral("xdg-open"));
            QCOMPARE(launched.front().arguments, QStringList{outcome.mid(5)});
        } else {
            // An empty reason would match an empty clipboard, and the comparison below would then
            // prove nothing.
            QVERIFY(!reason.isEmpty());
            QVERIFY(launched.isEmpty());
            QCOMPARE(QApplication::clipboard()->text(), outcome.mid(5));
        }
    }

    // A double-click opens nothing, and below the rows there is no menu.
    launched.clear();
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    QVERIFY(launched.isEmpty());
    // A point 20 pixels under the last row lies in the table's viewport but on no item, so no menu
    // is expected there.
    const QRect lastRow = table->visualItemRect(table->item(table->rowCount() - 1, 0));
    QCOMPARE(useResultMenu(QPoint(lastRow.center().x(), lastRow.bottom() + 20), QString()), QStringList());
}

void TestMainWindow::aboutBox()
{
    window->setCopyright(QStringLiteral("2022"));
    window->setReleaseDate(QStringLiteral("June 4, 2022"));
    window->setInitialDescription(
        QStringLiteral("This application converts files (in PDF and DOCX format) into plain text files."));
    ModalWatcher watcher;
    window->actionAbout->trigger();
    QCOMPARE(watcher.boxes().size(), size_t(1));
    // The box's text keeps a line break and blanks between its paragraphs. They do not show in
    // rich text, but the comparison is exact and has to repeat them.
    const QString indent = QStringLiteral("\n            ");
    QCOMPARE(watcher.boxes().front().title, QStringLiteral("About Plainsmith"));
    QCOMPARE(
        watcher.boxes().front().text,
        QStringLiteral("<b>Plainsmith</b> version 2.0.2") % indent % QStringLiteral("<p>Released on June 4, 2022</p>")
            % indent % QStringLiteral("<p>Copyright &copy; 2022 Corvinet. All rights reserved.</p>") % indent
            % QStringLiteral("<p>This application converts files (in PDF and DOCX format) into plain text files."));
}

void TestMainWindow::helpOpensDocumentAsOneArgument_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("documentExists");
    QTest::newRow("Linux") << "Linux"
                           << "xdg-open" << true;
    QTest::newRow("macOS") << "Darwin"
                           << "open" << true;
    // On Windows the command names no program and carries the document alone as its argument.
    QTest::newRow("Windows shell") << "Windows"
                                   << "" << true;
    QTest::newRow("missing document") << "Linux"
                                      << "xdg-open" << false;
}

void TestMainWindow::helpOpensDocumentAsOneArgument()
{
    QFETCH(QString, system);
    QFETCH(QString, program);
    QFETCH(bool, documentExists);
    // A development tree whose path has blanks and quotes.
    const QString root = dir->filePath(QStringLiteral("My Apps/it's \"here\""));
    const bool windows = system == QLatin1String("Windows");
    // The Windows path is expected with backslashes throughout, including the part that comes from
    // the root, which Qt supplies with forward slashes.
    const QString guide = windows
                              ? QString(root).replace(QLatin1Char('/'), QLatin1Char('\\')) + "\\to_include\\help.pdf"
                              : root + "/to_include/help.pdf";

    GetBaseNames::Host host = GetBaseNames::Host::current();
    host.system_name = system;
    host.development_root = root;
    // The only file said to exist is the exact path expected, so a wrongly built path counts as
    // missing and nothing is launched.
    host.file_exists = [&](const QString& path) { return documentExists && path == guide; };
    window->setPathHost(host);
    QList<MainWindow::ViewerCommand> launched;
    window->setViewerLauncher([&](const MainWindow::ViewerCommand& c) { launched << c; });

    window->actionHelp->trigger();

    if (!documentExists) {
        // Without the document, Help does nothing that can be seen: no viewer is launched and no
        // message box is left open.
        QVERIFY(launched.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        return;
    }
    QCOMPARE(launched.size(), 1);
    QCOMPARE(launched.front().program, program);
    // The list must hold a single element, so the blanks and quotes in the folder names neither
    // split the path nor add any quoting to it.
    QCOMPARE(launched.front().arguments, QStringList{guide});
}

// Supplies a main function that creates the application object and runs the test class. The moc
// output is included after it because a class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
