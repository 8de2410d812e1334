#pragma once

#include "helpers/helper_BatchRunner.h"
#include "helpers/helper_Progress.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <map>
#include <optional>

// Runs one conversion batch on its own thread: every path of a format
// Plainsmith reads becomes a text file, by default in a "txt" folder beside its
// source. Files are converted `options.jobs` at a time, each read by a worker
// process (ConversionWorker), so a crash, a memory bomb or a stall costs that
// file's row only. Each path is reported in list order, twice, by `processed`
// (the path) and then by `results` (the input name, the output name or "-",
// and "Created", "Failed" or "Skipped"); a file's output is written just
// before its report, so outputs and rows are always a prefix of the list.
// Destruction waits for the thread.
class WorkThread : public QThread
{
    Q_OBJECT

public:
    // One file at a time, outputs beside the sources.
    explicit WorkThread(const QStringList& files, QObject* parent = nullptr);
    WorkThread(const QStringList& files, const ConversionLimits& limits, const ExtractOptions& options = {},
               QObject* parent = nullptr);
    // Reports are always in list order, whatever `options.inOrder` says.
    WorkThread(const QStringList& files, const BatchOptions& options, QObject* parent = nullptr);
    ~WorkThread() override;

    // Any thread: the batch ends at once. The files in hand are abandoned
    // (their workers killed): they get no row and no output; earlier outputs
    // stay. For quitting; Stop (mystop) lets the files in hand finish.
    void abort();

    // Writes `source_data` and one line end as UTF-8 to txt/STEM.txt beside
    // `source_file` (or to txt/`output_name`) and returns that path in the
    // platform's native form (".." kept: the file system resolves it). Links
    // at txt or at the file are never followed, nor, for a file found in the
    // folder `walk_root`, any folder below that root. An earlier file of that
    // name survives any failure. Throws ConversionError.
    static QString save_text_to_file(const QString& source_file, const QString& source_data,
                                     const QString& output_name = QString(), const QString& walk_root = QString());

    // Files that Open Dir found, each with the folder the user chose; their
    // outputs are written below that folder without following links. Call
    // before start().
    void setWalkRoots(const QHash<QString, QString>& rootOfFile);

    // Why the path failed or was skipped, what a created file carried
    // ("copying forbidden by the file; converted on request"), or an empty
    // string. Any thread.
    QString failureReason(const QString& path) const;
    // The full path of the text file written for the path, as the writer
    // returned it, or an empty string. Any thread.
    QString outputPath(const QString& path) const;

    // The file in hand that is earliest in the list, and the latest report of
    // its extraction.
    struct FileProgress
    {
        QString path;
        ExtractionProgress progress;
    };
    // Nothing between files and outside a batch. Any thread.
    std::optional<FileProgress> currentProgress() const;

    // The worker process of a batch run one file at a time, or 0 (for tests
    // that hold or end it). Any thread.
    qint64 workerProcessId() const;

public slots:
    // Any thread: no file is started any more; the files in hand are
    // finished, written and reported, in order.
    void mystop();

signals:
    void processed(const QString& path);
    void results(const QStringList& row);
    // A file is taken up, on the thread that converts it (not this one): a
    // file may begin before the rows of earlier files, and a slot connected
    // directly holds that file back.
    void fileBegun(const QString& path);
    // A report of how far a file has got, on the thread that converts it,
    // once currentProgress() can show it. The window samples
    // currentProgress() instead; this is for listeners that must see every
    // report. Connect directly: ExtractionProgress is not queued.
    void fileProgressed(const QString& path, const ExtractionProgress& progress);

protected:
    void run() override;

private:
    static BatchOptions serialOptions(const ConversionLimits& limits, const ExtractOptions& options);

    const QStringList files;
    QHash<QString, QString> walkRoots;

    mutable QMutex outcomesMutex;
    QHash<QString, QString> reasons;
    QHash<QString, QString> outputs;

    mutable QMutex progressMutex;
    std::map<qint64, FileProgress> filesInHand; // by position among the files converted

    // Last: its observer refers to the members above.
    BatchRunner runner;
};
