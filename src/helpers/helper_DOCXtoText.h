#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The paragraphs of a Word document (.docx, .docm, .dotx), one per line in
// document order, joined with "\n": the headers' texts (each distinct text
// once, section by section: first page, even pages, default; page numbers
// left out), then the body and table cells, text boxes after their anchor,
// list labels before their items, then the notes referred to, then with
// `options.comments` each comment as "[Comment: AUTHOR: TEXT]" in the order
// of their anchors, replies after the comment they answer, then the footers'
// texts as the headers'.
// Throws ConversionError with the reason when the file is missing, is not a
// ZIP package, has no main document part, holds malformed or hostile XML, or
// is encrypted. Streams the document: memory does not grow with its size.
// Safe to call from any thread.
// `progress`, when given, hears of every part of the package as it begins.
QString convert_docx_to_txt(const QString& path, const ProgressCallback& progress = {},
                            const ExtractOptions& options = {});

// The same text as a document, with the package's core properties as its
// metadata: the header and footer texts beside its pages, which begin where
// the editor broke pages (w:br of type page, w:lastRenderedPageBreak,
// w:pageBreakBefore) at the body's paragraphs and tables (see
// pagesAtLineEnds); with `options.blocks`, one page with its structure.
Document read_docx(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});

// The same for a package held in memory (a decrypted one).
Document read_docx_package(QByteArray package, const ProgressCallback& progress = {},
                           const ExtractOptions& options = {});
