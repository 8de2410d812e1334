#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The paragraphs of a Word 97-2003 document (.doc, .dot), one per line, in
// the order the DOCX reader writes them: the distinct header texts, the body
// (table cells a line each, each text box after the paragraph its shape is
// anchored in), the notes in the order the body refers to them, the text
// boxes without a shape in the body, then the distinct footer texts. Fields
// give their results, deleted and hidden text is left out; numbered and
// bulleted paragraphs begin with their labels as the DOCX reader writes them. Word 6 and 95 files give their body
// and footnotes, Word 2 files saved whole their body. A Word 2007 or later
// document saved with a password (the same container, whatever the name) is
// decrypted with the first of `options.passwords` that fits and read as a
// DOCX. Throws ConversionError: "password protected", "Word 2 or older is not
// supported", "not a Word document", "damaged Word file". Safe to call from
// any thread.
// `progress`, when given, hears of every part of the document as it begins.
QString convert_doc_to_txt(const QString& path, const ProgressCallback& progress = {},
                           const ExtractOptions& options = {});

// The same text as a document: the header and footer texts beside its pages,
// which begin where a page or section break character stands in the main
// text (see pagesAtLineEnds); with `options.blocks`, its structure too:
// headings (outline levels, heading and title styles), list items with their
// labels and levels, tables, bold, italic and struck-through runs, external
// hyperlinks and the notes.
// Its metadata: the title, subject, author, keywords, application and dates
// of the file's summary information (none for a summary that is missing or
// damaged).
Document read_doc(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});
