// plainsmith-worker: converts the documents the program sends it, one at a
// time, in a process of its own. A document that crashes a parser, exhausts
// memory or never ends takes only this process with it; the program starts a
// fresh one for the next file. Started by ConversionWorker, never by hand:
// requests arrive on standard input and replies leave on standard output, as
// frames (helper_WorkerProtocol.h).
//
// Usage: plainsmith-worker MEMORY_BYTES
//
// Builds for the tests (PLAINSMITH_TEST_HOOKS) answer every request with the
// outcome of calls a taken-over worker would try, when PLAINSMITH_TEST_PROBE
// names a file to attack; the worker the program ships has no such door.

#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_FileIO.h"
#include "helpers/helper_PDFtoText.h"
#include "helpers/helper_Sandbox.h"
#include "helpers/helper_WorkerProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#ifdef PLAINSMITH_TEST_HOOKS
#include "SandboxProbe.h"
#endif

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using WorkerProtocol::Type;

constexpr qint64 reportIntervalMs = 50;

#ifdef Q_OS_WIN
int readSome(int fd, char* data, int size)
{
    return _read(fd, data, unsigned(size));
}
int writeSome(int fd, const char* data, int size)
{
    return _write(fd, data, unsigned(size));
}
#else
int readSome(int fd, char* data, int size)
{
    return int(::read(fd, data, size_t(size)));
}
int writeSome(int fd, const char* data, int size)
{
    return int(::write(fd, data, size_t(size)));
}
#endif

// The replies' channel: the process's standard output as it was at start-up.
// Standard output itself then points at the null device, so a library that
// prints can never corrupt a frame.
class Channel
{
public:
    Channel()
    {
#ifdef Q_OS_WIN
        _setmode(0, _O_BINARY);
        _setmode(1, _O_BINARY);
        out = _dup(1);
        const int null = _open("NUL", _O_WRONLY);
        if (null >= 0) {
            _dup2(null, 1);
            _close(null);
        }
#else
        out = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
#endif
    }

    bool isOpen() const
    {
        return out >= 0;
    }

    // The program went away when this fails; the worker then ends.
    bool send(const QByteArray& bytes) const
    {
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const int written = writeSome(out, data, int(qMin<qint64>(left, 1 << 20)));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
    }

