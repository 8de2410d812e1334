#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What a batch on the command line reports for each file, and the two forms
// that report takes on standard output. Both give exactly one line per file
// whatever the names hold, so a script can read the report line by line.
enum class ReportFormat { Tsv, Jsonl };

struct FileReport
{
    enum class Status { Created, Failed, Skipped };

    QString input;  // the path as given or as found in a folder
    QString output; // the written file; empty when none was written
    Status status = Status::Failed;
    QString reason;            // why it failed or was skipped; for a created file what it carried, or empty
    int pages = 0;             // pages of a PDF; 0 for DOCX
    std::vector<int> ocrPages; // the numbers of the pages whose text OCR gave
    qint64 bytes = 0;
    double seconds = 0;
    QByteArray content; // the output itself, when it goes to standard output
};

// "Created", "Failed" or "Skipped".
QString statusWord(FileReport::Status status);

// The text as UTF-8 with a backslash escape for a tab (\t), a line feed (\n),
// a carriage return (\r), a backslash (\\) and any other control character
// (\xHH), so that it fits in one field of one line.
QByteArray escapeReportField(const QString& text);

// The text as a JSON string, quotes included.
QByteArray jsonString(const QString& text);

// One line, its line end included. TSV: input, output ("-" when none) and
// status, tab-separated. JSONL: one object with input, output (null when
// none), status, reason (null when none), pages, ocr_pages (a list, empty
// when OCR gave no page's text), bytes and seconds.
QByteArray formatReportRow(const FileReport& report, ReportFormat format);
