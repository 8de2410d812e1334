#include "mainwindow.h"

#include "helpers/PasswordDialog.h"
#include "helpers/PreferencesDialog.h"
#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_OCR.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidgetItem>
#include <QUrl>

namespace {

// Text files are listed too, though not converted: a corpus folder often
// holds the texts of earlier runs beside their sources.
QStringList acceptedExtensions()
{
    return QStringList{QStringLiteral(".txt")} + DocumentFormats::extensions();
}

// The reason of a file that a password may open.
const QString passwordProtected = QStringLiteral("password protected");

// Ten updates a second are enough to read, and cost the batch nothing.
constexpr int progressPollMs = 100;

void launchViewer(const MainWindow::ViewerCommand& command)
{
    if (command.program.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(command.arguments.value(0)));
        return;
    }
    // An argument list, never a shell: blanks and quotes in the path stay
    // part of the one argument. Detached, because where the desktop has no
    // opener of its own, xdg-open runs the viewer in the foreground, and the
    // window would hang until the viewer closes.
    QProcess::startDetached(command.program, command.arguments);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , viewerLauncher(launchViewer)
    , progressSource([this] { return workThread ? workThread->currentProgress() : std::nullopt; })
    , ocrLanguageSource(&OcrEngine::installedLanguages)
{
    setupUi(this);

    pendingRowsTimer.setSingleShot(true);
    pendingRowsTimer.setInterval(0);
    connect(&pendingRowsTimer, &QTimer::timeout, this, &MainWindow::showPendingRows);

    // The application folder becomes the working directory, so "." is where
    // the file dialogs first open.
    QDir::setCurrent(getBaseNames.application_path());

    tableWidgetResults->setColumnCount(3);
    tableWidgetResults->setHorizontalHeaderLabels(
        {QStringLiteral("Input File"), QStringLiteral("Output File"), QStringLiteral("Status")});
    tableWidgetResults->setSortingEnabled(false);
    tableWidgetResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int column = 0; column < 3; ++column)
        tableWidgetResults->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft);
    tableWidgetResults->resizeColumnsToContents();
    tableWidgetResults->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableWidgetResults, &QWidget::customContextMenuRequested, this, &MainWindow::showResultMenu);

    progressBar->setValue(0);
    auto fileProgress = std::make_unique<QLabel>();
    fileProgress->setObjectName(QStringLiteral("labelFileProgress"));
    fileProgress->setAccessibleName(QStringLiteral("File in hand"));
    statusbar->addWidget(fileProgress.get(), 1);
    labelFileProgress = fileProgress.release();
    auto outputSettings = std::make_unique<QLabel>();
    outputSettings->setObjectName(QStringLiteral("labelOutputSettings"));
    outputSettings->setAccessibleName(QStringLiteral("Output settings"));
    outputSettings->setAccessibleDescription(
        QStringLiteral("Where the next batch writes, in what format, with which OCR"));
    statusbar->addPermanentWidget(outputSettings.get());
    labelOutputSettings = outputSettings.release();
    showOutputSettings();

    // Said once a session, where it stays in sight: what a document that
    // takes over the converter could still do here.
    auto confinement = std::make_unique<QLabel>();
    confinement->setObjectName(QStringLiteral("labelConfinement"));
    confinement->setAccessibleName(QStringLiteral("Missing protections"));
    confinement->hide();
    statusbar->addPermanentWidget(confinement.get());
    labelConfinement = confinement.release();
    ConversionWorker::setAllowUnconfined(QCoreApplication::arguments().contains(QStringLiteral("--allow-unconfined")));
    const QPointer<MainWindow> window(this);
    ConversionWorker::setConfinementWarning([window](const QString& missing) {
        QMetaObject::invokeMethod(
            window.data(),
            [window, missing] {
                if (!window)
                    return;
                window->missingProtections = missing;
                window->labelConfinement->setText(QStringLiteral("Documents are read without ") + missing);
                window->labelConfinement->show();
            },
            Qt::QueuedConnection);
    });
    progressTimer.setInterval(progressPollMs);
    connect(&progressTimer, &QTimer::timeout, this, &MainWindow::updateFileProgress);

    listWidgetFileview->setEditTriggers(QAbstractItemView::NoEditTriggers);

    fileIOGUI = std::make_unique<FileIOGUI>(nullptr, acceptedExtensions());
    // A dropped folder brings what Open Dir would find in it.
    listWidgetFileview->setFolderSearch(
        [this](const QString& folder) { return fileIOGUI->acceptedFilesBelow(folder); });
    tarFilesCwd = QStringLiteral(".");

    actionHelp->setVisible(true);

    actionOpen_File->setShortcut(QKeySequence::Open);
    connect(actionOpen_File, &QAction::triggered, this, [this] { openFiles(QStringLiteral("Target")); });
    connect(actionOpen_Dir, &QAction::triggered, this, [this] { openDir(QStringLiteral("Target")); });
    connect(actionClose_Files, &QAction::triggered, this, &MainWindow::closeFiles);
    connect(actionQuit, &QAction::triggered, this, &MainWindow::quitApplication);
    // Ctrl+, as the desktops have it (Cmd+, on macOS, where the role moves
    // the entry to the application menu).
    actionPreferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    actionPreferences->setMenuRole(QAction::PreferencesRole);
    connect(actionPreferences, &QAction::triggered, this, &MainWindow::editPreferences);
    connect(actionHelp, &QAction::triggered, this, &MainWindow::helpHelp);
    connect(actionAbout, &QAction::triggered, this, &MainWindow::helpAbout);
    connect(pushButtonStart, &QPushButton::clicked, this, &MainWindow::startProcessing);
    connect(listWidgetFileview, &ListWidgetDragDrop::signalFileListChanged, this, &MainWindow::updateList);

    if (pathHost.system_name == QLatin1String("Darwin"))
        resize(768, 432);
    else
        resize(1152, 648);
    center();
}

