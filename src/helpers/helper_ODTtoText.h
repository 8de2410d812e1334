#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The paragraphs of an OpenDocument text (.odt, .ott), one per line, joined
// with "\n", as the Word reader writes a document: the distinct texts of the
// master pages' headers first, then the body in document order (headings,
// paragraphs, table cells; list labels by the list styles; frames and text
// boxes after the paragraph they are anchored in), then the notes referred
// to, each after its mark, then the distinct footer texts. Tracked deletions,
// comments and page numbers in headers and footers are left out. Throws
// ConversionError with the reason when the file is missing, is not a ZIP
// package, has no content.xml or no text body, is encrypted, or holds
// malformed or hostile XML (the Word reader's limits). Safe to call from any
// thread. `progress`, when given, hears of every part as it begins.
QString convert_odt_to_txt(const QString& path, const ProgressCallback& progress = {});

// The same text as a document: the header and footer texts beside its pages,
// which begin where a paragraph style breaks the page (fo:break-before,
// fo:break-after) or the editor last broke it (text:soft-page-break), at the
// body's paragraphs and tables (see pagesAtLineEnds). With `options.blocks`,
// one page with its structure: headings, lists, tables, bold, italic and
// struck-through spans, links and notes.
Document read_odt(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});
