#include "helper_BatchRunner.h"

#include "helper_ConversionError.h"
#include "helper_ConversionWorker.h"
#include "helper_DocumentFormats.h"
#include "helper_Markdown.h"
#include "helper_OutputFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

// In input order, how many finished files, and how many bytes of their
// outputs, may wait behind one that takes long before no file is started.
constexpr int kMaxFinishedWaiting = 512;
constexpr qint64 kMaxFinishedBytes = 64 * 1024 * 1024;

struct Job
{
    qint64 index = 0; // among the files this run converts, in input order
    BatchFile file;
    BatchRunner::OutputPlace place;
    QString outputName; // empty for a file that is not converted
};

// A file whose conversion is over: its report, and, where the output is
// written when the file's turn to be reported comes, the bytes to write.
struct Finished
{
    Job job;
    FileReport report;
    QByteArray bytes;
    bool writePending = false;
};

QString suffixFor(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Json:
        return QStringLiteral(".json");
    case OutputKind::Markdown:
        return QStringLiteral(".md");
    case OutputKind::Text:
        break;
    }
    return QStringLiteral(".txt");
}

// The path as the write reaches it, for the report: ".." is kept, since a
// link before it decides where it leads.
QString joined(const BatchRunner::OutputPlace& place, const QString& name = QString())
{
    QString path = place.base;
    for (const QString& part : {place.subfolders, name}) {
        if (!part.isEmpty())
            path = path.isEmpty() ? part : FileIO::joinPath(path, part);
    }
    return FileIO::cleanPathKeepingParents(path);
}

// A source that has gone is not up to date: its conversion says why it fails.
// A name that two sources shared in an earlier run may hold the other's
// text, so only an output recorded as this source's counts where outputs
// record their source.
bool isUpToDate(const QString& output, const QString& source, const QString& sourceKey)
{
    const QFileInfo target(output);
    const QFileInfo origin(source);
    return origin.exists() && target.isFile() && !target.isSymLink() && target.lastModified() > origin.lastModified()
           && (!OutputFolder::recordsSources() || OutputFolder::recordedSource(output) == sourceKey);
}

// The source as outputs record it: links resolved, so that every spelling of
// the source is one.
QString sourceKey(const Job& job)
{
    return QFileInfo(job.file.path).canonicalFilePath();
}

// Created, or Failed with the writer's reason. Bound for standard output,
// the bytes go to the reporter instead.
void writeOutput(const Job& job, QByteArray bytes, FileReport& report, const BatchOptions& options)
{
    if (options.toStdout) {
        report.status = FileReport::Status::Created;
        report.output = QStringLiteral("-");
        report.bytes = bytes.size();
        report.content = std::move(bytes);
        return;
    }
    try {
        // The folder the user named is opened once; everything below it,
        // found by the walk, is entered without following links, so a
        // folder swapped for a link since cannot send the text elsewhere.
        OutputFolder::open(job.place.base.isEmpty() ? QStringLiteral(".") : job.place.base)
            .subfolders(job.place.subfolders)
            .writeFile(job.outputName, bytes, sourceKey(job));
        report.status = FileReport::Status::Created;
        report.output = QDir::toNativeSeparators(joined(job.place, job.outputName));
        report.bytes = bytes.size();
    } catch (const ConversionError& error) {
        report.reason = error.reason();
    } catch (const std::bad_alloc&) {
        report.reason = QStringLiteral("out of memory");
    }
    if (report.status == FileReport::Status::Failed && report.reason.isEmpty())
        report.reason = QStringLiteral("unexpected error");
}

