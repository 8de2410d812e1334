#pragma once

#include "helper_Document.h"
#include "helper_PDFtoText_fitz.h"

#include <QHash>
#include <QString>

#include <vector>

// The structure of a laid-out document (PDF, XPS, e-books) for the Markdown
// output, read from its text and the look of its lines: headings from the
// outline or by type size and weight, bulleted and numbered lists, running
// headers, footers and page numbers left out. Only asked for by the Markdown
// output; the pages' text is never changed.
namespace PdfStructure {

// What MuPDF tells of one page beside its text; no styles when none are
// known (a page read by OCR).
struct PageLook
{
    std::vector<pdftext_line_style> styles;
    float width = 0;
    float height = 0;
};

// An outline entry's title or a line, as they are compared: case and spacing
// aside.
QString outlineKey(const QString& text);

// Sets the blocks of the document's pages. `looks`: one per page, in order;
// `outline`: by page index (from 0), each entry's key and depth (from 0). A
// page whose text its look does not match to the line, without outline
// entries, is left without blocks: the writer reads its text.
void addBlocks(Document& document, const std::vector<PageLook>& looks, const QHash<int, QHash<QString, int>>& outline);

} // namespace PdfStructure