MainWindow::~MainWindow()
{
    // The worker's destructor waits; asking it to stop first keeps that wait
    // to the file in hand.
    stopAndWaitForWorker();
}

void MainWindow::center()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::initializeDisplay()
{
    // Rows of files finished before the list changed go with the rows shown.
    showAllPendingRows();
    labelUserFilesCount->setText(QString::number(listWidgetFileview->getFileCount()));
    labelResultsCount->setText(QStringLiteral("0"));
    for (int row = tableWidgetResults->rowCount() - 1; row >= 0; --row)
        tableWidgetResults->removeRow(row);
    listWidgetFileview->repaint();
}

void MainWindow::updateList()
{
    showAllPendingRows();
    labelUserFilesCount->setText(QString::number(listWidgetFileview->getFileCount()));
    labelResultsCount->setText(QString());
    tableWidgetResults->resetRows();
    // What it said of a row (a password that did not fit) went with the rows.
    statusbar->clearMessage();
}

void MainWindow::setCopyright(const QString& year)
{
    copyrightYear = year;
}

void MainWindow::setReleaseDate(const QString& date)
{
    releaseDate = date;
}

void MainWindow::setInitialDescription(const QString& text)
{
    description = text;
}

void MainWindow::startProcessing()
{
    const QStringList files = listWidgetFileview->getFileNames();
    if (files.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Plainsmith Warning"), QStringLiteral("No files loaded."));
        return;
    }
    // Read now: a change made in another window since counts.
    QSettings settings;
    const Preferences preferences = Preferences::load(settings);
    showOutputSettings();
    if (!preferences.besideSources && !QDir().mkpath(preferences.outputFolder)) {
        QMessageBox::warning(this, QStringLiteral("Plainsmith Warning"),
                             QStringLiteral("The output folder %1 cannot be created.")
                                 .arg(QDir::toNativeSeparators(preferences.outputFolder)));
        return;
    }
    // At once, not when the thread reports that it started: a second press
    // meanwhile would start a second batch.
    pushButtonStart->setEnabled(false);
    progressBar->setValue(0);
    statusbar->clearMessage();

    runFiles = files;
    runOptions = preferences.batchOptions(jobs > 0 ? jobs : BatchRunner::defaultJobs());
    runWalkRoots = walkRoots;
    startWorker(runOptions);
    connect(workThread.get(), &QThread::started, this, &MainWindow::threadStarted);
    connect(workThread.get(), &QThread::finished, this, &MainWindow::threadFinished);
    connect(workThread.get(), &WorkThread::processed, this, &MainWindow::fileProcessed);
    connect(workThread.get(), &WorkThread::results, this, &MainWindow::showResults);

    numberOfFiles = files.size();
    processedFiles = 0;
    pendingRows.clear();
    pendingRowsTimer.stop();
    createdCount = failedCount = skippedCount = 0;
    emit batchStarting(workThread.get());
    workThread->start();
}

