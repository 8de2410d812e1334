#include "helper_ConversionWorker.h"

#include "helper_BatchReport.h"
#include "helper_FileIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#endif

namespace {

using WorkerProtocol::Type;

// How often a waiting extract() looks at abort() and at the clock.
constexpr int pollMs = 100;
// The worker's own start-up (loading its libraries) happens before it reads.
constexpr int startTimeoutMs = 30000;
// A worker asked to end by closing its input gets this long before it is killed.
constexpr int endTimeoutMs = 1000;
// A worker is replaced after this many files or pages, so that whatever the
// libraries keep from each document (MuPDF keeps the pages of long documents)
// cannot add up over a long batch. Pages are what MuPDF keeps; over 1,000
// files a worker's memory stayed flat. A fresh worker costs tens of
// milliseconds before it reads as fast as a warm one, a quarter of the time
// of 100 small DOCX files, so files alone rarely decide.
constexpr int filesPerWorker = 1000;
constexpr qint64 pagesPerWorker = 50000;
// What a worker may print on its standard error for one file; a worker that
// floods it is cut off, not the user's terminal or log.
constexpr qint64 messageBytesPerFile = 64 * 1024;

const QString noTextReason = QStringLiteral("no text found (scanned pages?)");
// What a file's report takes of the notes its worker sends.
constexpr int maxNotes = 8;
constexpr int maxNoteBytes = 1000;

QString& executableOverride()
{
    static QString path;
    return path;
}

// What every worker of the process shares about confinement.
struct ConfinementPolicy
{
    std::mutex mutex;
    std::function<void(const QString&)> warn;
    bool warned = false;
    std::atomic<bool> allowUnconfined{false};
    std::atomic<bool> refused{false}; // a worker was unconfined: no other is started
    QString refusal;
};

ConfinementPolicy& confinementPolicy()
{
    static ConfinementPolicy policy;
    return policy;
}

void warnOnce(const QString& missing)
{
    ConfinementPolicy& policy = confinementPolicy();
    std::function<void(const QString&)> warn;
    {
        const std::lock_guard<std::mutex> lock(policy.mutex);
        if (policy.warned || !policy.warn)
            return;
        policy.warned = true;
        warn = policy.warn;
    }
    warn(missing);
}

// A FIFO or a device would block the worker's open() for ever, a folder has
// nothing to read: all are refused without opening them. A path that cannot
// be examined goes to the worker, which says why it cannot be read.
bool isIrregularFile(const QString& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
#else
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
#endif
}

#ifndef Q_OS_WIN
QString signalName(int number)
{
    struct Name
    {
        int number;
        const char* name;
    };
    static const Name names[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},  {SIGFPE, "SIGFPE"},
                                 {SIGABRT, "SIGABRT"}, {SIGKILL, "SIGKILL"}, {SIGSYS, "SIGSYS"},  {SIGTRAP, "SIGTRAP"},
                                 {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGPIPE, "SIGPIPE"}};
    for (const Name& name : names) {
        if (name.number == number)
            return QLatin1String(name.name);
    }
    return QStringLiteral("signal %1").arg(number);
}
#endif

QString workerOfProgram()
{
    QString folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_LINUX
    else
        folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
#endif
#ifdef Q_OS_WIN
    return folder + QStringLiteral("/plainsmith-worker.exe");
#else
    const QString beside = folder + QStringLiteral("/plainsmith-worker");
#ifdef PLAINSMITH_WORKER_FROM_PROGRAM
    // Installed, the worker is no command for people and stays off the PATH,
    // among the system's helper programs at a fixed place relative to ours;
    // in the build tree it sits beside the program.
    const QString installed =
        QDir::cleanPath(folder + QStringLiteral("/" PLAINSMITH_WORKER_FROM_PROGRAM "/plainsmith-worker"));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
#endif
    return beside;
#endif
}

