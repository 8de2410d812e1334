#pragma once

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
// recognised on `ocrThreads` threads at once (0: one per core), each page's
// text the same whatever their number.
// `progress`, when given, hears on the calling thread of every page as it
// begins, of a page going to OCR, and of it again when its text is back.
std::optional<QString> convert_pdf_to_txt(const QString& path, const ProgressCallback& progress = {},
                                          int ocrThreads = 0);