void MainWindow::startWorker(const BatchOptions& options)
{
    BatchOptions withPasswords = options;
    withPasswords.extract.passwords = sessionPasswords;
    // Releasing the previous worker waits for its thread; by now it has
    // always finished, since Start stays disabled while a batch runs.
    workThread = std::make_unique<WorkThread>(runFiles, withPasswords);
    workThread->setWalkRoots(runWalkRoots);
    // Only the current worker listens to Stop.
    disconnect(stopConnection);
    stopConnection = connect(pushButtonStop, &QPushButton::clicked, workThread.get(), &WorkThread::mystop);
}

void MainWindow::threadStarted()
{
    progressBar->setValue(0);
    tableWidgetResults->clearContents();
    tableWidgetResults->setRowCount(0);
    tableWidgetResults->setSortingEnabled(false);
    showBusy();
}

void MainWindow::showBusy()
{
    pushButtonStart->setEnabled(false);
    pushButtonStop->setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    labelOutputSettings->hide();
    progressTimer.start();
    runCursorShown = true;
}

void MainWindow::fileProcessed(const QString& path)
{
    lastProcessedPath = path;
}

void MainWindow::showResults(const QStringList& row)
{
    pendingRows.emplace_back(lastProcessedPath, row);
    if (!pendingRowsTimer.isActive())
        pendingRowsTimer.start();
}

void MainWindow::showPendingRows()
{
    // Long enough to show dozens of rows, short enough to keep the window
    // answering input and paint.
    constexpr qint64 kSliceMs = 15;
    QElapsedTimer slice;
    slice.start();
    while (!pendingRows.empty() && slice.elapsed() < kSliceMs)
        showNextPendingRow();
    if (!pendingRows.empty())
        pendingRowsTimer.start();
}

void MainWindow::showAllPendingRows()
{
    while (!pendingRows.empty())
        showNextPendingRow();
}

void MainWindow::showNextPendingRow()
{
    auto [path, row] = std::move(pendingRows.front());
    pendingRows.pop_front();
    ++processedFiles;
    // Truncated, not rounded: 1 of 3 shows 33 and 2 of 3 shows 66.
    const double share = static_cast<double>(processedFiles) / numberOfFiles;
    progressBar->setValue(static_cast<int>(share * 100.0));
    const int rowIndex = tableWidgetResults->rowCount();
    addResultRow(row, tableWidgetResults);
    countStatus(row.value(2), 1);
    describeRow(rowIndex, path);
    labelResultsCount->setText(QString::number(processedFiles));
    emit rowShown(rowIndex);
}

void MainWindow::countStatus(const QString& status, int change)
{
    if (status == QLatin1String("Created"))
        createdCount += change;
    else if (status == QLatin1String("Failed"))
        failedCount += change;
    else
        skippedCount += change;
}

// The paths behind the row's names, and the reason as every cell's tooltip.
void MainWindow::describeRow(int rowIndex, const QString& path)
{
    if (QTableWidgetItem* input = tableWidgetResults->item(rowIndex, 0))
        input->setData(PathRole, path);
    // The writer may have chosen another name than the source's stem, so the
    // output's path is the one the worker wrote, not one made up here.
    QTableWidgetItem* output = tableWidgetResults->item(rowIndex, 1);
    if (output && workThread)
        output->setData(PathRole, workThread->outputPath(path));

    const QString reason = workThread ? workThread->failureReason(path) : QString();
    for (int column = 0; column < tableWidgetResults->columnCount(); ++column) {
        if (QTableWidgetItem* item = tableWidgetResults->item(rowIndex, column))
            item->setToolTip(reason);
    }
}