// A young worker's heap grows page by page, and each first touch of a page
// costs a fault: huge pages for the heap made a worker's pass over the speed
// corpus 15 % faster, with 40 % fewer faults. Keeping blocks under 32 MiB in
// the heap, and up to 64 MiB of it between documents, spares the unmapping
// (and its TLB flushes) that gave memory back only to ask for it again:
// another 4 %. glibc reads these when the process starts; one that does not
// know a setting ignores it.
QProcessEnvironment workerEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_LINUX
    const QString name = QStringLiteral("GLIBC_TUNABLES");
    const QString heap = QStringLiteral(
        "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=67108864");
    const QString given = environment.value(name);
    environment.insert(name, given.isEmpty() ? heap : given + QLatin1Char(':') + heap);
#endif
    return environment;
}

// Why a worker that ended by itself in the middle of a file did so.
QString stoppedReason(const QProcess& process)
{
    if (process.exitStatus() == QProcess::CrashExit) {
#ifdef Q_OS_WIN
        return QStringLiteral("the converter crashed on this file (code 0x%1)")
            .arg(quint32(process.exitCode()), 8, 16, QLatin1Char('0'));
#else
        // Qt reports the signal that ended the process as its exit code.
        return QStringLiteral("the converter crashed on this file (%1)").arg(signalName(process.exitCode()));
#endif
    }
    return QStringLiteral("the converter stopped on this file (exit code %1)").arg(process.exitCode());
}

Extraction outcome(Extraction::Outcome kind, const QString& reason = QString())
{
    Extraction extraction;
    extraction.outcome = kind;
    extraction.reason = reason;
    return extraction;
}

} // namespace

void ConversionWorker::ProcessEnder::operator()(QProcess* process) const
{
    // A worker between files ends when its input closes; one in the middle of
    // a file (or deaf) is killed.
    if (process->state() != QProcess::NotRunning) {
        process->closeWriteChannel();
        if (!process->waitForFinished(endTimeoutMs)) {
            process->kill();
            process->waitForFinished(-1);
        }
    }
    delete process;
}

ConversionWorker::ConversionWorker(const ConversionLimits& limits, const ExtractOptions& options)
    : limits(limits)
    , options(options)
{}

ConversionWorker::~ConversionWorker() = default;

QString ConversionWorker::executable()
{
    if (!executableOverride().isEmpty())
        return executableOverride();
    // Found once, by whichever batch thread asks first: Qt fills its cache
    // of the program's path without a lock, and the command line's first
    // jobs asking at the same moment raced on it (one copy leaked).
    static const QString found = workerOfProgram();
    return found;
}

void ConversionWorker::setExecutable(const QString& path)
{
    executableOverride() = path;
}

void ConversionWorker::setConfinementWarning(const std::function<void(const QString&)>& warn)
{
    ConfinementPolicy& policy = confinementPolicy();
    const std::lock_guard<std::mutex> lock(policy.mutex);
    policy.warn = warn;
    policy.warned = false;
}

void ConversionWorker::setAllowUnconfined(bool allow)
{
    ConfinementPolicy& policy = confinementPolicy();
    policy.allowUnconfined = allow;
    if (allow)
        policy.refused = false;
}

void ConversionWorker::abort()
{
    abortRequested = true;
}

qint64 ConversionWorker::processId() const
{
    return pid;
}

bool ConversionWorker::ensureStarted(QString& reason)
{
    // A worker that died between files still reads as running until asked:
    // a request sent to it would be lost.
    if (process && process->state() == QProcess::Running && !process->waitForFinished(0)
        && filesConverted < filesPerWorker && pagesConverted < pagesPerWorker) {
        ++filesConverted;
        return true;
    }
    // One that died between files is replaced without a word.
    process.reset();
    pid = 0;
    filesConverted = 1;
    pagesConverted = 0;
    ConfinementPolicy& policy = confinementPolicy();
    if (policy.refused && !policy.allowUnconfined) {
        const std::lock_guard<std::mutex> lock(policy.mutex);
        reason = policy.refusal;
        return false;
    }

    ProcessPtr started(new QProcess);
    // What the worker's libraries print comes through a pipe of its own and
    // is passed on, escaped, to the program's standard error: the worker
    // never holds the user's terminal or log file itself.
    started->setProcessChannelMode(QProcess::SeparateChannels);
    started->setProcessEnvironment(workerEnvironment());
    started->start(executable(), {QString::number(limits.memoryBytes)});
    if (!started->waitForStarted(startTimeoutMs)) {
        reason = QStringLiteral("the converter could not be started: ") + started->errorString();
        return false;
    }
    pid = started->processId();
#ifndef Q_OS_WIN
    // Lowering a process of one's own needs no privilege; failing leaves it
    // as fast as the caller, which is no fault.
    if (limits.workerNiceness > 0) {
        errno = 0;
        const int own = getpriority(PRIO_PROCESS, 0);
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(pid), std::min(own + limits.workerNiceness, 19));
    }