// Nothing when the worker was aborted on the file.
std::optional<Finished> convertFile(const Job& job, ConversionWorker& worker, const BatchOptions& options,
                                    const ProgressCallback& progress)
{
    QElapsedTimer timer;
    timer.start();
    Finished done{job, {}, {}, false};
    FileReport& report = done.report;
    report.input =
        !options.stdinCopy.isEmpty() && job.file.path == options.stdinCopy ? QStringLiteral("-") : job.file.path;
    if (job.file.undecodable) {
        report.reason = QStringLiteral("file name is not valid UTF-8");
        return done;
    }
    if (job.outputName.isEmpty()) {
        // An empty entry (a dropped web link) names no file to look for.
        const QFileInfo given(job.file.path);
        if (!job.file.path.isEmpty() && !given.exists() && !given.isSymLink()) {
            report.reason = QStringLiteral("not found");
            return done;
        }
        report.status = FileReport::Status::Skipped;
        report.reason = DocumentFormats::notConvertedReason();
        return done;
    }
    const QString output = joined(job.place, job.outputName);
    if (options.skipExisting && !options.toStdout && isUpToDate(output, job.file.path, sourceKey(job))) {
        report.status = FileReport::Status::Skipped;
        report.reason = QStringLiteral("up to date");
        report.output = QDir::toNativeSeparators(output);
        return done;
    }

    // A text too large for this process's memory costs its own row only.
    try {
        Extraction extracted = worker.extract(job.file.path, progress);
        if (extracted.outcome == Extraction::Outcome::Aborted)
            return std::nullopt;
        report.pages = extracted.pages;
        report.reason = extracted.reason;
        report.ocrPages = std::move(extracted.ocrPages);
        if (extracted.outcome == Extraction::Outcome::Text) {
            done.bytes = options.to == OutputKind::Json       ? documentJson(extracted.document, report.input) + '\n'
                         : options.to == OutputKind::Markdown ? textFileBytes(documentMarkdown(extracted.document))
                                                              : textFileBytes(extracted.text());
            extracted.document = Document();
            done.writePending = true;
        }
    } catch (const ConversionError& error) {
        report.reason = error.reason();
    } catch (const std::bad_alloc&) {
        done.bytes.clear();
        done.writePending = false;
        report.reason = QStringLiteral("out of memory");
    }
    if (done.writePending && !options.inOrder) {
        writeOutput(job, std::move(done.bytes), report, options);
        done.bytes.clear();
        done.writePending = false;
    }
    if (!done.writePending && report.status == FileReport::Status::Failed && report.reason.isEmpty())
        report.reason = QStringLiteral("unexpected error");
    report.seconds = double(timer.nsecsElapsed()) / 1e9;
    return done;
}

} // namespace

// What the dispatching thread, the converting threads, the reporting thread
// and stop() or abort() share, under one lock.
struct BatchRunner::State
{
    std::mutex mutex;
    std::condition_variable jobReady;    // workers wait for a job or the end
    std::condition_variable slotFree;    // the dispatcher waits for room
    std::condition_variable reportReady; // the reporter waits for a report or the end
    std::deque<Job> jobs;
    std::map<qint64, Finished> finished; // by Job::index
    qint64 finishedBytes = 0;            // the outputs they hold, still to be written
    std::vector<ConversionWorker*> workers;
    int inFlight = 0; // dispatched and not yet reported
    int workersLeft = 0;
    bool inputsDone = false;
    bool stop = false;
    bool aborted = false;

    // Under the lock: no file is started any more.
    void endDispatch()
    {
        stop = true;
        jobs.clear();
        jobReady.notify_all();
        slotFree.notify_all();
        reportReady.notify_all();
    }
};

namespace {

// Outputs on standard output come in input order.
BatchOptions withOrder(BatchOptions options)
{
    options.inOrder = options.inOrder || options.toStdout;
    return options;
}

} // namespace

BatchRunner::BatchRunner(const BatchOptions& options, Observer observer)
    : m_options(withOrder(options))
    , m_observer(std::move(observer))
    , m_state(std::make_unique<State>())
{}

BatchRunner::~BatchRunner() = default;

int BatchRunner::defaultJobs()
{
#ifdef Q_OS_LINUX
    // The processors this process may run on (taskset, cgroups), not all the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return qMax(1, QThread::idealThreadCount());
}

void BatchRunner::stop()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->endDispatch();
}

void BatchRunner::abort()
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->aborted = true;
    m_state->endDispatch();
    for (ConversionWorker* worker : m_state->workers)
        worker->abort();
}

std::vector<qint64> BatchRunner::workerProcessIds() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    std::vector<qint64> ids;
    for (const ConversionWorker* worker : m_state->workers)
        if (const qint64 id = worker->processId())
            ids.push_back(id);
    return ids;
}

BatchRunner::OutputPlace BatchRunner::outputPlace(const BatchFile& file) const
{
    QString below; // the file's folder below the folder argument it was found in
    if (!file.root.isEmpty()) {
        below = QDir::fromNativeSeparators(FileIO::getBasePath(file.path.mid(file.root.size())));
        while (below.startsWith(QLatin1Char('/')))
            below.remove(0, 1);
    }
    if (m_options.outputDir.isEmpty()) {
        if (file.root.isEmpty())
            return {FileIO::getBasePath(file.path), QStringLiteral("txt")};
        return {file.root, below.isEmpty() ? QStringLiteral("txt") : below + QStringLiteral("/txt")};
    }

    QString folder;
    if (file.root.isEmpty()) {
        // A file given by itself keeps its whole absolute folder below the output folder.
        folder = QDir::cleanPath(QFileInfo(file.path).absolutePath());
        folder.remove(QLatin1Char(':'));
    } else {
        folder = below;
    }
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return {m_options.outputDir, folder};
}

QString BatchRunner::run(BatchInputs& inputs, const Reporter& report)
{
    return run([&inputs] { return inputs.next(); }, report);
}