void MainWindow::addResultRow(const QStringList& values, QTableWidget* table)
{
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < values.size(); ++column) {
        auto item = std::make_unique<QTableWidgetItem>();
        item->setData(Qt::DisplayRole, values.at(column));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(row, column, item.release());
    }
}

void MainWindow::threadFinished()
{
    // The batch ends once its last rows are shown, a slice at a time.
    if (!pendingRows.empty()) {
        QTimer::singleShot(0, this, &MainWindow::threadFinished);
        return;
    }
    tableWidgetResults->setSortingEnabled(false);
    showIdle();
    progressBar->setValue(100);

    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                    QStringLiteral("All the files have been processed."), QMessageBox::Ok, this);
    box.setInformativeText(runSummary());
    // The box raises an alert as it appears; screen readers then read its
    // accessible name and description, so the description carries the summary.
    box.setAccessibleDescription(box.text() % QLatin1Char(' ') % runSummary());
    box.exec();
}

QString MainWindow::runSummary() const
{
    return QStringLiteral("%1 created, %2 failed, %3 skipped.").arg(createdCount).arg(failedCount).arg(skippedCount);
}

void MainWindow::openFiles(const QString& labelType)
{
    const QStringList paths = fileIOGUI->openFiles(this, QStringLiteral("Open %1 file(s)").arg(labelType), tarFilesCwd);
    if (paths.isEmpty())
        return;
    tarFilesCwd = FileIO::getBasePath(paths.first());
    listWidgetFileview->addFiles(paths);
    labelUserFilesCount->setText(QString::number(listWidgetFileview->count()));
    initializeDisplay();
}

void MainWindow::openDir(const QString& labelType)
{
    const std::optional<QStringList> paths =
        fileIOGUI->openDir(this, QStringLiteral("Open %1 Directory").arg(labelType), tarFilesCwd);
    if (!paths || paths->isEmpty())
        return;
    tarFilesCwd = FileIO::getBasePath(paths->first());
    for (const QString& path : *paths)
        walkRoots.insert(path, fileIOGUI->lastWalkedFolder());
    listWidgetFileview->addFiles(*paths);
    initializeDisplay();
}

void MainWindow::closeFiles()
{
    listWidgetFileview->removeFiles();
    walkRoots.clear();
    labelUserFilesCount->setText(QString::number(listWidgetFileview->count()));
    progressBar->setValue(0);
    initializeDisplay();
}

MainWindow::ViewerCommand MainWindow::viewerCommandFor(const QString& system, const QString& documentPath)
{
    if (system == QLatin1String("Windows"))
        return {QString(), {documentPath}};
    if (system == QLatin1String("Darwin"))
        return {QStringLiteral("open"), {documentPath}};
    return {QStringLiteral("xdg-open"), {documentPath}};
}

void MainWindow::setViewerLauncher(ViewerLauncher launcher)
{
    viewerLauncher = std::move(launcher);
}

void MainWindow::setPathHost(const GetBaseNames::Host& host)
{
    pathHost = host;
}

void MainWindow::helpHelp()
{
    const GetBaseNames paths(QStringLiteral("to_include"), pathHost);
    const QString document = paths.resource_path(QStringLiteral("help.pdf"));
    // A missing guide is not reported: Help just does nothing.
    if (!pathHost.file_exists(document))
        return;
    viewerLauncher(viewerCommandFor(pathHost.system_name, document));
}

void MainWindow::helpAbout()
{
    const QString indent = QStringLiteral("\n            ");
    const QString text =
        QStringLiteral("<b>%1</b> version %2").arg(QApplication::applicationName(), QApplication::applicationVersion())
        % indent % QStringLiteral("<p>Released on %1</p>").arg(releaseDate) % indent
        % QStringLiteral("<p>Copyright &copy; %1 Corvinet. All rights reserved.</p>").arg(copyrightYear) % indent
        % QStringLiteral("<p>%1").arg(description)
        % (missingProtections.isEmpty()
               ? QString()
               : indent
                     % QStringLiteral("<p>Documents are read without %1.</p>").arg(missingProtections.toHtmlEscaped()));
    QMessageBox::about(this, QStringLiteral("About %1").arg(QApplication::applicationName()), text);
}

