// The cost of reading documents in a worker process: the same PDFs through
// the in-process engine (convert_pdf_to_txt) and through ConversionWorker, as
// a batch uses it (one worker for all files, its start-up included), OCR off
// in both. Whole passes alternate, best of ROUNDS each. Goal: the worker at
// most 1.05x the in-process engine.
//
// Usage: bench_isolation FOLDER [ROUNDS]

#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_PDFtoText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <limits>

namespace {

double passInProcess(const QStringList& files, const ExtractOptions& options, qint64& characters)
{
    QElapsedTimer clock;
    clock.start();
    characters = 0;
    for (const QString& file : files) {
        try {
            if (const std::optional<QString> text = convert_pdf_to_txt(file, {}, options))
                characters += text->size();
        } catch (const std::exception&) {
            // A failed file costs what it costs on both sides.
        }
    }
    return clock.nsecsElapsed() / 1e9;
}

double passThroughWorker(const QStringList& files, const ExtractOptions& options, qint64& characters)
{
    QElapsedTimer clock;
    clock.start();
    characters = 0;
    ConversionWorker worker({}, options);
    for (const QString& file : files)
        characters += worker.extract(file).text.size();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("Usage: bench_isolation FOLDER [ROUNDS]\n", stderr);
        return 2;
    }
    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_WORKER));
    const QDir folder(arguments.at(1));
    QStringList files;
    for (const QString& name : folder.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    const int rounds = arguments.value(2, QStringLiteral("5")).toInt();

    ExtractOptions options;
    options.ocr = false;
    double bestInProcess = std::numeric_limits<double>::max();
    double bestWorker = std::numeric_limits<double>::max();
    qint64 inProcessCharacters = 0;
    qint64 workerCharacters = 0;
    for (int round = 0; round < rounds; ++round) {
        bestInProcess = std::min(bestInProcess, passInProcess(files, options, inProcessCharacters));
        bestWorker = std::min(bestWorker, passThroughWorker(files, options, workerCharacters));
    }
    std::printf("%lld PDF files, OCR off, best of %d passes\n", static_cast<long long>(files.size()), rounds);
    std::printf("  in-process engine   %8.3f s  %lld characters\n", bestInProcess,
                static_cast<long long>(inProcessCharacters));
    std::printf("  through the worker  %8.3f s  %lld characters\n", bestWorker,
                static_cast<long long>(workerCharacters));
    std::printf("  worker / in-process %8.3fx  (goal <= 1.05x)\n", bestWorker / bestInProcess);
    return inProcessCharacters == workerCharacters ? 0 : 1;
}
