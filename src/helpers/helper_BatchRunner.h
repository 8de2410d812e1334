#pragma once

#include "helper_BatchInput.h"
#include "helper_BatchReport.h"
#include "helper_ConversionLimits.h"

#include <QString>

#include <functional>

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
    OutputKind to = OutputKind::Text;
    // No files are written: each output goes to the reporter (FileReport's
    // content) and files are reported in input order.
    bool toStdout = false;
    // The private copy of standard input, reported as "-" and named so in the
    // JSON; empty when standard input is not an input.
    QString stdinCopy;
};

// A batch on several threads, each converting one file at a time, for the
// command line; the window's WorkThread stays one file at a time. Output names
// are given out in input order before any conversion starts, so a parallel
// run and any set of shards name every output as a serial run does. Only the
// files in hand and a few waiting ones are held, whatever the length of the
// input.
class BatchRunner
{
public:
    // Called on the thread that called run(), once per file as it finishes;
    // returning false stops the batch: no file is started any more, the files
    // in hand are finished (their outputs written) but not reported.
    using Reporter = std::function<bool(const FileReport&)>;

    explicit BatchRunner(const BatchOptions& options);

    // Converts the files of `inputs` in this shard. Returns the reason when
    // the inputs could not be read to the end (a list that cannot be opened),
    // after the files in hand are done; empty otherwise.
    QString run(BatchInputs& inputs, const Reporter& report);

    // Where the text of `file` goes: the folder that is opened (and trusted),
    // and the subfolders below it that are created when missing.
    struct OutputPlace
    {
        QString base;
        QString subfolders; // "/"-separated; empty for none
    };
    OutputPlace outputPlace(const BatchFile& file) const;

private:
    const BatchOptions m_options;
};
