// Regenerates the user guide's PDF from its Markdown source.
// Usage: make_help SOURCE.md OUTPUT.pdf

#include "helpdocument.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: make_help SOURCE.md OUTPUT.pdf\n";
        return 2;
    }
    QString error;
    if (!writeHelpPdf(args.at(1), args.at(2), error)) {
        err << "make_help: " << error << '\n';
        return 1;
    }
    return 0;
}