    // The next request, or nothing when the program closed the pipe (or sent
    // something no program sends).
    std::optional<WorkerProtocol::Frame> receive()
    {
        char chunk[64 * 1024];
        for (;;) {
            if (std::optional<WorkerProtocol::Frame> frame = reader.next())
                return frame;
            if (reader.isDamaged())
                return std::nullopt;
            const int got = readSome(0, chunk, int(sizeof chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::nullopt;
            reader.append(QByteArray::fromRawData(chunk, got));
        }
    }

private:
    int out = -1;
    WorkerProtocol::FrameReader reader;
};

// The program looked at the path before sending it, but what a path names
// can change before the worker opens it, and a FIFO put there would block
// open() until the no-progress limit ends the worker. The worker opens the
// path without blocking, refuses what is not a regular file, and gives the
// readers that very file: on Linux /proc/self/fd/N opens what the descriptor
// holds, whatever the path names by then.
class InputFile
{
public:
    explicit InputFile(const QString& path)
        : readerPath(path)
    {
#ifndef Q_OS_WIN
        // A path that cannot be opened goes to the readers, which say why.
        descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat opened;
        if (descriptor < 0 || ::fstat(descriptor, &opened) != 0)
            return;
        regular = S_ISREG(opened.st_mode);
#ifdef Q_OS_LINUX
        // Without /proc (some containers) the path is all there is.
        const QString pinned = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
        struct stat reopened;
        if (regular && ::stat(QFile::encodeName(pinned).constData(), &reopened) == 0 && reopened.st_dev == opened.st_dev
            && reopened.st_ino == opened.st_ino)
            readerPath = pinned;
#endif
#endif
    }

    ~InputFile()
    {
#ifndef Q_OS_WIN
        if (descriptor >= 0)
            ::close(descriptor);
#endif
    }

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isRegular() const
    {
        return regular;
    }

    // What the readers open.
    const QString& path() const
    {
        return readerPath;
    }

private:
    QString readerPath;
    int descriptor = -1;
    bool regular = true;
};

QString memoryReason(qint64 limit)
{
    return QStringLiteral("needs more than %1 MiB of memory").arg(limit >> 20);
}

// Converts one document and sends the outcome; false when the program is gone.
bool convert(Channel& channel, const WorkerProtocol::Request& request, qint64 memoryLimit)
{
    // A worker that dies from here on read the request: the program must
    // not send it again.
    if (!channel.send(WorkerProtocol::frame(Type::Accepted, {})))
        return false;
#ifdef PLAINSMITH_TEST_HOOKS
    const QByteArray victim = qgetenv("PLAINSMITH_TEST_PROBE");
    if (!victim.isEmpty())
        return channel.send(WorkerProtocol::frame(Type::Failure, SandboxProbe::run(victim)));
#endif
    int pages = 0;
    // Reports travel at most every 50 ms from the file's start, and always
    // when OCR begins (it is slow): often enough for a display and for the
    // program's no-progress watch. A file read in less than 50 ms wakes the
    // program only for its outcome; waking it for the first page as well
    // cost about 0.3 ms a file. A report that cannot be sent means the
    // program is gone; the final send fails too, and the worker ends.
    QElapsedTimer sinceReport;
    sinceReport.start();
    const ProgressCallback progress = [&](const ExtractionProgress& report) {
        pages = report.total;
        if (sinceReport.elapsed() < reportIntervalMs && report.stage != ExtractionProgress::Stage::Recognising)
            return;
        sinceReport.start();
        channel.send(WorkerProtocol::frame(Type::Progress, WorkerProtocol::encodeProgress(report)));
    };

    // A refusal the previous document recovered from says nothing about this one.
    pdf_memory_was_refused();
    QString reason;
    try {
        if (!DocumentFormats::accepts(request.path))
            throw ConversionError(DocumentFormats::notConvertedReason());
        const InputFile input(request.path);
        if (!input.isRegular())
            throw ConversionError(QStringLiteral("not a regular file"));
        ExtractOptions options = request.options;
        options.note = [&channel](const QString& note) {
            channel.send(WorkerProtocol::frame(Type::Note, note.toUtf8()));
        };
        Document document = read_document(request.path, input.path(), progress, options);
        if (!document.ocrPages.empty()
            && !channel.send(WorkerProtocol::frame(Type::OcrPages, WorkerProtocol::encodeOcrPages(document.ocrPages))))
            return false;

        if (document.pages.empty())
            return channel.send(WorkerProtocol::frame(Type::NoText, WorkerProtocol::encodePageCount(pages)));
        const WorkerProtocol::EncodedDocument encoded = WorkerProtocol::encodeDocument(std::move(document));
        if (encoded.size() > WorkerProtocol::maxTextPayload(memoryLimit) - 4)
            throw ConversionError(QStringLiteral("too much text for one file"));
        if (!channel.send(WorkerProtocol::frameHeader(Type::Text, 4 + encoded.size())
                          + WorkerProtocol::encodePageCount(pages) + encoded.head))
            return false;
        for (const QByteArray& page : encoded.pages)
            if (!channel.send(page))
                return false;
        return true;
    } catch (const ConversionError& error) {
        reason = pdf_memory_was_refused() ? memoryReason(memoryLimit) : error.reason();
    } catch (const std::bad_alloc&) {
        reason = memoryReason(memoryLimit);
    } catch (const std::exception& error) {
        reason = QString::fromLocal8Bit(error.what());
    } catch (...) {
        reason = QStringLiteral("unexpected error");
    }
    return channel.send(WorkerProtocol::frame(Type::Failure, reason.toUtf8()));
}

} // namespace

int main(int argc, char* argv[])
{
    bool valid = argc == 2;
    const qint64 memoryLimit = valid ? QByteArray(argv[1]).toLongLong(&valid) : 0;
    if (!valid || memoryLimit <= 0) {
        std::fputs("plainsmith-worker: started by plainsmith, not by hand\n", stderr);
        return 2;
    }

    // Before anything can reach the terminal the program may run in.
    Sandbox::leaveTerminal();
    Channel channel;
    if (!channel.isOpen())
        return 1;

    Sandbox::limitMemory(memoryLimit);
    limit_pdf_memory(memoryLimit);
    ConversionLimits limits;
    limits.memoryBytes = memoryLimit;
    const int ocrThreads = limits.ocrThreads(QThread::idealThreadCount());
    // Before the first byte of any document, and before any thread exists.
    const Sandbox::Confinement confinement = Sandbox::confine();
    if (!channel.send(WorkerProtocol::frame(
            Type::Confinement, WorkerProtocol::encodeConfinement({confinement.unconfined, confinement.missing}))))
        return 1;

    while (const std::optional<WorkerProtocol::Frame> frame = channel.receive()) {
        std::optional<WorkerProtocol::Request> request =
            frame->type == Type::Request ? WorkerProtocol::decodeRequest(frame->payload) : std::nullopt;
        if (!request)
            return 1;
        request->options.ocrThreads = ocrThreads;
        if (!convert(channel, *request, memoryLimit))
            return 1;
    }
    return 0;
}
