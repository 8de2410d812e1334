// make_screenshot OUT.png: the real window after a small batch, as a person
// sees it, captured from the screen (run under Xvfb with a window manager, so
// the frame, title and icon are in the picture; see docs/screenshot.sh).
#include "appsettings.h"
#include "mainwindow.h"

#include "DocxFixtures.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"

#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Writes the samples in a chain of && that stops at the first failure. Opening the text file comes
// last and is itself the step that creates it, empty; it closes when notes goes out of scope.
bool makeSamples(const QDir& dir)
{
    // The text goes into the XML unescaped, so it must not contain characters such as & or <.
    const auto docx = [&](const QString& name, const QString& text) {
        return DocxFixtures::writeDocx(
            dir.filePath(name),
            DocxFixtures::wrapBody(QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text).toUtf8()));
    };
    QFile notes(dir.filePath(QStringLiteral("reading list.txt")));
    return PdfFixtures::writePdf(dir.filePath(QStringLiteral("Annual report 2022.pdf")), {"Annual report", "Figures"})
           && PdfFixtures::writePdf(dir.filePath(QStringLiteral("Invoice 7.pdf")), {"Invoice 7"})
           && PdfFixtures::writePdf(dir.filePath(QStringLiteral("Invoice 12.pdf")), {"Invoice 12"})
           && PdfFixtures::writePdf(dir.filePath(QStringLiteral("Blank scan.pdf")), {QString()})
           && docx(QStringLiteral("Chapter 2.docx"), QStringLiteral("Chapter two"))
           && docx(QStringLiteral("Chapter 10.docx"), QStringLiteral("Chapter ten"))
           && docx(QStringLiteral("Meeting notes.docx"), QStringLiteral("Notes")) && notes.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    Q_INIT_RESOURCE(resources);
    // started must outlive the event loop, because window refers to the object it points to.
    const auto started = setupMain<MainWindow>(argc, argv, plainsmithSettings());
    MainWindow& window = *started.window;

    // The directory is deleted with this object, so it stays in main's scope while the batch reads
    // the files.
    QTemporaryDir dir;
    if (!makeSamples(QDir(dir.path()))) {
        std::fprintf(stderr, "cannot make the sample files\n");
        return 1;
    }
    QStringList files;
    // entryList returns bare names, so each is joined to the directory again.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        files << dir.filePath(name);
    window.listWidgetFileview->addFiles(files);

    ModalWatcher watcher;
    window.pushButtonStart->click();
    // The worker is fetched after the click. Passing window as context runs the lambda in the
    // window's thread, where widgets may be used, and the locals captured by reference stay alive
    // because exec() runs inside main.
    QObject::connect(window.currentWorker(), &QThread::finished, &window, [&] {
        // After the end-of-run box has gone and the window has repainted.
        QTimer::singleShot(1500, &window, [&] {
            // frameGeometry includes the window manager's frame, and the adjustment adds 8 pixels
            // on each side.
            const QRect frame = window.frameGeometry().adjusted(-8, -8, 8, 8);
            // Window id 0 grabs from the whole screen, which is what brings the frame into the
            // picture.
            const QPixmap shot =
                QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            // This ends exec() below, so the result of the save becomes the exit code.
            QCoreApplication::exit(shot.save(out) ? 0 : 1);
        });
    });
    return started.app->exec();
}
