#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

#include "helper_WorkerProtocol.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QProcess;

// What became of one file.
struct Extraction
{
    enum class Outcome { Text, NoText, Failed, Aborted };

    Outcome outcome = Outcome::Failed;
    Document document;         // Outcome::Text: at least one page
    QString reason;            // Failed (and NoText: "no text found (scanned pages?)"); for Text, what
                               // the file carried ("copying forbidden by the file; converted on request")
    int pages = 0;             // pages of a PDF; 0 for formats without pages
    std::vector<int> ocrPages; // Text: the numbers of the pages whose text OCR gave

    // The text output of the document.
    QString text() const { return documentText(document); }
};

// One plainsmith-worker process, started on first use and reused for the
// following files, replaced after a crash, a limit, an abort, or after 1,000
// files or 50,000 pages. A document that crashes the parser, exhausts memory
// or stalls costs its own row only.
// Used by one thread at a time; the process belongs to the thread that
// started it, so the worker is destroyed on that thread or after it ended.
class ConversionWorker
{
public:
    explicit ConversionWorker(const ConversionLimits& limits = {}, const ExtractOptions& options = {});
    ~ConversionWorker(); // ends the process
    ConversionWorker(const ConversionWorker&) = delete;
    ConversionWorker& operator=(const ConversionWorker&) = delete;

    // Blocking. Never throws for the file's own faults: a crash, a limit, a
    // bad file, a path that is not a regular file all come back as
    // Outcome::Failed with a short reason. `progress` hears of the pages
    // (parts) as they begin, on the calling thread: at most one every 50 ms
    // from the file's start, and every page that goes to OCR. A file read in
    // less than 50 ms may report none.
    Extraction extract(const QString& path, const ProgressCallback& progress = {});

    // Any thread: kills the process on the current file; extract() returns
    // Outcome::Aborted within about 100 ms. Asked between files, it applies
    // to the next one.
    void abort();

    // The process in hand, or 0 when none runs (for tests that play a crash).
    qint64 processId() const;

    // plainsmith-worker beside the running executable (installed on Linux:
    // in ../libexec/plainsmith from it), unless set here (the tests, which
    // run from another folder of the build tree).
    static QString executable();
    static void setExecutable(const QString& path);

    // Each worker reports its confinement when it starts. `warn` hears, once
    // per process, which protections this system lacks (on the thread that
    // started the worker); set it before the first conversion.
    static void setConfinementWarning(const std::function<void(const QString& missing)>& warn);
    // A worker with no system call filter at all reads no document: each file
    // fails with the reason, unless this was allowed.
    static void setAllowUnconfined(bool allow);

private:
    struct ProcessEnder
    {
        void operator()(QProcess* process) const;
    };
    using ProcessPtr = std::unique_ptr<QProcess, ProcessEnder>;

    bool ensureStarted(QString& reason);
    bool awaitConfinement(QString& reason);
    // Sends the request and reads the replies; nothing when the worker ended
    // before it read the request and `mayRetry`.
    std::optional<Extraction> exchange(const QString& path, const ProgressCallback& progress, bool mayRetry);
    void forwardMessages(bool poll = false);
    Extraction endProcess(Extraction::Outcome outcome, const QString& reason);

    const ConversionLimits limits;
    const ExtractOptions options;
    ProcessPtr process;
    WorkerProtocol::FrameReader reader; // the process in hand's replies
    qint64 messagesForwarded = 0;       // by the process in hand, for the current file
    int filesConverted = 0;             // by the process in hand, counting the current one
    qint64 pagesConverted = 0;
    std::atomic<bool> abortRequested{false};
    std::atomic<qint64> pid{0};
};
