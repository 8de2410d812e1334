#pragma once

#include "helper_Document.h"
#include "helper_ConversionLimits.h"
#include "helper_Progress.h"

#include <QString>

// The text of an EPUB book (EPUB 2 and 3): the chapters of the package's
// spine in reading order, each XHTML chapter's block elements a line each, as
// the Word reader reads HTML; the EPUB 3 navigation document, the pictures
// and chapters the publisher encrypted are left out. Throws ConversionError
// with the reason when the file is missing, is not a ZIP package, has no
// container or package document, or when every chapter is encrypted
// ("password protected"); malformed or hostile package XML fails as in the
// Word reader. Chapters are read as HTML, not XML: named entities and
// unclosed tags do not stop them. Safe to call from any thread. `progress`,
// when given, hears of every chapter as it begins, with their count.
QString convert_epub_to_txt(const QString& path, const ProgressCallback& progress = {});

// The same text as one page, with what the package document's metadata says:
// dc:title, dc:creator (several joined with "; "), dc:subject (several joined
// with ", "), dc:language and dc:date (as the creation date). With
// `options.blocks`, the chapters' structure too: headings, nested lists,
// tables, bold, italic and struck-through text, and external links.
Document read_epub(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});
