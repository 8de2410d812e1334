// The window's batch on every core, through the real window, offscreen.
//
//   bench_gui_cores batch LIST OUTPUT_DIR
//       converts the files listed in LIST (one path a line) with outputs under
//       OUTPUT_DIR and OCR off, while a 10 ms timer measures how long the GUI
//       thread goes without running; prints "seconds", "stall_ms", "created"
//       and "workers". Run it under `taskset -c 0` for one core.
//   bench_gui_cores stop COUNT
//       a batch of COUNT small PDF and DOCX files, Stop pressed when a third
//       of the rows are in; prints how long the run took to end after the
//       press, how many rows it showed, whether they are the first files of the
//       list, and whether each named output holds its file's text.
//
// The window's preferences are kept in a temporary folder, never the user's.
#include "helpers/helper_BatchRunner.h"
#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_Preferences.h"
#include "mainwindow.h"

#include "DocxFixtures.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"
#include "TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

void usePreferences(const QString& settingsFolder, const Preferences& preferences)
{
    QApplication::setOrganizationName(QStringLiteral("PlainsmithBench"));
    QApplication::setApplicationName(QStringLiteral("Plainsmith"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
    QSettings settings;
    preferences.save(settings);
}

// Shows the window with `files` in its list, after its first paint, which is
// start-up, not the batch.
bool showWindow(MainWindow& window, const QStringList& files)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return false;
    }
    QTest::qWait(200);
    window.listWidgetFileview->addFiles(files);
    return true;
}

// Presses Start, lets `started` connect to the batch, and runs the event loop
// until the batch has ended.
void runBatch(QApplication& app, MainWindow& window, const std::function<void(const WorkThread*)>& started)
{
    window.pushButtonStart->click();
    const WorkThread* worker = window.currentWorker();
    started(worker);
    QObject::connect(worker, &QThread::finished, &app, [&app] { QTimer::singleShot(0, &app, &QApplication::quit); });
    app.exec();
}

int batch(QApplication& app, const QString& listPath, const QString& outputDir)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(listPath));
        return 2;
    }
    QStringList files;
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (!line.isEmpty())
            files << QFile::decodeName(line);
    }

    QTemporaryDir settingsFolder;
    Preferences preferences;
    preferences.besideSources = false;
    preferences.outputFolder = outputDir;
    preferences.ocr = false;
    usePreferences(settingsFolder.path(), preferences);

    MainWindow window;
    if (!showWindow(window, files))
        return 2;
    ModalWatcher watcher;

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start(10);
    runBatch(app, window, [](const WorkThread*) {});
    const qint64 total = clock.elapsed();

    const int created = int(window.tableWidgetResults->findItems(QStringLiteral("Created"), Qt::MatchExactly).size());
    std::printf("files %d\ncreated %d\nworkers %d\nseconds %.3f\nstall_ms %lld\n", int(files.size()), created,
                BatchRunner::defaultJobs(), double(total) / 1000.0, static_cast<long long>(longestStall));
    return window.tableWidgetResults->rowCount() == files.size() ? 0 : 1;
}

QString textOf(int i)
{
    return QStringLiteral("Text of file %1").arg(i);
}

int stop(QApplication& app, int count)
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Zero-padded: the list's natural order is the order made here.
        const QString stem = dir.filePath(QStringLiteral("file%1").arg(i, 4, 10, QLatin1Char('0')));
        bool made = false;
        if (i % 2 == 0) {
            files << stem + QStringLiteral(".pdf");
            made = PdfFixtures::writePdf(files.last(), {textOf(i)});
        } else {
            files << stem + QStringLiteral(".docx");
            made = DocxFixtures::writeDocx(
                files.last(), DocxFixtures::wrapBody("<w:p><w:r><w:t>" + textOf(i).toUtf8() + "</w:t></w:r></w:p>"));
        }
        if (!made) {
            std::fprintf(stderr, "cannot make the input files\n");
            return 2;
        }
    }

    QTemporaryDir settingsFolder;
    usePreferences(settingsFolder.path(), Preferences());
    MainWindow window;
    if (!showWindow(window, files))
        return 2;
    ModalWatcher watcher;

    QElapsedTimer sinceStop;
    std::atomic<qint64> tookMs{-1};
    int rowsAtStop = 0;
    runBatch(app, window, [&](const WorkThread* worker) {
        QObject::connect(worker, &WorkThread::results, &app, [&] {
            if (sinceStop.isValid() || window.tableWidgetResults->rowCount() < count / 3)
                return;
            rowsAtStop = window.tableWidgetResults->rowCount();
            sinceStop.start();
            window.pushButtonStop->click();
        });
        // On the batch's thread as it ends, before the window opens its box.
        QObject::connect(
            worker, &QThread::finished, &app, [&] { tookMs = sinceStop.isValid() ? sinceStop.elapsed() : -1; },
            Qt::DirectConnection);
    });

    const int rows = window.tableWidgetResults->rowCount();
    bool prefix = true;
    bool outputsWhole = true;
    for (int row = 0; row < rows; ++row) {
        const QString input = window.tableWidgetResults->item(row, 0)->data(MainWindow::PathRole).toString();
        prefix = prefix && input == files.at(row);
        const QString output = window.tableWidgetResults->item(row, 1)->data(MainWindow::PathRole).toString();
        outputsWhole = outputsWhole && TestFiles::readAll(output) == textOf(row).toUtf8() + TestFiles::lineEnd;
    }
    // Nothing written beyond the rows: outputs are a prefix too.
    const int written = int(QDir(dir.filePath(QStringLiteral("txt"))).entryList(QDir::Files).size());
    std::printf("files %d\nworkers %d\nrows_at_stop %d\nrows %d\nstop_to_end_ms %lld\nrows_are_prefix %s\n"
                "outputs_hold_their_text %s\noutputs_written %d\n",
                count, BatchRunner::defaultJobs(), rowsAtStop, rows, static_cast<long long>(tookMs.load()),
                prefix ? "yes" : "no", outputsWhole ? "yes" : "no", written);
    return prefix && outputsWhole && written == rows && tookMs >= 0 && tookMs <= 1000 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_WORKER));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("batch"))
        return batch(app, arguments.at(2), arguments.at(3));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("stop"))
        return stop(app, arguments.at(2).toInt());
    std::fprintf(stderr, "usage: bench_gui_cores batch LIST OUTPUT_DIR | stop COUNT\n");
    return 2;
}
