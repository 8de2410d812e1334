#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QString>

#include <optional>

// The text of every page of a PDF, in page order: blocks separated by a blank
// line, pages by a form feed. A page without text (a scan) is read by OCR and
// its recognised text takes its place; pages with text are never OCRed.
// Returns no text when neither gives any (blank pages). Throws ConversionError
// with the reason when the file cannot be read, needs a password, forbids
// copying its text, or fails on any page (no partial text is returned), and
// with "no text found; OCR is not available" when the pages have no text and
// Tesseract's data is missing. Safe to call from any thread; calls do not
// share state. OCR takes seconds per page; the scanned pages of a file are
// recognised on `options.ocrThreads` threads at once, each page's text the
// same whatever their number. `progress`, when given, hears on the calling
// thread of every page as it begins, of a page going to OCR, and of a sign of
// life when its text is back. `options` may also turn OCR off or name its
// languages.
// The same reading as a document: one page per page of the PDF, in the text's
// layout (joined by form feeds they give the text above), with the file's
// metadata. A document without text has no pages.
Document read_pdf(const QString& path, const ProgressCallback& progress = {}, const ExtractOptions& options = {});

std::optional<QString> convert_pdf_to_txt(const QString& path, const ProgressCallback& progress = {},
                                          const ExtractOptions& options = {});

// Caps what MuPDF may allocate in this process, in all, so that a document
// needing more fails cleanly; call it before the first conversion. Made for
// the worker process, which converts one document at a time.
void limit_pdf_memory(qint64 bytes);

// Whether MuPDF was refused memory since the last call: the failure just seen
// was the document's appetite, not its damage.
bool pdf_memory_was_refused();
