#include "workthread.h"

#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_FileIO.h"

#include <QDir>
#include <QMutexLocker>

#include <new>

namespace {

const QString created = QStringLiteral("Created");
const QString failed = QStringLiteral("Failed");
const QString skipped = QStringLiteral("Skipped");
const QString noOutput = QStringLiteral("-");

} // namespace

WorkThread::WorkThread(const QStringList& files, QObject* parent)
    : WorkThread(files, ConversionLimits(), ExtractOptions(), parent)
{}

WorkThread::WorkThread(const QStringList& files, const ConversionLimits& limits, const ExtractOptions& options,
                       QObject* parent)
    : QThread(parent)
    , files(files)
    , worker(limits, options)
{}

WorkThread::~WorkThread()
{
    wait();
}

QString WorkThread::save_text_to_file(const QString& source_file, const QString& source_data,
                                      const QString& output_name)
{
    const QString name =
        output_name.isEmpty() ? FileIO::getFileNameOnlyNoExt(source_file) + QStringLiteral(".txt") : output_name;
    // The folder keeps the source's separator, so "/x.pdf" and "x.pdf" both
    // place txt correctly.
    const QString folder = source_file.left(source_file.size() - FileIO::getFileNameOnly(source_file).size());
    const QString target = QDir::toNativeSeparators(QDir::cleanPath(folder + QStringLiteral("txt/") + name));

    const QByteArray bytes = textFileBytes(source_data);

    // The source's folder is the one the user chose; txt and the files in it
    // may have been prepared by anyone, so a link there is never followed.
    OutputFolder::open(folder.isEmpty() ? QStringLiteral(".") : folder)
        .subfolder(QStringLiteral("txt"))
        .writeFile(name, bytes);
    return target;
}

QString WorkThread::failureReason(const QString& path) const
{
    const QMutexLocker lock(&outcomesMutex);
    return reasons.value(path);
}

QString WorkThread::outputPath(const QString& path) const
{
    const QMutexLocker lock(&outcomesMutex);
    return outputs.value(path);
}

std::optional<WorkThread::FileProgress> WorkThread::currentProgress() const
{
    const QMutexLocker lock(&progressMutex);
    return fileInHand;
}

void WorkThread::setFileInHand(std::optional<FileProgress> file)
{
    const QMutexLocker lock(&progressMutex);
    fileInHand = std::move(file);
}

void WorkThread::reportProgress(const ExtractionProgress& progress)
{
    const QMutexLocker lock(&progressMutex);
    if (fileInHand)
        fileInHand->progress = progress;
}

void WorkThread::mystop()
{
    stopRequested = true;
    stillRunning = 0;
}

void WorkThread::abort()
{
    mystop();
    worker.abort();
}

void WorkThread::run()
{
    stillRunning = 1;
    // A stop asked for before the thread got here must not be lost.
    if (stopRequested)
        stillRunning = 0;

    const ProgressCallback progress = [this](const ExtractionProgress& report) { reportProgress(report); };
    for (const QString& path : files) {
        if (stillRunning == 0)
            break;
        setFileInHand(FileProgress{path, {}});

        QString output;
        QString reason;
        bool skip = false;
        const bool convertible = DocumentFormats::accepts(path);
        // Claimed before converting, in list order: an input keeps its name
        // whether or not the inputs before it succeed.
        const QString outputName = convertible ? outputNames.claim(FileIO::getBasePath(path), path) : QString();
        try {
            if (convertible) {
                const Extraction extraction = worker.extract(path, progress);
                if (extraction.outcome == Extraction::Outcome::Aborted) {
                    setFileInHand(std::nullopt);
                    break;
                }
                if (extraction.outcome == Extraction::Outcome::Text)
                    output = save_text_to_file(path, extraction.text(), outputName);
                else
                    reason = extraction.reason;
            } else {
                skip = true;
                reason = DocumentFormats::notConvertedReason();
            }
        } catch (const ConversionError& error) {
            reason = error.reason();
        } catch (const std::bad_alloc&) {
            reason = QStringLiteral("out of memory");
        } catch (const std::exception& error) {
            reason = QString::fromLocal8Bit(error.what());
        } catch (...) {
            reason = QStringLiteral("unexpected error");
        }

        setFileInHand(std::nullopt);

        const QString status = skip ? skipped : output.isEmpty() ? failed : created;
        {
            const QMutexLocker lock(&outcomesMutex);
            if (status == created)
                outputs.insert(path, output);
            else
                reasons.insert(path, reason.isEmpty() ? QStringLiteral("unexpected error") : reason);
        }

        emit processed(path);
        emit results(
            {FileIO::getFileNameOnly(path), output.isEmpty() ? noOutput : FileIO::getFileNameOnly(output), status});
    }
}
