// plainsmith-convert: the window's batch on the command line. Runs the same
// WorkThread over the paths given, prints its rows on stdout and the reason of
// each failed file on stderr.

#include "buildinfo.h"
#include "workthread.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

enum ExitCode { AllConverted = 0, SomeFailed = 1, UsageError = 2 };

const char usage[] = "Usage: plainsmith-convert [--quiet] PATH...\n"
                     "Converts each PDF and DOCX file into UTF-8 text in a folder \"txt\" beside it.\n"
                     "Prints one line per path: input name, output name, status (tab-separated).\n"
                     "\n"
                     "  --quiet     no progress line on stderr\n"
                     "  --help      show this help\n"
                     "  --version   show the version\n"
                     "\n"
                     "Exit status: 0 when no file failed, 1 when any file failed, 2 for a usage error.\n";

void print(FILE* stream, const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A one-line counter on stderr, only for a person watching a terminal; it is
// erased before anything else is printed.
class Progress
{
public:
    Progress(bool enabled, int total)
        : enabled(enabled)
        , total(total)
    {}

    void clear() const
    {
        if (enabled)
            print(stderr, "\r\033[K");
    }

    void show(int done, const QString& name) const
    {
        if (enabled)
            print(stderr,
                  "\r" + QByteArray::number(done) + '/' + QByteArray::number(total) + ' ' + QFile::encodeName(name));
    }

private:
    const bool enabled;
    const int total;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    bool quiet = false;
    QStringList paths;
    bool optionsDone = false;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        if (optionsDone || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            paths << argument;
        else if (argument == QLatin1String("--"))
            optionsDone = true;
        else if (argument == QLatin1String("--quiet") || argument == QLatin1String("-q"))
            quiet = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            print(stdout, usage);
            return AllConverted;
        } else if (argument == QLatin1String("--version")) {
            print(stdout, "plainsmith-convert " PLAINSMITH_VERSION "\n");
            return AllConverted;
        } else {
            print(stderr, "plainsmith-convert: unknown option " + argument.toLocal8Bit() + '\n' + usage);
            return UsageError;
        }
    }
    if (paths.isEmpty()) {
        print(stderr, QByteArray("plainsmith-convert: no files given\n") + usage);
        return UsageError;
    }

    const Progress progress(!quiet && isatty(fileno(stderr)), paths.size());
    WorkThread worker(paths);
    QString current;
    int done = 0;
    bool anyFailed = false;

    // Queued: the rows arrive here, on the main thread, in the order sent.
    QObject::connect(&worker, &WorkThread::processed, &app, [&](const QString& path) { current = path; });
    QObject::connect(&worker, &WorkThread::results, &app, [&](const QStringList& row) {
        progress.clear();
        print(stdout, QFile::encodeName(row.join(QLatin1Char('\t'))) + '\n');
        if (row.value(2) == QLatin1String("Failed")) {
            anyFailed = true;
            print(stderr, QFile::encodeName(current) + ": " + worker.failureReason(current).toLocal8Bit() + '\n');
        }
        progress.show(++done, row.value(0));
    });
    QObject::connect(&worker, &QThread::finished, &app, [&] {
        progress.clear();
        QCoreApplication::quit();
    });

    progress.show(0, QString());
    worker.start();
    QCoreApplication::exec();
    return anyFailed ? SomeFailed : AllConverted;
}