QString BatchRunner::run(const Source& next, const Reporter& report)
{
    State& shared = *m_state;
    QString inputError;
    // Enough waiting work that no thread idles while the next path is read,
    // little enough that memory does not grow with the input. In input order
    // a file that finishes early holds its place (and its text) until those
    // before it are done; the other threads go on while one file takes long,
    // until what waits reaches a bound in files or in bytes. One worker takes
    // the next file only once the one before is reported, as one thread would.
    const int jobs = m_options.jobs;
    const auto hasRoom = [&shared, jobs, this] {
        if (!m_options.inOrder)
            return shared.inFlight < 2 * jobs;
        if (jobs == 1)
            return shared.inFlight < 1;
        const int waiting = int(shared.finished.size());
        return shared.inFlight - waiting < 2 * jobs && waiting < kMaxFinishedWaiting
               && shared.finishedBytes < kMaxFinishedBytes;
    };

    std::vector<std::thread> threads;
    shared.workersLeft = jobs;
    for (int i = 0; i < jobs; ++i) {
        threads.emplace_back([&shared, this] {
            // One worker process per thread, started with its first file.
            ConversionWorker worker(m_options.limits, m_options.extract);
            std::unique_lock<std::mutex> lock(shared.mutex);
            shared.workers.push_back(&worker);
            for (;;) {
                shared.jobReady.wait(lock, [&] { return shared.stop || !shared.jobs.empty() || shared.inputsDone; });
                if (shared.stop || shared.jobs.empty())
                    break;
                const Job job = std::move(shared.jobs.front());
                shared.jobs.pop_front();
                lock.unlock();
                if (m_observer.begun)
                    m_observer.begun(job.index, job.file.path);
                ProgressCallback progress;
                if (m_observer.progress)
                    progress = [&](const ExtractionProgress& report) { m_observer.progress(job.index, report); };
                std::optional<Finished> done = convertFile(job, worker, m_options, progress);
                if (m_observer.ended)
                    m_observer.ended(job.index);
                lock.lock();
                if (done) {
                    shared.finishedBytes += done->bytes.size();
                    shared.finished.emplace(job.index, std::move(*done));
                    shared.reportReady.notify_one();
                    // A finished file waiting for its turn leaves room for the next.
                    shared.slotFree.notify_one();
                }
            }
            shared.workers.erase(std::find(shared.workers.begin(), shared.workers.end(), &worker));
            --shared.workersLeft;
            shared.reportReady.notify_one();
        });
    }

    threads.emplace_back([&shared, &next, &inputError, &hasRoom, this] {
        OutputNames names;
        qint64 dispatched = 0;
        try {
            for (qint64 index = 0;; ++index) {
                std::optional<BatchFile> file = next();
                if (!file)
                    break;
                // Every file claims its name, including those of other shards,
                // so that each shard names its outputs as one run over all would.
                Job job{0, std::move(*file), {}, {}};
                if (DocumentFormats::accepts(job.file.path) && !job.file.undecodable) {
                    job.place = outputPlace(job.file);
                    job.outputName = names.claim(joined(job.place), job.file.path, suffixFor(m_options.to));
                }
                if (index % m_options.shards != m_options.shard - 1)
                    continue;

                std::unique_lock<std::mutex> lock(shared.mutex);
                shared.slotFree.wait(lock, [&] { return shared.stop || hasRoom(); });
                if (shared.stop)
                    break;
                job.index = dispatched++;
                shared.jobs.push_back(std::move(job));
                ++shared.inFlight;
                shared.jobReady.notify_one();
            }
        } catch (const ConversionError& error) {
            inputError = error.reason();
        } catch (const std::exception& error) {
            inputError = QString::fromLocal8Bit(error.what());
        }
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.inputsDone = true;
        shared.jobReady.notify_all();
    });

    std::unique_lock<std::mutex> lock(shared.mutex);
    qint64 nextIndex = 0;
    // In input order a report waits for the one before it, unless the workers
    // are gone: then the rest are the files in hand at a stop, in order.
    const auto ready = [&] {
        return !shared.finished.empty()
               && (!m_options.inOrder || shared.finished.begin()->first == nextIndex || shared.workersLeft == 0);
    };
    for (;;) {
        shared.reportReady.wait(lock, [&] { return shared.aborted || ready() || shared.workersLeft == 0; });
        if (shared.aborted || !ready())
            break;
        const auto first = shared.finished.begin();
        nextIndex = first->first + 1;
        Finished done = std::move(first->second);
        shared.finished.erase(first);
        shared.finishedBytes -= done.bytes.size();
        lock.unlock();
        if (done.writePending) {
            writeOutput(done.job, std::move(done.bytes), done.report, m_options);
            done.bytes.clear();
        }
        const bool goOn = report(done.report);
        lock.lock();
        --shared.inFlight;
        shared.slotFree.notify_one();
        if (!goOn) {
            shared.endDispatch();
            break;
        }
    }
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    return inputError;
}