void MainWindow::quitApplication()
{
    stopAndWaitForWorker();
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    stopAndWaitForWorker();
    QMainWindow::closeEvent(event);
}

void MainWindow::stopAndWaitForWorker()
{
    if (!workThread || !workThread->isRunning())
        return;
    // The batch is abandoned: its last signals must not reach a window that
    // is going away, nor open the end-of-run box. The file in hand is given
    // up (its worker process killed), so this wait is short.
    workThread->disconnect(this);
    endFileProgress();
    workThread->abort();
    workThread->wait();
    // threadStarted's wait cursor has no threadFinished to restore it now.
    if (runCursorShown) {
        QApplication::restoreOverrideCursor();
        runCursorShown = false;
    }
    pushButtonStart->setEnabled(true);
}

void MainWindow::setProgressSource(ProgressSource source)
{
    progressSource = std::move(source);
}

QString MainWindow::progressText(const QString& path, const ExtractionProgress& progress)
{
    const QString name = FileIO::getFileNameOnly(path);
    if (progress.current <= 0 || progress.total <= 0)
        return name + QStringLiteral(": reading");
    // All three at once: a "%1" in the name stays as it is.
    QString text = QStringLiteral("%1: page %2 of %3")
                       .arg(name, QString::number(progress.current), QString::number(progress.total));
    if (progress.stage == ExtractionProgress::Stage::Recognising)
        text += QStringLiteral(" (reading the scanned page)");
    return text;
}

void MainWindow::updateFileProgress()
{
    // Between two files there is nothing in hand for a moment; keeping the
    // last text avoids a flicker.
    const std::optional<WorkThread::FileProgress> inHand = progressSource();
    if (!inHand)
        return;
    const QString text = progressText(inHand->path, inHand->progress);
    if (labelFileProgress->text() != text)
        labelFileProgress->setText(text);
}

void MainWindow::endFileProgress()
{
    progressTimer.stop();
    labelFileProgress->clear();
    labelOutputSettings->show();
}

void MainWindow::showOutputSettings()
{
    QSettings settings;
    labelOutputSettings->setText(Preferences::load(settings).summary());
}

void MainWindow::setJobs(int count)
{
    jobs = count;
}

void MainWindow::setOcrLanguageSource(std::function<QStringList()> source)
{
    ocrLanguageSource = std::move(source);
}

