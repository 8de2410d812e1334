#pragma once

#include <QString>

#include <optional>

// The text of every page of a PDF, in page order: blocks separated by a blank
// line, pages by a form feed. Returns no text when the pages hold none (a scan
// without a text layer, blank pages). Throws ConversionError with the reason
// when the file cannot be read, needs a password, forbids copying its text, or
// fails on any page (no partial text is returned). Safe to call from any
// thread; calls do not share state.
std::optional<QString> convert_pdf_to_txt(const QString& path);
