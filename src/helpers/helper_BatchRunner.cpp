#include "helper_BatchRunner.h"

#include "helper_ConversionError.h"
#include "helper_ConversionWorker.h"
#include "helper_DocumentFormats.h"
#include "helper_OutputFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Job
{
    BatchFile file;
    BatchRunner::OutputPlace place;
    QString outputName; // empty for a file that is not converted
};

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

void convertInto(FileReport& report, const Job& job, ConversionWorker& worker, const BatchOptions& options)
{
    if (job.file.undecodable) {
        report.reason = QStringLiteral("name is not valid UTF-8");
        return;
    }
    if (job.outputName.isEmpty()) {
        const QFileInfo given(job.file.path);
        if (!given.exists() && !given.isSymLink()) {
            report.reason = QStringLiteral("not found");
            return;
        }
        report.status = FileReport::Status::Skipped;
        report.reason = DocumentFormats::notConvertedReason();
        return;
    }
    const QString output = joined(job.place, job.outputName);
    // Links resolved, so that every spelling of the source is one.
    const QString sourceKey = QFileInfo(job.file.path).canonicalFilePath();
    if (options.skipExisting && isUpToDate(output, job.file.path, sourceKey)) {
        report.status = FileReport::Status::Skipped;
        report.reason = QStringLiteral("up to date");
        report.output = output;
        return;
    }

    Extraction extracted = worker.extract(job.file.path);
    report.pages = extracted.pages;
    report.reason = extracted.reason;
    if (extracted.outcome != Extraction::Outcome::Text)
        return;
    try {
        const QByteArray bytes = textFileBytes(extracted.text);
        extracted.text.clear();
        // The folder the user named is opened once; everything below it,
        // found by the walk, is entered without following links, so a
        // folder swapped for a link since cannot send the text elsewhere.
        OutputFolder::open(job.place.base.isEmpty() ? QStringLiteral(".") : job.place.base)
            .subfolders(job.place.subfolders)
            .writeFile(job.outputName, bytes, sourceKey);
        report.status = FileReport::Status::Created;
        report.output = output;
        report.bytes = bytes.size();
    } catch (const ConversionError& error) {
        report.reason = error.reason();
    }
}

FileReport convertFile(const Job& job, ConversionWorker& worker, const BatchOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    FileReport report;
    report.input = job.file.path;
    // A text too large for this process's memory costs its own row only.
    try {
        convertInto(report, job, worker, options);
    } catch (const std::bad_alloc&) {
        report.status = FileReport::Status::Failed;
        report.output.clear();
        report.bytes = 0;
        report.reason = QStringLiteral("out of memory");
    }
    if (report.status == FileReport::Status::Failed && report.reason.isEmpty())
        report.reason = QStringLiteral("unexpected error");
    report.seconds = double(timer.nsecsElapsed()) / 1e9;
    return report;
}

// What the dispatching thread, the converting threads and the reporting
// thread share, under one lock.
struct Shared
{
    std::mutex mutex;
    std::condition_variable jobReady;    // workers wait for a job or the end
    std::condition_variable slotFree;    // the dispatcher waits for room
    std::condition_variable reportReady; // the reporter waits for a report or the end
    std::deque<Job> jobs;
    std::deque<FileReport> reports;
    int inFlight = 0; // dispatched and not yet reported
    int workersLeft = 0;
    bool inputsDone = false;
    bool stop = false;
};

} // namespace

BatchRunner::BatchRunner(const BatchOptions& options)
    : m_options(options)
{}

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
    Shared shared;
    QString inputError;
    // Enough waiting work that no thread idles while the next path is read,
    // little enough that memory does not grow with the input.
    const int capacity = 2 * m_options.jobs;

    std::vector<std::thread> threads;
    shared.workersLeft = m_options.jobs;
    for (int i = 0; i < m_options.jobs; ++i) {
        threads.emplace_back([&shared, this] {
            // One worker process per thread, started with its first file.
            ConversionWorker worker(m_options.limits, m_options.extract);
            std::unique_lock<std::mutex> lock(shared.mutex);
            for (;;) {
                shared.jobReady.wait(lock, [&] { return shared.stop || !shared.jobs.empty() || shared.inputsDone; });
                if (shared.stop || shared.jobs.empty())
                    break;
                const Job job = std::move(shared.jobs.front());
                shared.jobs.pop_front();
                lock.unlock();
                FileReport done = convertFile(job, worker, m_options);
                lock.lock();
                shared.reports.push_back(std::move(done));
                shared.reportReady.notify_one();
            }
            --shared.workersLeft;
            shared.reportReady.notify_one();
        });
    }

    threads.emplace_back([&shared, &inputs, &inputError, capacity, this] {
        OutputNames names;
        try {
            for (qint64 index = 0;; ++index) {
                std::optional<BatchFile> file = inputs.next();
                if (!file)
                    break;
                // Every file claims its name, including those of other shards,
                // so that each shard names its outputs as one run over all would.
                Job job{std::move(*file), {}, {}};
                if (DocumentFormats::accepts(job.file.path) && !job.file.undecodable) {
                    job.place = outputPlace(job.file);
                    job.outputName = names.claim(joined(job.place), job.file.path);
                }
                if (index % m_options.shards != m_options.shard - 1)
                    continue;

                std::unique_lock<std::mutex> lock(shared.mutex);
                shared.slotFree.wait(lock, [&] { return shared.stop || shared.inFlight < capacity; });
                if (shared.stop)
                    break;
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
    for (;;) {
        shared.reportReady.wait(lock, [&] { return !shared.reports.empty() || shared.workersLeft == 0; });
        if (shared.reports.empty())
            break;
        const FileReport done = std::move(shared.reports.front());
        shared.reports.pop_front();
        lock.unlock();
        const bool goOn = report(done);
        lock.lock();
        --shared.inFlight;
        shared.slotFree.notify_one();
        if (!goOn) {
            shared.stop = true;
            shared.jobs.clear();
            shared.jobReady.notify_all();
            shared.slotFree.notify_all();
            break;
        }
    }
    lock.unlock();
    for (std::thread& thread : threads)
        thread.join();
    return inputError;
}