void MainWindow::editPreferences()
{
    QSettings settings;
    PreferencesDialog dialog(
        Preferences::load(settings), ocrLanguageSource ? ocrLanguageSource() : QStringList(),
        [this](QWidget* parent, const QString& current) {
            return fileIOGUI->getDirectoryName(parent, QStringLiteral("Output Folder"),
                                               current.isEmpty() ? tarFilesCwd : current);
        },
        this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    dialog.preferences().save(settings);
    showOutputSettings();
}

void MainWindow::openWithViewer(const QString& path)
{
    viewerLauncher(viewerCommandFor(pathHost.system_name, QDir::toNativeSeparators(path)));
}

void MainWindow::showResultMenu(const QPoint& position)
{
    const QTableWidgetItem* cell = tableWidgetResults->itemAt(position);
    if (!cell)
        return;
    const int row = cell->row();
    const QTableWidgetItem* input = tableWidgetResults->item(row, 0);
    const QTableWidgetItem* output = tableWidgetResults->item(row, 1);
    const QTableWidgetItem* status = tableWidgetResults->item(row, 2);
    if (!input || !output || !status)
        return;
    const QString inputPath = input->data(PathRole).toString();
    const QString outputPath = output->data(PathRole).toString();

    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Result actions"));
    const auto addEntry = [&menu, this](const QString& text, const std::function<void()>& action) {
        QAction* entry = menu.addAction(text);
        connect(entry, &QAction::triggered, this, action);
        return entry;
    };
    if (status->text() == QLatin1String("Created")) {
        if (!outputPath.isEmpty()) {
            addEntry(QStringLiteral("Open Text File"), [this, outputPath] { openWithViewer(outputPath); });
            addEntry(QStringLiteral("Open Containing Folder"),
                     [this, outputPath] { openWithViewer(FileIO::getBasePath(outputPath)); });
        }
    } else {
        if (input->toolTip() == passwordProtected && runFiles.contains(inputPath)) {
            // After the menu has closed: the dialog is a window of its own.
            QAction* entry = addEntry(QStringLiteral("Enter Password..."), [this, inputPath] {
                QMetaObject::invokeMethod(
                    this, [this, inputPath] { enterPassword(inputPath); }, Qt::QueuedConnection);
            });
            // One conversion at a time: a batch or another file in hand.
            entry->setEnabled(pushButtonStart->isEnabled());
        }
        const QString folder = FileIO::getBasePath(inputPath);
        if (!folder.isEmpty())
            addEntry(QStringLiteral("Open Containing Folder"), [this, folder] { openWithViewer(folder); });
        const QString reason = input->toolTip();
        if (!reason.isEmpty())
            addEntry(QStringLiteral("Copy Reason"), [reason] { QApplication::clipboard()->setText(reason); });
    }
    if (!menu.isEmpty())
        menu.exec(tableWidgetResults->viewport()->mapToGlobal(position));
}

void MainWindow::enterPassword(const QString& path)
{
    const int index = runFiles.indexOf(path);
    if (index < 0 || !pushButtonStart->isEnabled())
        return;
    PasswordDialog dialog(FileIO::getFileNameOnly(path), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QByteArray password = dialog.password();
    if (!sessionPasswords.contains(password)) {
        sessionPasswords.append(password);
        // The worker takes so many; the oldest are the least likely to fit.
        while (sessionPasswords.size() > ExtractOptions::maxPasswords)
            sessionPasswords.removeFirst();
    }

    // The whole list, one file converted: every other file claims its output
    // name as in the batch, so this one gets the name the batch gave it.
    BatchOptions options = runOptions;
    options.jobs = 1;
    options.shards = runFiles.size();
    options.shard = index + 1;
    // The bar, the counters and the other rows stay as the batch left them.
    showBusy();
    statusbar->clearMessage();
    startWorker(options);
    connect(workThread.get(), &WorkThread::processed, this, [this](const QString& done) { lastProcessedPath = done; });
    connect(workThread.get(), &WorkThread::results, this, &MainWindow::showRetriedResult);
    connect(workThread.get(), &QThread::finished, this, &MainWindow::showIdle);
    workThread->start();
}

void MainWindow::showRetriedResult(const QStringList& row)
{
    // The row is found by its file: the list may have been changed, and the
    // table emptied, since the dialog closed.
    for (int rowIndex = 0; rowIndex < tableWidgetResults->rowCount(); ++rowIndex) {
        const QTableWidgetItem* input = tableWidgetResults->item(rowIndex, 0);
        if (!input || input->data(PathRole).toString() != lastProcessedPath)
            continue;
        if (const QTableWidgetItem* status = tableWidgetResults->item(rowIndex, 2))
            countStatus(status->text(), -1);
        countStatus(row.value(2), 1);
        for (int column = 0; column < row.size(); ++column) {
            if (QTableWidgetItem* item = tableWidgetResults->item(rowIndex, column))
                item->setData(Qt::DisplayRole, row.at(column));
        }
        describeRow(rowIndex, lastProcessedPath);
        break;
    }
    if (workThread && workThread->failureReason(lastProcessedPath) == passwordProtected)
        statusbar->showMessage(
            QStringLiteral("No password given so far opens %1.").arg(FileIO::getFileNameOnly(lastProcessedPath)));
}

void MainWindow::showIdle()
{
    endFileProgress();
    if (runCursorShown) {
        QApplication::restoreOverrideCursor();
        runCursorShown = false;
    }
    tableWidgetResults->resizeColumnsToContents();
    pushButtonStop->setEnabled(false);
    pushButtonStart->setEnabled(true);
}
