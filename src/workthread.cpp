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
                                      const QString& output_name, const QString& walk_root)
{
    const QString name =
        output_name.isEmpty() ? FileIO::getFileNameOnlyNoExt(source_file) + QStringLiteral(".txt") : output_name;
    // The folder keeps the source's separator, so "/x.pdf" and "x.pdf" both
    // place txt correctly.
    const QString folder = source_file.left(source_file.size() - FileIO::getFileNameOnly(source_file).size());
    const QString target = FileIO::cleanPathKeepingParents(folder + QStringLiteral("txt/") + name);

    const QByteArray bytes = textFileBytes(source_data);

    // The folder the user chose is opened by name; txt and the files in it,
    // and the folders a walk found below the chosen one, may have been
    // prepared (or swapped since) by anyone, so a link there is never
    // followed.
    QString base = folder.isEmpty() ? QStringLiteral(".") : folder;
    QString below = QStringLiteral("txt");
    const bool beneathRoot =
        !walk_root.isEmpty() && folder.startsWith(walk_root)
        && (FileIO::isSeparator(walk_root.back())
            || (folder.size() > walk_root.size() && FileIO::isSeparator(folder.at(walk_root.size()))));
    if (beneathRoot) {
        base = walk_root;
        const QString between = QDir::fromNativeSeparators(folder.mid(walk_root.size()))
                                    .section(QLatin1Char('/'), 0, -1, QString::SectionSkipEmpty);
        if (!between.isEmpty())
            below = between + QStringLiteral("/txt");
    }
    OutputFolder::open(base).subfolders(below).writeFile(name, bytes);
    return target;
}

void WorkThread::setWalkRoots(const QHash<QString, QString>& rootOfFile)
{
    walkRoots = rootOfFile;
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
        // A name rebuilt with U+FFFD may be another file's: never opened.
        const bool undecodable = FileIO::undecodableEntries(path) > 0;
        const bool convertible = DocumentFormats::accepts(path) && !undecodable;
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
                    output = save_text_to_file(path, extraction.text, outputName, walkRoots.value(path));
                else
                    reason = extraction.reason;
            } else if (undecodable) {
                reason = QStringLiteral("file name is not valid UTF-8");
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
