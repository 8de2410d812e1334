#pragma once

#include "ui_mainwindow.h"

#include "helpers/helper_FileIOGUI.h"
#include "helpers/helper_GetBaseNames.h"
#include "helpers/helper_Preferences.h"
#include "workthread.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QLabel;
class QTableWidget;

// The program's only window: the input list on the left, the results table
// on the right, Start and Stop with the progress bar below, File, Edit and
// Help menus. It owns the current worker, which converts as many files at
// once as the process has cores and reports them in list order; closing or
// quitting during a batch abandons the files in hand (no row, no output) and
// ends at once. While a batch runs, the status bar tells how far the earliest
// file in hand has got; while idle, where outputs go (Edit > Preferences). A
// result row's context menu leads to its text file, its folder or its reason;
// on a file that failed for want of a password it asks for one and converts
// that file again. Passwords given are kept in memory for the session only
// and tried on every later batch.
class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    // How a document or folder (the help document, a result's text file or
    // folder) is handed to the desktop's viewer: a program and its arguments,
    // or, with an empty program, the shell's "open" action on the first
    // argument.
    struct ViewerCommand
    {
        QString program;
        QStringList arguments;
    };
    using ViewerLauncher = std::function<void(const ViewerCommand&)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void center();
    void initializeDisplay();

    void setCopyright(const QString& year);
    void setReleaseDate(const QString& date);
    void setInitialDescription(const QString& text);

    FileIOGUI& dialogHelper() { return *fileIOGUI; }
    const WorkThread* currentWorker() const { return workThread.get(); }

    static ViewerCommand viewerCommandFor(const QString& systemName, const QString& documentPath);
    void setViewerLauncher(ViewerLauncher launcher);
    // Where Help looks for its document: the running program by default.
    void setPathHost(const GetBaseNames::Host& host);

    // What the status bar polls while a batch runs: the current worker's file
    // in hand by default.
    using ProgressSource = std::function<std::optional<WorkThread::FileProgress>()>;
    void setProgressSource(ProgressSource source);
    // "scan.pdf: page 37 of 500", "report.docx: reading".
    static QString progressText(const QString& path, const ExtractionProgress& progress);

    // Files converted at once; 0 (the default): the cores this process may use.
    void setJobs(int jobs);
    // Where Edit > Preferences finds the installed OCR packs: Tesseract's by default.
    void setOcrLanguageSource(std::function<QStringList()> source);

    // Result cells of the input and output columns keep the full path of
    // their file under this role; the cells show names only.
    static constexpr int PathRole = Qt::UserRole;

signals:
    // A batch's worker, made and connected to the window, just before it
    // starts: a listener connected here hears the batch from its first report.
    void batchStarting(const WorkThread* worker);
    // A batch's row, its counters and the progress bar have been brought up
    // to the file of table row `row`.
    void rowShown(int row);

public slots:
    void updateList();

    void startProcessing();
    void threadStarted();
    void fileProcessed(const QString& path);
    void showResults(const QStringList& row);
    void threadFinished();

    void openFiles(const QString& labelType);
    void openDir(const QString& labelType);
    void closeFiles();

    void editPreferences();
    void helpHelp();
    void helpAbout();

    void updateFileProgress();
    void showResultMenu(const QPoint& position);
    // Asks for the password of `path`, a file of the last batch, and converts
    // it again into its row. Nothing while a batch runs.
    void enterPassword(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static void addResultRow(const QStringList& values, QTableWidget* table);
    void describeRow(int rowIndex, const QString& path);
    void countStatus(const QString& status, int change);
    void startWorker(const BatchOptions& options);
    void showRetriedResult(const QStringList& row);
    // Shows the rows that have arrived, as many as fit in a slice of the GUI
    // thread's time; or all of them, before the table is emptied.
    void showPendingRows();
    void showAllPendingRows();
    void showNextPendingRow();
    // The controls while a conversion runs, and once it has ended.
    void showBusy();
    void showIdle();
    void quitApplication();
    void stopAndWaitForWorker();
    QString runSummary() const;
    void endFileProgress();
    void openWithViewer(const QString& path);
    void showOutputSettings();

    GetBaseNames getBaseNames;
    std::unique_ptr<FileIOGUI> fileIOGUI;
    QString tarFilesCwd;

    std::unique_ptr<WorkThread> workThread;
    // What the last batch was given: a file of it converted again gets the
    // output name and place the batch gave it.
    QStringList runFiles;
    BatchOptions runOptions;
    QHash<QString, QString> runWalkRoots;
    // Given in this session, tried on every encrypted file; never stored.
    QList<QByteArray> sessionPasswords;
    QMetaObject::Connection stopConnection;
    int numberOfFiles = 0;
    int processedFiles = 0;
    // threadStarted set the wait cursor and threadFinished has not restored it.
    bool runCursorShown = false;

    // The path of the latest `processed`, whose row arrives next: its failure
    // reason becomes the row's tooltip.
    QString lastProcessedPath;
    // Rows that arrived and are not shown yet, with their files. Files
    // finished while an earlier one was converted arrive together; shown at
    // once, a hundred rows would hold the GUI thread for a tenth of a second.
    std::deque<std::pair<QString, QStringList>> pendingRows;
    QTimer pendingRowsTimer;
    int createdCount = 0;
    int failedCount = 0;
    int skippedCount = 0;

    QString copyrightYear;
    QString releaseDate;
    QString description;

    ViewerLauncher viewerLauncher;
    GetBaseNames::Host pathHost = GetBaseNames::Host::current();

    ProgressSource progressSource;
    QTimer progressTimer;
    QLabel* labelFileProgress = nullptr;   // owned by the status bar
    QLabel* labelOutputSettings = nullptr; // owned by the status bar; shown while idle

    int jobs = 0;
    std::function<QStringList()> ocrLanguageSource;

    // What this system's sandbox lacks, as the first worker reported it.
    QString missingProtections;
    QLabel* labelConfinement = nullptr; // owned by the status bar

    // Files Open Dir found, with the folder chosen: outputs go below it
    // without following links.
    QHash<QString, QString> walkRoots;
};
