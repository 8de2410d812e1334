/*
 * Feeds a list of paths to a BatchRunner on a thread of its own and turns what the runner reports
 * into signals and into records that can be queried. The runner pulls files through a source
 * callback in run(), while observers set up in the constructor track the files in hand. Two
 * mutexes split the shared state: progressMutex covers filesInHand, outcomesMutex covers reasons
 * and outputs. Neither is held while a signal is emitted. The static writer uses none of this
 * state.
 */
#include "workthread.h"

#include "helpers/helper_ConversionError.h"
#include "helpers/helper_FileIO.h"
#include "helpers/helper_OutputFiles.h"

#include <QDir>
#include <QMutexLocker>

namespace {

const QString noOutput = QStringLiteral("-");

// The readers yield to the window's own thread, which needs little time but
// needs it at once.
constexpr int kWorkerNiceness = 10;

} // namespace

// Sets only the limits and the extraction options; the other fields, the job count among them,
// keep BatchOptions' defaults.
BatchOptions WorkThread::serialOptions(const ConversionLimits& limits, const ExtractOptions& options)
{
    BatchOptions batch;
    batch.limits = limits;
    batch.extract = options;
    return batch;
}

WorkThread::WorkThread(const QStringList& files, QObject* parent)
    : WorkThread(files, ConversionLimits(), ExtractOptions(), parent)
{}

WorkThread::WorkThread(const QStringList& files, const ConversionLimits& limits, const ExtractOptions& options,
                       QObject* parent)
    : WorkThread(files, serialOptions(limits, options), parent)
{}

WorkThread::WorkThread(const QStringList& files, const BatchOptions& options, QObject* parent)
    : QThread(parent)
    , files(files)
    , runner(
          [&options] {
              // The caller's options are const and the runner takes its own during construction,
              // so the changes are made on a copy here.
              BatchOptions inOrder = options;
              inOrder.inOrder = true;
              inOrder.limits.workerNiceness = kWorkerNiceness;
              return inOrder;
          }(),
          BatchRunner::Observer{[this](qint64 file, const QString& path) {
                                    {
                                        const QMutexLocker lock(&progressMutex);
                                        filesInHand[file] = FileProgress{path, {}};
                                    }
                                    // Emitted after the lock's scope ends: a directly connected
                                    // slot may call currentProgress(), which takes the same
                                    // non-recursive mutex and would deadlock.
                                    emit fileBegun(path);
                                },
                                [this](qint64 file, const ExtractionProgress& progress) {
                                    QString path;
                                    {
                                        const QMutexLocker lock(&progressMutex);
                                        const auto inHand = filesInHand.find(file);
                                        // Looked up with find, not operator[], so a report for a
                                        // file no longer in hand is dropped instead of creating an
                                        // entry that nothing would erase.
                                        if (inHand == filesInHand.end())
                                            return;
                                        inHand->second.progress = progress;
                                        path = inHand->second.path;
                                    }
                                    emit fileProgressed(path, progress);
                                },
                                [this](qint64 file) {
                                    const QMutexLocker lock(&progressMutex);
                                    filesInHand.erase(file);
                                }})
{}

WorkThread::~WorkThread()
{
    // run() uses the members, so they must outlive it. Nothing here asks the batch to end: without
    // an earlier mystop() or abort(), this blocks until the whole list is done.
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
    // A bare prefix is not enough: with root "/in", the folder "/input/" also starts with it, but
    // the character at index 3 is "p", not a separator, so it does not count as beneath. A root
    // that itself ends in a separator needs no such check.
    const bool beneathRoot =
        !walk_root.isEmpty() && folder.startsWith(walk_root)
        && (FileIO::isSeparator(walk_root.back())
            || (folder.size() > walk_root.size() && FileIO::isSeparator(folder.at(walk_root.size()))));
    if (beneathRoot) {
        base = walk_root;
        // Root "/in" and folder "/in/a/b/" leave "/a/b/", which becomes "a/b" without its empty
        // ends, so below is "a/b/txt". A file directly in the root leaves nothing, and below stays
        // "txt".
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
    // run() reads this hash without a lock, so it must not change once the thread has started.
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

qint64 WorkThread::workerProcessId() const
{
    const std::vector<qint64> ids = runner.workerProcessIds();
    // With several workers alive no single id would be the right answer, so that case gives 0 just
    // as having none does.
    return ids.size() == 1 ? ids.front() : 0;
}

std::optional<WorkThread::FileProgress> WorkThread::currentProgress() const
{
    const QMutexLocker lock(&progressMutex);
    if (filesInHand.empty())
        return std::nullopt;
    // The map is sorted by list position, so its first entry is the earliest file. It is copied
    // out while the lock is held.
    return filesInHand.begin()->second;
}

void WorkThread::mystop()
{
    runner.stop();
}

void WorkThread::abort()
{
    runner.abort();
}

void WorkThread::run()
{
    int next = 0;
    const BatchRunner::Source source = [this, &next]() -> std::optional<BatchFile> {
        if (next >= files.size())
            return std::nullopt;
        BatchFile file{files.at(next++), QString()};
        // Open Dir's folder is opened once and its subfolders entered
        // without following links; a name rebuilt with U+FFFD may be
        // another file's, so it is never opened.
        file.root = walkRoots.value(file.path);
        file.undecodable = FileIO::undecodableEntries(file.path) > 0;
        return file;
    };
    runner.run(source, [this](const FileReport& report) {
        {
            // Outcomes are stored before the signals go out, so a slot on processed can already
            // ask for failureReason() or outputPath(). The scope frees the mutex first, as those
            // calls lock it too.
            const QMutexLocker lock(&outcomesMutex);
            if (report.status == FileReport::Status::Created)
                outputs.insert(report.input, report.output);
            if (!report.reason.isEmpty())
                reasons.insert(report.input, report.reason);
        }
        emit processed(report.input);
        emit results({FileIO::getFileNameOnly(report.input),
                      report.output.isEmpty() ? noOutput : FileIO::getFileNameOnly(report.output),
                      statusWord(report.status)});
        return true;
    });
}
