#pragma once

#include "helper_Document.h"

#include <QString>

// The Markdown output: CommonMark with GitHub's pipe tables, strike-through
// and footnotes, without a line end at its end. Pages whose reader gave no
// blocks are written from their text, a paragraph per line. Text that would
// read as markup is escaped, so the rendered words are the document's.
QString documentMarkdown(const Document& document);
