#include "helper_ConversionWorker.h"

#include "helper_FileIO.h"
#include "helper_WorkerProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifndef Q_OS_WIN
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

const QString noTextReason = QStringLiteral("no text found (scanned pages?)");

QString& executableOverride()
{
    static QString path;
    return path;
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

QString workerBesideProgram()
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
    return folder + QStringLiteral("/plainsmith-worker");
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
    static const QString beside = workerBesideProgram();
    return beside;
}

void ConversionWorker::setExecutable(const QString& path)
{
    executableOverride() = path;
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
    if (process && process->state() == QProcess::Running && filesConverted < filesPerWorker
        && pagesConverted < pagesPerWorker) {
        ++filesConverted;
        return true;
    }
    // One that died between files is replaced without a word.
    process.reset();
    pid = 0;
    filesConverted = 1;
    pagesConverted = 0;

    ProcessPtr started(new QProcess);
    // The worker prints nothing itself; what its libraries print goes where
    // the program's own messages go, as it did when they ran in-process.
    started->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    started->setProcessEnvironment(workerEnvironment());
    started->start(executable(), {QString::number(limits.memoryBytes)});
    if (!started->waitForStarted(startTimeoutMs)) {
        reason = QStringLiteral("the converter could not be started: ") + started->errorString();
        return false;
    }
    pid = started->processId();
    process = std::move(started);
    return true;
}

Extraction ConversionWorker::endProcess(Extraction::Outcome kind, const QString& reason)
{
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(-1);
    }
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

    QString reason;
    if (!ensureStarted(reason))
        return endProcess(Extraction::Outcome::Failed, reason);
    process->write(WorkerProtocol::frame(Type::Request, WorkerProtocol::encodeRequest({path, options})));

    const qint64 noProgressMs = qint64(limits.noProgressSeconds) * 1000;
    const QString tooLong = QStringLiteral("took too long (no progress for %1 s)").arg(limits.noProgressSeconds);
    const QString damaged = QStringLiteral("the converter sent a damaged reply");
    WorkerProtocol::FrameReader reader;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (;;) {
        while (const std::optional<WorkerProtocol::Frame> frame = reader.next()) {
            switch (frame->type) {
            case Type::Progress: {
                const std::optional<ExtractionProgress> report = WorkerProtocol::decodeProgress(frame->payload);
                if (!report)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                if (progress)
                    progress(*report);
                break;
            }
            case Type::Text:
            case Type::NoText: {
                std::optional<WorkerProtocol::Result> result =
                    WorkerProtocol::decodeResult(frame->payload, frame->type == Type::Text);
                if (!result)
                    return endProcess(Extraction::Outcome::Failed, damaged);
                Extraction extraction;
                extraction.pages = result->pages;
                pagesConverted += result->pages;
                if (frame->type == Type::Text) {
                    extraction.outcome = Extraction::Outcome::Text;
                    extraction.document = std::move(result->document);
                } else {
                    extraction.outcome = Extraction::Outcome::NoText;
                    extraction.reason = noTextReason;
                }
                return extraction;
            }
            case Type::Failure:
                return outcome(Extraction::Outcome::Failed, QString::fromUtf8(frame->payload));
            case Type::Request:
                return endProcess(Extraction::Outcome::Failed, damaged);
            }
        }
        if (reader.isDamaged())
            return endProcess(Extraction::Outcome::Failed, damaged);
        if (abortRequested.exchange(false))
            return endProcess(Extraction::Outcome::Aborted, QString());
        if (process->state() == QProcess::NotRunning) {
            // Whatever it sent before it ended is read first: a reply that
            // arrived whole still counts.
            const QByteArray rest = process->readAllStandardOutput();
            if (!rest.isEmpty()) {
                reader.append(rest);
                continue;
            }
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
