#include "buildinfo.h"
#include "helper_SetupMain.h"
#include "mainwindow.h"

#include <QtGlobal>

int main(int argc, char* argv[])
{
#ifdef Q_OS_MACOS
    // Layer-backed views must be asked for before Qt loads its Cocoa plug-in.
    qputenv("QT_MAC_WANTS_LAYER", "1");
#endif
    // The resources live in a static library: register them before any window exists.
    Q_INIT_RESOURCE(resources);

    AppSettings settings;
    settings.org_name = QStringLiteral("Corvinet");
    settings.org_domain = QStringLiteral("corvinet.org");
    settings.app_name = QStringLiteral("Plainsmith");
    settings.icon_resource = QStringLiteral(":icons/zarazuze_didev.png");
    settings.version = QStringLiteral(PLAINSMITH_VERSION);
    settings.releaseDate = QStringLiteral("June 4");
    settings.releaseYear = QStringLiteral("2022");
    settings.description =
        QStringLiteral("This application converts files (in PDF and DOCX format) into plain text files.");

    const auto started = setupMain<MainWindow>(argc, argv, settings);
    return started.app->exec();
}
