// A batch of a few hundred small PDF and DOCX files through the real window,
// offscreen, while a 10 ms timer measures how long the GUI thread goes without
// running it. Prints the total time and the longest stall.
#include "mainwindow.h"

#include "DocxFixtures.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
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

    MainWindow window;
    window.show();
    window.listWidgetFileview->addFiles(files);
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
    window.pushButtonStart->click();
    QObject::connect(window.currentWorker(), &QThread::finished, &app,
                     [&] { QTimer::singleShot(0, &app, &QApplication::quit); });
    app.exec();
    const qint64 total = clock.elapsed();

    std::printf("files: %d\ntotal: %lld ms (%.2f ms per file)\nlongest GUI stall: %lld ms (goal: at most 50 ms)\n",
                count, static_cast<long long>(total), static_cast<double>(total) / count,
                static_cast<long long>(longestStall));
    return longestStall <= 50 ? 0 : 1;
}
