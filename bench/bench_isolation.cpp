// The cost of reading documents in a worker process: the same PDFs through
// the in-process engine (convert_pdf_to_txt) and through ConversionWorker, as
// a batch uses it (one worker for all files, its start-up included), OCR off
// in both. Whole passes alternate, best of ROUNDS each. Goal: the worker at
// most 1.05x the in-process engine.
//
// Two figures then split that ratio, since a shared machine's noise hides a
// few percent between whole passes: the worker's start-up (a fresh worker's
// first reply, less a warm worker's, on the smallest file), and the cost of
// each file's hand-off with start-up left out (every file through a warm
// worker and in-process one after the other, best of ROUNDS per file).
//
// Usage: bench_isolation FOLDER [ROUNDS]

#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_PDFtoText.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <vector>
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
        characters += worker.extract(file).text().size();
    return clock.nsecsElapsed() / 1e9;
}

struct PerFile
{
    double worker = std::numeric_limits<double>::max();
    double inProcess = std::numeric_limits<double>::max();
};

double secondsFor(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e9;
}

void convertInProcess(const QString& file, const ExtractOptions& options)
{
    try {
        convert_pdf_to_txt(file, {}, options);
    } catch (const std::exception&) {
    }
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

    std::vector<PerFile> perFile(size_t(files.size()));
    {
        ConversionWorker warm({}, options);
        warm.extract(files.front());
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < files.size(); ++i) {
                PerFile& best = perFile[size_t(i)];
                best.worker = std::min(best.worker, secondsFor([&] { warm.extract(files.at(i)); }));
                best.inProcess = std::min(best.inProcess, secondsFor([&] { convertInProcess(files.at(i), options); }));
            }
        }
    }
    double workerSum = 0;
    double inProcessSum = 0;
    for (const PerFile& best : perFile) {
        workerSum += best.worker;
        inProcessSum += best.inProcess;
    }
    QString smallest = files.front();
    for (const QString& file : files) {
        if (QFileInfo(file).size() < QFileInfo(smallest).size())
            smallest = file;
    }
    double startUp = std::numeric_limits<double>::max();
    double warmReply = std::numeric_limits<double>::max();
    for (int round = 0; round < rounds; ++round) {
        ConversionWorker fresh({}, options);
        startUp = std::min(startUp, secondsFor([&] { fresh.extract(smallest); }));
        warmReply = std::min(warmReply, secondsFor([&] { fresh.extract(smallest); }));
    }
    std::printf("  worker start-up     %8.3f s  (%.1f%% of the in-process pass)\n", startUp - warmReply,
                100.0 * (startUp - warmReply) / bestInProcess);
    std::printf("  hand-off per file   %8.3f ms on average; warm worker / in-process, file by file: %.3fx\n",
                1e3 * (workerSum - inProcessSum) / files.size(), workerSum / inProcessSum);
    return inProcessCharacters == workerCharacters ? 0 : 1;
}