#endif
    process = std::move(started);
    reader = WorkerProtocol::FrameReader();
    reader.setLongestText(WorkerProtocol::maxTextPayload(limits.memoryBytes));
    messagesForwarded = 0;
    return awaitConfinement(reason);
}

// The worker's first frame says what its sandbox holds; no request goes to
// a worker before it, so an unconfined one never reads a document.
bool ConversionWorker::awaitConfinement(QString& reason)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    for (;;) {
        if (const std::optional<WorkerProtocol::Frame> frame = reader.next()) {
            const std::optional<WorkerProtocol::ConfinementReport> report =
                frame->type == Type::Confinement ? WorkerProtocol::decodeConfinement(frame->payload) : std::nullopt;
            if (!report) {
                reason = QStringLiteral("the converter sent a damaged reply");
                return false;
            }
            if (!report->missing.isEmpty())
                warnOnce(report->missing);
            ConfinementPolicy& policy = confinementPolicy();
            if (report->unconfined && !policy.allowUnconfined) {
                const std::lock_guard<std::mutex> lock(policy.mutex);
                policy.refusal = QStringLiteral("the converter cannot be confined on this system (missing: %1); "
                                                "--allow-unconfined converts anyway")
                                     .arg(report->missing);
                policy.refused = true;
                reason = policy.refusal;
                return false;
            }
            return true;
        }
        if (reader.isDamaged()) {
            reason = QStringLiteral("the converter sent a damaged reply");
            return false;
        }
        forwardMessages();
        if (process->state() == QProcess::NotRunning) {
            const QByteArray rest = process->readAllStandardOutput();
            if (!rest.isEmpty()) {
                reader.append(rest);
                continue;
            }
            reason = QStringLiteral("the converter could not be started: ") + stoppedReason(*process);
            return false;
        }
        if (sinceStart.elapsed() >= startTimeoutMs) {
            reason = QStringLiteral("the converter could not be started: it did not answer");
            return false;
        }
        if (process->waitForReadyRead(pollMs) || process->bytesAvailable() > 0)
            reader.append(process->readAllStandardOutput());
    }
}

// One line at a time would wait for line ends a crashing worker never
// prints; control characters are escaped so a worker cannot drive the
// terminal.
void ConversionWorker::forwardMessages(bool poll)
{
    if (poll) {
        // What arrived with the reply is read without waiting for more.
        process->setReadChannel(QProcess::StandardError);
        process->waitForReadyRead(0);
        process->setReadChannel(QProcess::StandardOutput);
    }
    const QByteArray messages = process->readAllStandardError();
    if (messages.isEmpty() || messagesForwarded >= messageBytesPerFile)
        return;
    messagesForwarded += messages.size();
    QByteArray shown;
    const QList<QByteArray> lines = messages.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            shown += '\n';
        shown += escapeReportField(QString::fromUtf8(lines.at(i)));
    }
    if (messagesForwarded >= messageBytesPerFile)
        shown += "\n(the converter's further messages on this file are not shown)\n";
    std::fwrite(shown.constData(), 1, size_t(shown.size()), stderr);
    std::fflush(stderr);
}

Extraction ConversionWorker::endProcess(Extraction::Outcome kind, const QString& reason)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(-1);
    }
    if (process)
        forwardMessages();
    process.reset();
    pid = 0;
    return outcome(kind, reason);
}

