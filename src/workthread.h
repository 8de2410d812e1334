#pragma once

#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_OutputFiles.h"
#include "helpers/helper_Progress.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

// Runs one conversion batch on its own thread: every ".pdf" and ".docx" path,
// in list order, becomes a text file in a "txt" folder beside its source. Each
// path is reported twice, by `processed` (the path) and then by `results` (the
// input name, the output name or "-", and "Created", "Failed" or "Skipped").
// Stop requests take effect between files. Each document is read by a worker
// process (ConversionWorker): a crash, a memory bomb or a stall costs that
// file's row only. Destruction waits for the thread.
class WorkThread : public QThread
{
    Q_OBJECT

public:
    explicit WorkThread(const QStringList& files, QObject* parent = nullptr);
    WorkThread(const QStringList& files, const ConversionLimits& limits, const ExtractOptions& options = {},
               QObject* parent = nullptr);
    ~WorkThread() override;

    // Any thread: the batch ends at once. The file in hand is abandoned (its
    // worker killed): it gets no row and no output; earlier outputs stay.
    // For quitting; Stop (mystop) lets the file in hand finish.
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

    // Why the path failed or was skipped, or an empty string. Any thread.
    QString failureReason(const QString& path) const;
    // The full path of the text file written for the path, as the writer
    // returned it, or an empty string. Any thread.
    QString outputPath(const QString& path) const;

    // The file in hand and the latest report of its extraction.
    struct FileProgress
    {
        QString path;
        ExtractionProgress progress;
    };
    // Nothing between files and outside a batch. Any thread.
    std::optional<FileProgress> currentProgress() const;

public slots:
    void mystop();

signals:
    void processed(const QString& path);
    void results(const QStringList& row);

protected:
    void run() override;

private:
    void setFileInHand(std::optional<FileProgress> file);
    void reportProgress(const ExtractionProgress& progress);

    const QStringList files;
    QHash<QString, QString> walkRoots;
    ConversionWorker worker;
    std::atomic<int> stillRunning{0};
    std::atomic<bool> stopRequested{false};

    // Worker thread only.
    OutputNames outputNames;

    mutable QMutex outcomesMutex;
    QHash<QString, QString> reasons;
    QHash<QString, QString> outputs;

    mutable QMutex progressMutex;
    std::optional<FileProgress> fileInHand;
};
