// docx_dump IN.docx OUT.txt [IN2.docx OUT2.txt ...]: converts each DOCX file
// with the program's reader and writes its text as UTF-8. Prints the reason of
// a failure on standard error; exit status 1 when any file failed. Several
// pairs in one process measure the reader without process start-up.
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCXtoText.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty() || arguments.size() % 2 != 0)
    {
        QTextStream(stderr) << "usage: docx_dump IN.docx OUT.txt [IN.docx OUT.txt ...]\n";
        return 2;
    }
    int status = 0;
    for (int i = 0; i < arguments.size(); i += 2)
    {
        try
        {
            const QString text = convert_docx_to_txt(arguments.at(i));
            QFile out(arguments.at(i + 1));
            if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0)
                throw ConversionError(QStringLiteral("cannot write ") + arguments.at(i + 1));
        }
        catch (const ConversionError& error)
        {
            QTextStream(stderr) << arguments.at(i) << ": " << error.reason() << '\n';
            status = 1;
        }
    }
    return status;
}