Extraction ConversionWorker::extract(const QString& path, const ProgressCallback& progress)
{
    if (abortRequested.exchange(false))
        return outcome(Extraction::Outcome::Aborted);
    if (isIrregularFile(path))
        return outcome(Extraction::Outcome::Failed, QStringLiteral("not a regular file"));

    // A worker can still die before it reads the request (killed from
    // outside, say): the file was never read, so a fresh worker gets it once.
    for (int attempt = 0;; ++attempt) {
        QString reason;
        if (!ensureStarted(reason))
            return endProcess(Extraction::Outcome::Failed, reason);
        std::optional<Extraction> extraction = exchange(path, progress, attempt == 0);
        if (process)
            forwardMessages(true);
        messagesForwarded = 0;
        if (extraction)
            return std::move(*extraction);
        endProcess(Extraction::Outcome::Failed, QString());
    }
}

std::optional<Extraction> ConversionWorker::exchange(const QString& path, const ProgressCallback& progress,
                                                     bool mayRetry)
{
    process->write(WorkerProtocol::frame(Type::Request, WorkerProtocol::encodeRequest({path, options})));

    const qint64 noProgressMs = qint64(limits.noProgressSeconds) * 1000;
    const QString tooLong = QStringLiteral("took too long (no progress for %1 s)").arg(limits.noProgressSeconds);
    const QString damaged = QStringLiteral("the converter sent a damaged reply");
    QStringList notes;
    std::vector<int> ocrPages;
    bool accepted = false;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (;;) {
        while (const std::optional<WorkerProtocol::Frame> frame = reader.next()) {
            switch (frame->type) {
            case Type::Accepted:
                if (accepted)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                accepted = true;
                break;
            case Type::Progress: {
                const std::optional<ExtractionProgress> report = WorkerProtocol::decodeProgress(frame->payload);
                if (!report || !accepted)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                if (progress)
                    progress(*report);
                break;
            }
            case Type::Note:
                // A reader has a line or two to say; a worker that says more
                // is not believed beyond that.
                if (notes.size() < maxNotes)
                    notes << QString::fromUtf8(frame->payload.left(maxNoteBytes));
                break;
            case Type::OcrPages: {
                std::optional<std::vector<int>> pages = WorkerProtocol::decodeOcrPages(frame->payload);
                if (!pages || !accepted)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                ocrPages = std::move(*pages);
                break;
            }
            case Type::Text:
            case Type::NoText: {
                std::optional<WorkerProtocol::Result> result =
                    accepted ? WorkerProtocol::decodeResult(frame->payload, frame->type == Type::Text) : std::nullopt;
                if (!result)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                Extraction extraction;
                extraction.pages = result->pages;
                pagesConverted += result->pages;
                if (frame->type == Type::Text) {
                    extraction.outcome = Extraction::Outcome::Text;
                    extraction.document = std::move(result->document);
                    extraction.reason = notes.join(QStringLiteral("; "));
                    extraction.ocrPages = std::move(ocrPages);
                } else {
                    extraction.outcome = Extraction::Outcome::NoText;
                    extraction.reason = noTextReason;
                }
                return extraction;
            }
            case Type::Failure:
                if (!accepted)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                return outcome(Extraction::Outcome::Failed, QString::fromUtf8(frame->payload));
            case Type::Confinement:
            case Type::Request:
                return endProcess(Extraction::Outcome::Failed, damaged);
            }
        }
        if (reader.isDamaged())
            return endProcess(Extraction::Outcome::Failed, damaged);
        if (abortRequested.exchange(false))
            return endProcess(Extraction::Outcome::Aborted, QString());
        forwardMessages();
        if (process->state() == QProcess::NotRunning) {
            // Whatever it sent before it ended is read first: a reply that
            // arrived whole still counts.
            const QByteArray rest = process->readAllStandardOutput();
            if (!rest.isEmpty()) {
                reader.append(rest);
                continue;
            }
            if (!accepted && mayRetry)
                return std::nullopt;
            return endProcess(Extraction::Outcome::Failed, stoppedReason(*process));
        }
        if (sinceProgress.elapsed() >= noProgressMs)
            return endProcess(Extraction::Outcome::Failed, tooLong);

        if (process->bytesToWrite() > 0)
            process->waitForBytesWritten(0);
        if (process->waitForReadyRead(pollMs) || process->bytesAvailable() > 0) {
            reader.append(process->readAllStandardOutput());
            sinceProgress.restart();
        }
    }
}
