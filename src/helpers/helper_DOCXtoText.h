#pragma once

#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

// The paragraphs of a Word document (.docx, .docm, .dotx), one per line in
// document order, joined with "\n": body and table cells, text boxes after
// their anchor, list labels before their items, then the notes referred to.
// Throws ConversionError with the reason when the file is missing, is not a
// ZIP package, has no main document part, holds malformed or hostile XML, or
// is encrypted. Streams the document: memory does not grow with its size.
// Safe to call from any thread.
// `progress`, when given, hears of every part of the package as it begins.
QString convert_docx_to_txt(const QString& path, const ProgressCallback& progress = {});

// The same text as one page of a document, with the package's core
// properties as its metadata.
Document read_docx(const QString& path, const ProgressCallback& progress = {});
