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

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Job
{
    BatchFile file;
    BatchRunner::OutputPlace place;
    QString outputName; // empty for a file that is not converted
    qint64 order = 0;   // among the files of this run, from 0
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

QString joined(const BatchRunner::OutputPlace& place, const QString& name = QString())
{
    const QString base = place.base.isEmpty() ? QStringLiteral(".") : place.base;
    return QDir::cleanPath(base + QLatin1Char('/') + place.subfolders + QLatin1Char('/') + name);
}

// A source that has gone is not up to date: its conversion says why it fails.
bool isUpToDate(const QString& output, const QString& source)
{
    const QFileInfo target(output);
    const QFileInfo origin(source);
    return origin.exists() && target.isFile() && !target.isSymLink() && target.lastModified() > origin.lastModified();
}

FileReport convertFile(const Job& job, ConversionWorker& worker, const BatchOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    FileReport report;
    report.input =
        !options.stdinCopy.isEmpty() && job.file.path == options.stdinCopy ? QStringLiteral("-") : job.file.path;
    if (job.outputName.isEmpty()) {
        report.status = FileReport::Status::Skipped;
        report.reason = DocumentFormats::notConvertedReason();
        return report;
    }
    const QString output = QDir::toNativeSeparators(joined(job.place, job.outputName));
    if (options.skipExisting && !options.toStdout && isUpToDate(output, job.file.path)) {
        report.status = FileReport::Status::Skipped;
        report.reason = QStringLiteral("up to date");
        report.output = output;
        return report;
    }

    Extraction extracted = worker.extract(job.file.path);
    report.pages = extracted.pages;
    report.reason = extracted.reason;
    if (extracted.outcome == Extraction::Outcome::Text) {
        try {
            const QByteArray bytes =
                options.to == OutputKind::Json       ? documentJson(extracted.document, report.input) + '\n'
                : options.to == OutputKind::Markdown ? textFileBytes(documentMarkdown(extracted.document))
                                                     : textFileBytes(extracted.text());
            extracted.document = Document();
            if (options.toStdout) {
                report.content = bytes;
                report.output = QStringLiteral("-");
            } else {
                OutputFolder::open(job.place.base.isEmpty() ? QStringLiteral(".") : job.place.base)
                    .subfolders(job.place.subfolders)
                    .writeFile(job.outputName, bytes);
                report.output = output;
            }
            report.status = FileReport::Status::Created;
            report.bytes = bytes.size();
        } catch (const ConversionError& error) {
            report.reason = error.reason();
        } catch (const std::bad_alloc&) {
            report.reason = QStringLiteral("out of memory");
        }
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
    std::deque<std::pair<qint64, FileReport>> reports; // by the job's order
    int inFlight = 0;                                  // dispatched and not yet reported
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
    if (m_options.outputDir.isEmpty())
        return {FileIO::getBasePath(file.path), QStringLiteral("txt")};

    QString folder;
    if (file.root.isEmpty()) {
        // A file given by itself keeps its whole absolute folder below the output folder.
        folder = QDir::cleanPath(QFileInfo(file.path).absolutePath());
        folder.remove(QLatin1Char(':'));
    } else {
        folder = QDir::fromNativeSeparators(FileIO::getBasePath(file.path.mid(file.root.size())));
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
                shared.reports.emplace_back(job.order, std::move(done));
                shared.reportReady.notify_one();
            }
            --shared.workersLeft;
            shared.reportReady.notify_one();
        });
    }

    threads.emplace_back([&shared, &inputs, &inputError, capacity, this] {
        OutputNames names;
        qint64 order = 0;
        try {
            for (qint64 index = 0;; ++index) {
                std::optional<BatchFile> file = inputs.next();
                if (!file)
                    break;
                // Every file claims its name, including those of other shards,
                // so that each shard names its outputs as one run over all would.
                Job job{std::move(*file), {}, {}};
                if (DocumentFormats::accepts(job.file.path)) {
                    job.place = outputPlace(job.file);
                    job.outputName = names.claim(joined(job.place), job.file.path, suffixFor(m_options.to));
                }
                if (index % m_options.shards != m_options.shard - 1)
                    continue;
                job.order = order++;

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

    // Outputs on standard output keep the input order: reports that finish
    // early wait here for the ones before them (no more than the files in
    // flight).
    std::map<qint64, FileReport> early;
    qint64 nextOrder = 0;
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        FileReport done;
        const auto head = early.find(nextOrder);
        if (head != early.end()) {
            done = std::move(head->second);
            early.erase(head);
            ++nextOrder;
        } else {
            shared.reportReady.wait(lock, [&] { return !shared.reports.empty() || shared.workersLeft == 0; });
            if (shared.reports.empty())
                break;
            std::pair<qint64, FileReport> finished = std::move(shared.reports.front());
            shared.reports.pop_front();
            if (m_options.toStdout) {
                early.emplace(finished.first, std::move(finished.second));
                continue;
            }
            done = std::move(finished.second);
        }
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
