#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

#include <atomic>
#include <memory>

class QProcess;

// What became of one file.
struct Extraction
{
    enum class Outcome { Text, NoText, Failed, Aborted };

    Outcome outcome = Outcome::Failed;
    Document document; // Outcome::Text: at least one page
    QString reason;    // Failed (and NoText: "no text found (scanned pages?)")
    int pages = 0;     // pages of a PDF; 0 for DOCX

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

    // plainsmith-worker beside the running executable, unless set here (the
    // tests, which run from another folder of the build tree).
    static QString executable();
    static void setExecutable(const QString& path);

private:
    struct ProcessEnder
    {
        void operator()(QProcess* process) const;
    };
    using ProcessPtr = std::unique_ptr<QProcess, ProcessEnder>;

    bool ensureStarted(QString& reason);
    Extraction endProcess(Extraction::Outcome outcome, const QString& reason);

    const ConversionLimits limits;
    const ExtractOptions options;
    ProcessPtr process;
    int filesConverted = 0; // by the process in hand, counting the current one
    qint64 pagesConverted = 0;
    std::atomic<bool> abortRequested{false};
    std::atomic<qint64> pid{0};
};
