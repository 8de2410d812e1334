#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The paragraphs of a Rich Text document (.rtf), one per line, joined with
// "\n": the distinct header texts, the body (a line per table cell, list
// labels as the writer rendered them, text boxes after their paragraph), the
// footnotes after the body, then the distinct footer texts. Field results
// stand for their fields; hidden and deleted text, pictures, objects and the
// document's tables of fonts, colours, styles and lists give no text. Bytes
// are decoded in the code page of their font or of the document.
// A file that does not begin as RTF but holds only text is read as plain text,
// as word processors open it.
// Throws ConversionError: "not an RTF file", "damaged RTF file", "nested too
// deeply", "document too large", or the reason the file cannot be read.
// `progress`, when given, hears of every megabyte read. Safe to call from any
// thread.
QString convert_rtf_to_txt(const QString& path, const ProgressCallback& progress = {});

// The same text as one page of a document, with what the file's \info group
// says as its metadata: title, subject, author, keywords, the dates of
// creation and revision (local time: no offset), and the generator's name as
// creator (a plain-text file has none); with `options.blocks`, its structure
// too: headings (outline levels, heading and title styles), list items with
// their labels and levels, tables, bold, italic and struck-through runs,
// external hyperlinks and footnotes.
Document read_rtf(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});
