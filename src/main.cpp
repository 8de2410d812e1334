#include "appsettings.h"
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

    const auto started = setupMain<MainWindow>(argc, argv, plainsmithSettings());
    return started.app->exec();
}
