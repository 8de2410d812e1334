// Copied beside the installed executables by the package test: prints where
// the program resolves a resource file, and fails when it is not there.
#include "helpers/helper_GetBaseNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = GetBaseNames().resource_path(QCoreApplication::arguments().value(1));
    QTextStream(stdout) << path << '\n';
    return QFileInfo::exists(path) ? 0 : 1;
}
