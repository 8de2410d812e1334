// A batch of a few hundred small PDF and DOCX files through the real window,
// offscreen, while a 10 ms timer measures how long the GUI thread goes without
// running it. Prints the total time and the longest stall, and what the status
// bar's poll of the file in hand costs: each tick also runs that poll and
// times it, so its share of the batch at the window's ten polls a second is
// the average cost times ten.
#include "helpers/helper_ConversionWorker.h"
#include "mainwindow.h"

#include "DocxFixtures.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 300;

    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString stem = dir.filePath(QStringLiteral("file%1").arg(i));
        bool made = false;
        if (i % 2 == 0) {
            made = PdfFixtures::writePdf(stem + ".pdf", {QStringLiteral("Page one of file %1").arg(i),
                                                         QStringLiteral("Page two of file %1").arg(i)});
            files << stem + ".pdf";
        } else {
            made = DocxFixtures::writeDocx(
                stem + ".docx",
                DocxFixtures::wrapBody(
                    QStringLiteral("<w:p><w:r><w:t>Paragraph of file %1</w:t></w:r></w:p>").arg(i).toUtf8()));
            files << stem + ".docx";
        }
        if (!made) {
            std::fprintf(stderr, "cannot make the input files\n");
            return 2;
        }
    }

    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_WORKER));
    MainWindow window;
    window.show();
    // The window's first paint (fonts, style) is start-up, not the batch.
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 2;
    }
    QTest::qWait(200);
    window.listWidgetFileview->addFiles(files);
    ModalWatcher watcher;

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    qint64 longestStallEnd = 0;
    QElapsedTimer pollClock;
    qint64 pollNanos = 0;
    qint64 longestPollNanos = 0;
    int polls = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > longestStall) {
            longestStall = now - lastTick;
            longestStallEnd = now;
        }
        lastTick = now;
        if (!window.currentWorker() || window.currentWorker()->isFinished())
            return;
        pollClock.start();
        window.updateFileProgress();
        const qint64 spent = pollClock.nsecsElapsed();
        pollNanos += spent;
        longestPollNanos = std::max(longestPollNanos, spent);
        ++polls;
    });

    clock.start();
    ticker.start(10);
    window.pushButtonStart->click();
    QObject::connect(window.currentWorker(), &QThread::finished, &app,
                     [&] { QTimer::singleShot(0, &app, &QApplication::quit); });
    app.exec();
    const qint64 total = clock.elapsed();

    // A batch whose files failed (a worker that cannot start, say) would
    // measure nothing of interest.
    const QList<QTableWidgetItem*> created =
        window.tableWidgetResults->findItems(QStringLiteral("Created"), Qt::MatchExactly);
    if (created.size() != count) {
        std::fprintf(stderr, "only %d of %d files were converted\n", int(created.size()), count);
        return 2;
    }

    const double meanPollNanos = polls > 0 ? static_cast<double>(pollNanos) / polls : 0.0;
    // Ten polls a second: the share of each second the poll takes, in percent.
    const double pollShare = meanPollNanos * 10.0 / 1e9 * 100.0;
    std::printf("files: %d\ntotal: %lld ms (%.2f ms per file)\nlongest GUI stall: %lld ms, ending %lld ms into the "
                "batch (goal: at most 50 ms)\n",
                count, static_cast<long long>(total), static_cast<double>(total) / count,
                static_cast<long long>(longestStall), static_cast<long long>(longestStallEnd));
    std::printf("status bar poll: %d timed, %.1f us on average, %.1f us at most; at ten a second %.4f %% of the "
                "batch's time (goal: under 1 %%)\n",
                polls, meanPollNanos / 1e3, static_cast<double>(longestPollNanos) / 1e3, pollShare);
    return longestStall <= 50 && pollShare < 1.0 ? 0 : 1;
}
