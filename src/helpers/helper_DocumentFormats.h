#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The kinds of document Plainsmith reads, and the one dispatch that hands a
// document to its reader. A new format is one row of the table in the .cpp
// and its reader; the window's dialogs and Open Dir, the command line's folder
// search and the worker all follow the table.
struct DocumentFormat
{
    QString filterName;     // for file dialogs: "Word Documents"
    QStringList extensions; // lower case, with the dot: ".docx"
};

namespace DocumentFormats {

// Every format, in the order the file dialogs list them.
const std::vector<DocumentFormat>& all();

// Every extension that is converted, lower case, in table order.
QStringList extensions();

// Whether the path's extension (any case) names a format that is converted.
bool accepts(const QString& path);

// The reason a listed file that is not converted gets.
QString notConvertedReason();

} // namespace DocumentFormats

// Reads the document at `path` by the reader its extension names and returns
// its pages and metadata; no pages when the document has no text (blank
// pages). Readers that give one string are adapted in the table. `openPath` is
// what the reader opens (the worker pins the file it checked), `path` the name
// the user gave. Throws ConversionError with a short reason when the file
// cannot be read. Runs in the worker only: untrusted bytes are parsed nowhere
// else.
Document read_document(const QString& path, const QString& openPath, const ProgressCallback& progress = {},
                       const ExtractOptions& options = {});
