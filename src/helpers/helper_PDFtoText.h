#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

#include <optional>

// The text of every page of a PDF, or of another document MuPDF reads as
// `kind` names it ("fb2", "mobi", "xps", "oxps", "cbz"; the path's
// own name does not count), in page order: blocks separated by a blank
// line, pages by a form feed. A page without text (a scan) is read by OCR and
// its recognised text takes its place; pages with text are never OCRed.
// Returns no text when neither gives any (blank pages). Throws ConversionError
// with the reason when the file cannot be read, needs a password, forbids
// copying its text (unless `options.ignoreCopyPermission`: then `options.note`
// hears that it did), or fails on any page (no partial text is returned), and
// with "no text found; OCR is not available" when the pages have no text and
// Tesseract's data is missing. Safe to call from any thread; calls do not
// share state. OCR takes seconds per page; the scanned pages of a file are
// recognised on `options.ocrThreads` threads at once, each page's text the
// same whatever their number. `progress`, when given, hears on the calling
// thread of every page as it begins, of a page going to OCR, and of a sign of
// life when its text is back. `options` may also turn OCR off or name its
// languages.
// E-books are laid out into pages of A4's size. Reasons name the kind: "not
// an FB2 file", "damaged XPS file".
std::optional<QString> convert_pdf_to_txt(const QString& path, const ProgressCallback& progress = {},
                                          const ExtractOptions& options = {},
                                          const QString& kind = QStringLiteral("pdf"));

// The same reading as a document: one page per page of the file, in the
// text's layout (joined by form feeds they give the text above), with the
// file's metadata; its `format` is the kind read. A document without text has
// no pages.
Document read_pdf(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {},
                  const QString& kind = QStringLiteral("pdf"));

// Caps what MuPDF may allocate in this process, in all, so that a document
// needing more fails cleanly; call it before the first conversion. Made for
// the worker process, which converts one document at a time.
void limit_pdf_memory(qint64 bytes);

// Whether MuPDF was refused memory since the last call: the failure just seen
// was the document's appetite, not its damage.
bool pdf_memory_was_refused();
