#pragma once

#include <QString>

// Lays the user guide, written in Markdown, out on numbered A4 pages and
// writes it as a PDF. Needs a QGuiApplication (fonts). Returns false and
// says why in error when the source cannot be read or the PDF not written.
bool writeHelpPdf(const QString& markdownPath, const QString& pdfPath, QString& error);
