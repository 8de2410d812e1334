#pragma once

#include "helper_BatchInput.h"
#include "helper_BatchReport.h"
#include "helper_ConversionLimits.h"
#include "helper_Progress.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What each document becomes: its text, the JSON object of its pages and
// metadata, or Markdown that keeps its structure.
enum class OutputKind { Text, Json, Markdown };

struct BatchOptions
{
    int jobs = 1;      // files converted at the same time
    QString outputDir; // empty: a "txt" folder beside each source
    bool skipExisting = false;
    int shard = 1; // this run converts the shard-th of `shards` interleaved slices, from 1
    int shards = 1;
    ConversionLimits limits;
    ExtractOptions extract; // OCR on or off, and its languages
    // Reports in input order, each file's output written just before its
    // report, so whatever is shown or written is a prefix of the input. A
    // file that finishes early waits, in memory, for those before it.
    bool inOrder = false;
    OutputKind to = OutputKind::Text;
    // No files are written: each output goes to the reporter (FileReport's
    // content), in input order as with `inOrder`.
    bool toStdout = false;
    // The private copy of standard input, reported as "-" and named so in the
    // JSON; empty when standard input is not an input.
    QString stdinCopy;
};

// A batch on several threads, each converting one file at a time, for the
// command line and the window. Output names are given out in input order
// before any conversion starts, so a parallel run and any set of shards name
// every output as a serial run does. Only the files in hand and a bounded
// number of waiting ones are held, whatever the length of the input. One run
// per runner.
class BatchRunner
{
public:
    // Called on the thread that called run(), once per file as it finishes
    // (in input order with `inOrder`); returning false stops the batch: no
    // file is started any more, the files in hand are finished but not
    // reported (and, with `inOrder`, not written).
    using Reporter = std::function<bool(const FileReport&)>;
    // The next file of the batch, or nothing at the end.
    using Source = std::function<std::optional<BatchFile>()>;

    // What the converting threads are doing, for a display. `file` counts the
    // files this run converts from 0, in input order. Called on the
    // converting threads: quick, and never throwing.
    struct Observer
    {
        std::function<void(qint64 file, const QString& path)> begun;
        std::function<void(qint64 file, const ExtractionProgress& progress)> progress;
        std::function<void(qint64 file)> ended; // before its report
    };

    explicit BatchRunner(const BatchOptions& options, Observer observer = {});
    ~BatchRunner();
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // Converts the files of `inputs` in this shard. Returns the reason when
    // the inputs could not be read to the end (a list that cannot be opened),
    // after the files in hand are done; empty otherwise.
    QString run(BatchInputs& inputs, const Reporter& report);
    QString run(const Source& next, const Reporter& report);

    // Any thread, before or during run(): no file is started any more; the
    // files in hand are finished, written and reported.
    void stop();
    // Any thread: the files in hand are abandoned (their workers killed) and
    // nothing more is reported; with `inOrder` nothing more is written either.
    void abort();

    // The worker processes running now, for tests that hold or end one. Any thread.
    std::vector<qint64> workerProcessIds() const;

    // The processors this process may run on (taskset, cgroups), at least one.
    static int defaultJobs();

    // Where the text of `file` goes: the folder that is opened (and trusted:
    // the output folder, the folder argument the file was found in, or the
    // folder of a file given by itself), and the subfolders below it that are
    // entered without following links and created when missing.
    struct OutputPlace
    {
        QString base;
        QString subfolders; // "/"-separated; empty for none
    };
    OutputPlace outputPlace(const BatchFile& file) const;

private:
    struct State;

    const BatchOptions m_options;
    const Observer m_observer;
    const std::unique_ptr<State> m_state;
};
