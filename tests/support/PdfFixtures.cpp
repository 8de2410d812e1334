/*
 * Builds small PDFs along three routes. Text, scanned and right-to-left pages are painted with
 * QPainter on a QPdfWriter; the pageless and locked files come from the qpdf program; the rest are
 * lists of object bodies that handWrittenPdf numbers, joins and indexes before
 * TestFiles::writeFile stores them. In that last route references such as "5 0 R" are typed by
 * hand, so object n must stay entry n - 1 of its list, and inserting a body means renumbering the
 * references to those after it.
 */
#include "PdfFixtures.h"

#include "TestFiles.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTextLayout>
#include <QtDebug>

#include <algorithm>

namespace PdfFixtures {

// Goes through the painting loop of writeScannedPdf with no page marked as scanned. An empty list
// still gives one blank page, since beginning to paint opens the first.
bool writePdf(const QString& path, const QStringList& pageTexts)
{
    QList<Page> pages;
    for (const QString& text : pageTexts)
        pages.append({text, false});
    return writeScannedPdf(path, pages);
}

namespace {

// The page size has to be set before begin(), which opens the first page with whatever size the
// writer then has. On success the painter is left active and the caller ends it.
bool beginA4(QPdfWriter& writer, QPainter& painter, const QString& path)
{
    writer.setPageSize(QPageSize(QPageSize::A4));
    if (painter.begin(&writer))
        return true;
    qWarning() << "cannot write" << path;
    return false;
}

} // namespace

// The width comes in hundredths of an inch: 827, for A4, gives 827 * 300 / 100 = 2481 pixels. The
// height is fixed at 4 inches, 1200 pixels, so text that needs more than that less the margins
// does not fit in the picture.
QImage scanOf(const QString& text, int pageWidthInches100)
{
    const int dpi = 300;
    QImage image(pageWidthInches100 * dpi / 100, 4 * dpi, QImage::Format_RGB32);
    // QImage keeps its resolution in dots per metre: 300 / 0.0254 rounds to 11811.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // 14 points at 300 dpi, 300 * 14 / 72 = 58 pixels. A size in pixels does not depend on the
    // resolution stored in the image.
    font.setPixelSize(dpi * 14 / 72);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = dpi / 2;
    painter.drawText(image.rect().adjusted(margin, margin, -margin, -margin),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

bool writeScannedPdf(const QString& path, const QList<Page>& pages)
{
    // The writer is declared before the painter, so an early return destroys the painter first; a
    // paint device has to outlive its painter.
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(writer, painter, path))
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    const int widthInches100 = qRound(QPageSize(QPageSize::A4).size(QPageSize::Inch).width() * 100);
    for (int i = 0; i < pages.size(); ++i) {
        // beginA4 has already opened the first page; a newPage() for it too would put a blank page
        // in front.
        if (i > 0)
            writer.newPage();
        const Page& page = pages.at(i);
        if (!page.scanned) {
            painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignLeft | Qt::AlignTop, page.text);
            continue;
        }
        const QImage scan = scanOf(page.text, widthInches100);
        // Keeps the picture's proportions at the full width of the page. A scan of 2481 by 1200 on
        // a writer 9000 units wide becomes 9000 * 1200 / 2481 = 4353 units high; dividing first
        // would lose the fraction.
        const int height = writer.width() * scan.height() / scan.width();
        painter.drawImage(QRect(0, 0, writer.width(), height), scan);
    }
    // Ending the painter completes the document, and its result is what the caller gets.
    return painter.end();
}

namespace {

// The glyphs of a laid-out line drawn from left to right: the line's runs cut
// into pieces wherever a glyph of another run comes between.
void drawLeftToRight(QPainter& painter, const QPointF& origin, const QList<QGlyphRun>& runs)
{
    // One glyph taken out of its run: x is the sort key, and run leads back to the entry of runs
    // that holds its font.
    struct Glyph
    {
        qreal x;
        int run;
        quint32 index;
        QPointF position;
    };
    QVector<Glyph> glyphs;
    for (int r = 0; r < runs.size(); ++r) {
        const QVector<quint32> indexes = runs.at(r).glyphIndexes();
        const QVector<QPointF> positions = runs.at(r).positions();
        for (int i = 0; i < indexes.size(); ++i)
            glyphs.append({positions.at(i).x(), r, indexes.at(i), positions.at(i)});
    }
    // Stable, so glyphs at the same x, such as a mark set on its letter, stay in the order in
    // which the runs gave them.
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    // No step in the loop's head: the inner loop moves i on, at least by one because its first
    // test compares a glyph with its own run. With run 0 at x 0, 10 and 40 and run 1 at 20 and 30,
    // the pieces are 0 and 10, then 20 and 30, then 40.
    for (int i = 0; i < glyphs.size();) {
        // Starting from a copy of the run keeps its font and other properties; only the glyphs and
        // their positions are replaced below. Positions stay relative to the whole layout, so
        // every piece is drawn from the same origin.
        QGlyphRun piece = runs.at(glyphs.at(i).run);
        QVector<quint32> indexes;
        QVector<QPointF> positions;
        const int run = glyphs.at(i).run;
        for (; i < glyphs.size() && glyphs.at(i).run == run; ++i) {
            indexes.append(glyphs.at(i).index);
            positions.append(glyphs.at(i).position);
        }
        piece.setGlyphIndexes(indexes);
        piece.setPositions(positions);
        painter.drawGlyphRun(origin, piece);
    }
}

} // namespace

// Both orders use the same shaped layout and so put the same glyphs in the same places; only the
// sequence in which they are written to the page differs.
bool writeRightToLeftPdf(const QString& path, const QStringList& lines, GlyphOrder order)
{
    QPdfWriter writer(path);
    QPainter painter;
    if (!beginA4(writer, painter, path))
        return false;
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    QTextOption option(Qt::AlignRight);
    option.setTextDirection(Qt::RightToLeft);
    qreal y = 0;
    for (const QString& text : lines) {
        // Laid out against the writer, so that font metrics are in its units and not in those of a
        // screen.
        QTextLayout layout(text, font, &writer);
        // Direction and alignment have to be set before the layout begins, and the line's width
        // before it ends, as they decide where the glyphs go.
        layout.setTextOption(option);
        layout.beginLayout();
        // Only one line is created, so a text wider than the page loses what would wrap.
        QTextLine line = layout.createLine();
        line.setLineWidth(writer.width());
        layout.endLayout();
        if (order == GlyphOrder::Visual)
            drawLeftToRight(painter, QPointF(0, y), layout.glyphRuns());
        else
            layout.draw(&painter, QPointF(0, y));
        // Twice the line's height leaves an empty line between texts. Nothing here starts a new
        // page, so the lines must fit on one.
        y += 2 * line.height();
    }
    return painter.end();
}

namespace {

// Needs qpdf on the search path. The wait is tested first, because exit status and code mean
// something only once the process has finished; it is false both when qpdf cannot start and when
// it takes over 30 seconds. Any exit code but 0 counts as failure, even the one qpdf uses for mere
// warnings.
bool runQpdf(const QStringList& arguments)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    if (!qpdf.waitForFinished(30000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) {
        qWarning() << "qpdf failed:" << qpdf.errorString() << qpdf.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

// qpdf takes --empty in place of an input file, so the one path left is the output.
bool writePagelessPdf(const QString& path)
{
    return runQpdf({QStringLiteral("--empty"), path});
}

// qpdf reads its arguments by place: user password, owner password and key length in bits directly
// after --encrypt, then restrictions up to the "--", then the two files. A restriction added after
// the "--" would be taken for a file name.
bool writeLockedCopy(const QString& source, const QString& target, Lock lock)
{
    const QString user = lock == Lock::UserPassword ? QStringLiteral("secret") : QString();
    QStringList arguments{QStringLiteral("--encrypt"), user, QStringLiteral("owner"), QStringLiteral("256")};
    if (lock == Lock::CopyForbidden)
        arguments << QStringLiteral("--extract=n");
    arguments << QStringLiteral("--") << source << target;
    return runQpdf(arguments);
}

// Bodies go in exactly as given, each between its "obj" and "endobj" lines, while their offsets
// are noted for the table at the end. The first object follows the 9 bytes of the header, so its
// entry reads "0000000009 00000 n ".
QByteArray handWrittenPdf(const QList<QByteArray>& objects, const QByteArray& trailerEntries)
{
    // append() grows the buffer geometrically; += of a concatenation grows it
    // to the exact size each time, which costs the square of a large file.
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object's number is written, since the table must point at that number.
        offsets << pdf.size();
        pdf.append(QByteArray::number(i + 1)).append(" 0 obj\n").append(objects.at(i)).append("\nendobj\n");
    }
    const int xref = pdf.size();
    // The count includes entry 0, the head of the list of free objects, so two objects give "0 3".
    // An entry must be exactly 20 bytes, which is why a space stands before each line end.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const int offset : offsets)
        pdf.append(QByteArray::number(offset).rightJustified(10, '0')).append(" 00000 n \n");
    // The catalog is always object 1 here. The caller's entries are put in unchecked, so they must
    // be whole key and value pairs and not repeat /Size or /Root.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailerEntries
           + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

// /Length counts the data alone, without the line ends around it: "/X Do" gives 5. Data named as
// filtered in the dictionary must arrive already encoded.
QByteArray stream(const QByteArray& dictionary, const QByteArray& data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One of the standard fonts a reader supplies itself, so it needs no font file and no widths.
const QByteArray helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

} // namespace

// Objects: catalog, page tree, page, the two fields, font, empty appearance, page content. The
// appearance is written in both cases, so the content stays object 8 whether or not a field refers
// to it.
bool writeFormPdf(const QString& path, bool staleAppearances)
{
    const QByteArray appearance = staleAppearances ? " /AP << /N 7 0 R >>" : "";
    // Field and widget share one dictionary, so the same object stands in both /Fields and
    // /Annots. A bottom of 140 gives a box from 140 to 160. Name and value go into the parentheses
    // unescaped.
    const auto field = [&](const char* name, const char* value, int bottom) -> QByteArray {
        return QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + name + ") /V (" + value + ") /Rect [100 "
               + QByteArray::number(bottom) + " 250 " + QByteArray::number(bottom + 20)
               + "] /DA (/Helv 12 Tf 0 g) /P 3 0 R /F 4" + appearance + " >>";
    };
    // The labels' baselines are at 145 and 145 - 40 = 105, each inside the height of its field's
    // box.
    return TestFiles::writeFile(
        path,
        handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /NeedAppearances "
                            + QByteArray(staleAppearances ? "true" : "false")
                            + " /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 6 0 R >> >> >> >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 6 0 R >> >> "
                        "/Contents 8 0 R /Annots [4 0 R 5 0 R] >>",
                        field("first", "Alice", 140), field("second", "Bob", 100), helvetica,
                        stream("/Type /XObject /Subtype /Form /BBox [0 0 150 20]", "/Tx BMC\nEMC"),
                        stream("", "BT /F1 12 Tf 20 145 Td (Name:) Tj 0 -40 Td (Friend:) Tj ET")}));
}

namespace {

// One page drawing `content` in /F1, a composite font without a font file
// whose glyph i (from 1) names `glyphTexts`[i - 1], nothing for an empty
// text: MuPDF draws it with a font of its own, and its text is what the
// font's map says.
bool writeMappedFontPdf(const QString& path, const QByteArray& content, const QStringList& glyphTexts)
{
    // The code space is two bytes wide because Identity-H, the font's encoding, reads two bytes
    // per glyph.
    QByteArray map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def "
                     "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    for (int i = 0; i < glyphTexts.size(); ++i) {
        // UTF-16, big-endian.
        QByteArray unicode;
        // A character outside the basic plane contributes both of its surrogates: U+1F600 becomes
        // d83dde00.
        for (const QChar unit : glyphTexts.at(i))
            unicode += QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
        // Codes start at 1, as glyph 0 stands for a missing one. Each entry has a block of its
        // own, which keeps clear of the limit of 100 entries a block however many glyphs there
        // are.
        map += "1 beginbfchar <" + QByteArray::number(i + 1, 16).rightJustified(4, '0') + "> <" + unicode
               + "> endbfchar\n";
    }
    map += "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Objects: catalog, page tree, page, content, composite font, its descendant, the map, the
    // descriptor. /DW 600 lets each glyph advance 0.6 of the font size, 7.2 points at 12.
    return TestFiles::writeFile(
        path,
        handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        stream({}, content),
                        "<< /Type /Font /Subtype /Type0 /BaseFont /Mapped /Encoding /Identity-H /DescendantFonts "
                        "[6 0 R] /ToUnicode 7 0 R >>",
                        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mapped /CIDSystemInfo << /Registry (Adobe) "
                        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 600 /CIDToGIDMap /Identity >>",
                        stream({}, map),
                        "<< /Type /FontDescriptor /FontName /Mapped /Flags 4 /FontBBox [0 -200 1000 900] "
                        "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"}));
}

// The code of entry `index` in the map of writeMappedFontPdf, and it must count from 1 as that
// does: 0 gives 0001, 9 gives 000a. Four digits hold indexes up to 65534.
QByteArray glyphCode(int index)
{
    return QByteArray::number(index + 1, 16).rightJustified(4, '0');
}

} // namespace

// Gathers the distinct characters in order of first appearance while it writes the content; a
// character's place in that list is its glyph, and the list then becomes the font's map. "abba" is
// drawn as glyphs 1, 2, 2, 1.
bool writeMappedTextPdf(const QString& path, const QStringList& lines, TextLayout layout)
{
    const bool vertical = layout != TextLayout::Lines;
    // One glyph per character.
    QStringList characters;
    QByteArray content = "BT /F1 12 Tf ";
    for (int i = 0; i < lines.size(); ++i) {
        // Three lines give columns 0, -1, -2 from the right, at x 500, 470, 440, and -3, -2, -1
        // from the left, at 410, 440, 470.
        const int column = layout == TextLayout::ColumnsFromLeft ? i - int(lines.size()) : -i;
        const QByteArray x = QByteArray::number(vertical ? 500 + 30 * column : 40);
        int y = vertical ? 760 : 760 - 20 * i;
        // Tm sets the position outright, so no line depends on where the one before ended.
        content += "1 0 0 1 " + x + " " + QByteArray::number(y) + " Tm <";
        // Code points, not UTF-16 units, so that a surrogate pair is one glyph and not two.
        const auto line = lines.at(i).toUcs4();
        for (int k = 0; k < line.size(); ++k) {
            const uint code = line.at(k);
            const QString c = QChar::requiresSurrogates(code)
                                  ? QString(QChar(QChar::highSurrogate(code))) + QChar(QChar::lowSurrogate(code))
                                  : QString(QChar(code));
            if (!characters.contains(c))
                characters << c;
            // A column's glyphs each placed by itself, one size below the
            // last, in the horizontal font.
            if (vertical && k > 0) {
                // Closes and shows the string so far, then opens another 12 points lower, the size
                // set by Tf: the first glyph is at 760, the second at 748.
                y -= 12;
                content += "> Tj 1 0 0 1 " + x + " " + QByteArray::number(y) + " Tm <";
            }
            content += glyphCode(int(characters.indexOf(c)));
        }
        content += "> Tj ";
    }
    content += "ET";
    return writeMappedFontPdf(path, content, characters);
}

// Repeated texts are not merged, unlike in writeMappedTextPdf: entry i is always glyph i + 1, so
// "a", "" and "a" are drawn as 000100020003.
bool writeGlyphTextPdf(const QString& path, const QStringList& glyphTexts)
{
    QByteArray content = "BT /F1 12 Tf 40 760 Td <";
    for (int i = 0; i < glyphTexts.size(); ++i)
        content += glyphCode(i);
    content += "> Tj ET";
    return writeMappedFontPdf(path, content, glyphTexts);
}

// Only the font's /ToUnicode map is wrong; the character codes in the content are the ordinary
// ones, so the glyphs drawn are right. Runs of spaces shrink to one, and a word longer than
// lineLength is kept whole on a line of its own.
bool writeMisnamedTextPdf(const QString& path, const QString& text, Misnaming misnaming, int lineLength)
{
    QByteArray content = "BT /F1 14 Tf 18 TL 40 760 Td ";
    QString line;
    const auto flush = [&] {
        QByteArray escaped = line.toLatin1();
        // The backslash goes first; later it would double the backslashes just put before the
        // parentheses.
        escaped.replace('\\', "\\\\").replace('(', "\\(").replace(')', "\\)");
        content += "(" + escaped + ") Tj T* ";
        line.clear();
    };
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the space that would join the word. With a limit of 10, "hello big" is 9 long
        // and "world" would make it 15, so the line is flushed first.
        if (!line.isEmpty() && line.size() + 1 + word.size() > lineLength)
            flush();
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        flush();
    content += "ET";
    // The ranges cover codes 20 to 7E. For private use, A (41) becomes E020 + 21 = E041. For wrong
    // letters, A to M and N to Z trade places in both cases and the rest keep their names; the
    // leading 7 must match the number of ranges.
    const QByteArray ranges = misnaming == Misnaming::PrivateUse
                                  ? "1 beginbfrange <20> <7E> <E020> endbfrange "
                                  : "7 beginbfrange <20> <40> <0020> <41> <4D> <004E> <4E> <5A> <0041> "
                                    "<5B> <60> <005B> <61> <6D> <006E> <6E> <7A> <0061> <7B> <7E> <007B> endbfrange ";
    const QByteArray map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Misnamed def "
                           "1 begincodespacerange <00> <FF> endcodespacerange "
                           + ranges + "endcmap CMapName currentdict /CMap defineresource pop end end";
    return TestFiles::writeFile(
        path,
        handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        stream({}, content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                        stream({}, map)}));
}

// Four objects precede the pages, so page i is object i + 5.
bool writeManyPages(const QString& path, int count)
{
    // Objects: catalog, page tree, the shared content, the font, then the pages.
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids.append(QByteArray::number(i + 5)).append(" 0 R ");
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>",
                              stream({}, "BT /F1 12 Tf 72 720 Td (page) Tj ET"), helvetica};
    // Nothing in a page's body depends on its number, so one body serves them all.
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R "
                            "/Resources << /Font << /F1 4 0 R >> >> >>";
    for (int i = 0; i < count; ++i)
        objects << page;
    return TestFiles::writeFile(path, handWrittenPdf(objects));
}

// Seven objects precede the text pages, so text page i is object i + 8; the picture's own page is
// object 3 and comes first in /Kids.
bool writePictureThenPages(const QString& path, int count)
{
    // Objects: catalog, page tree, the picture's page, its content, the
    // picture, the shared text content, the font, then the text pages.
    QByteArray kids = "3 0 R ";
    for (int i = 0; i < count; ++i)
        kids.append(QByteArray::number(i + 8)).append(" 0 R ");
    // White with a black diagonal, one byte per pixel, row by row: pixel i of row i is at i * 64 +
    // i. The stream has no filter, so its size must be exactly width times height.
    QByteArray pixels(64 * 64, char(0xff));
    for (int i = 0; i < 64; ++i)
        pixels[i * 64 + i] = 0;
    QByteArray text = "BT /F1 8 Tf 12 TL 36 756 Td ";
    const QByteArray words = "A line of text that a worker sends only once it has read the whole file. ";
    // The sentence is 73 characters long, so it is doubled before being cut to 80.
    const QByteArray line = "(" + words.repeated(2).left(80) + ") Tj T* ";
    // 50 lines, 12 points apart from 756 down, end at 756 - 49 * 12 = 168, still on the page.
    text.append(line.repeated(50)).append("ET");
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count + 1) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im 5 0 R >> >> >>",
        stream({}, "q 468 0 0 648 72 72 cm /Im Do Q"),
        stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
               pixels),
        stream({}, text),
        helvetica};
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
                            "/Resources << /Font << /F1 7 0 R >> >> >>";
    for (int i = 0; i < count; ++i)
        objects << page;
    return TestFiles::writeFile(path, handWrittenPdf(objects));
}

// Each form has resources of its own, so the one name /X means a different form at each level.
// With a depth of 3 the forms are objects 5, 6 and 7, and the last paints a square. The page
// itself draws object 5, so depth must be at least 1.
bool writeNestedForms(const QString& path, int depth)
{
    // Objects: catalog, page tree, the page, then form i as object i + 4.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                              "/Resources << /XObject << /X 5 0 R >> >> >>",
                              stream({}, "/X Do")};
    for (int i = 1; i <= depth; ++i) {
        const QByteArray resources =
            i < depth ? " /Resources << /XObject << /X " + QByteArray::number(i + 5) + " 0 R >> >>" : QByteArray();
        objects << stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]" + resources,
                          i < depth ? "/X Do" : "0 0 1 1 re f");
    }
    return TestFiles::writeFile(path, handWrittenPdf(objects));
}

bool writeInflatingString(const QString& path, qint64 letters)
{
    // Run-length coded (a run of 128 letters in two bytes), then deflated:
    // the stored stream stays small however long the string.
    const QByteArray head = "BT /F1 12 Tf 72 720 Td (";
    const QByteArray tail = ") Tj ET";
    // A length byte of n announces n + 1 literal bytes, so this takes 1 to 128 bytes; the 24 of
    // the head get the length byte 23.
    const auto literal = [](const QByteArray& bytes) -> QByteArray { return char(bytes.size() - 1) + bytes; };
    // Above 128 the length byte n means 257 - n copies of the next byte: 0x81 is 129, hence 128
    // copies.
    const QByteArray run = QByteArray(1, char(0x81)) + 'A';
    QByteArray coded = literal(head) + run.repeated(int(letters / 128));
    // 300 letters are two runs and a literal of 44. An empty literal would get a length byte of
    // 255, which is a repeat, so nothing is added when no letters are left over.
    if (letters % 128 != 0)
        coded += literal(QByteArray(int(letters % 128), 'A'));
    // 128 marks the end of run-length data.
    coded += literal(tail) + char(128);
    // qCompress puts the uncompressed length in front of a zlib stream.
    const QByteArray deflated = qCompress(coded, 9).mid(4);

    // Filters are listed in the order of decoding, the reverse of the encoding above: inflate
    // first, then expand the runs.
    return TestFiles::writeFile(
        path, handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              stream("/Filter [/FlateDecode /RunLengthDecode]", deflated), helvetica}));
}

// Four objects precede the fonts, so /F0 is object 5. Each font is a separate object with its own
// /Name, though all are Helvetica.
bool writeManyFonts(const QString& path, int count)
{
    // Objects: catalog, page tree, the page, its content, then the fonts.
    QByteArray fonts;
    QByteArray content = "BT 72 720 Td ";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "/F" + QByteArray::number(i);
        fonts.append(name).append(' ').append(QByteArray::number(i + 5)).append(" 0 R ");
        content.append(name).append(" 12 Tf (a) Tj ");
    }
    content += "ET";
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                              "/Resources << /Font << "
                                  + fonts + ">> >> >>",
                              stream("/Filter /FlateDecode", qCompress(content, 9).mid(4))};
    for (int i = 0; i < count; ++i)
        objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /F" + QByteArray::number(i) + " >>";
    return TestFiles::writeFile(path, handWrittenPdf(objects));
}

// Saves and restores balance: a depth of 2 gives "q q 0 0 1 1 re f Q Q ". Such repetition deflates
// to very little, so the stored file stays small at great depths.
bool writeNestedSaves(const QString& path, int depth)
{
    const QByteArray content = QByteArray("q ").repeated(depth) + "0 0 1 1 re f " + QByteArray("Q ").repeated(depth);
    return TestFiles::writeFile(
        path, handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                              stream("/Filter /FlateDecode", qCompress(content, 9).mid(4))}));
}

// Content and picture are shared by all the pages, so only the page dictionaries grow with the
// count.
bool writeImagePages(const QString& path, int count, int scale)
{
    // Objects: catalog, page tree, the shared content, the picture, then the pages.
    QByteArray kids;
    for (int i = 0; i < count; ++i)
        kids.append(QByteArray::number(i + 5)).append(" 0 R ");
    QByteArray pixels(64 * 64, char(0xff));
    for (int i = 0; i < 64; ++i)
        pixels[i * 64 + i] = 0;
    const QByteArray times = QByteArray::number(scale);
    // The later cm applies first, so the picture is placed on a Letter page with margins of 72
    // points and then enlarged with it. A scale of 2 gives a page of 1224 by 1584 with a picture
    // of 936 by 1296 at 144, 144.
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(count) + " >>",
        stream({}, "q " + times + " 0 0 " + times + " 0 0 cm 468 0 0 648 72 72 cm /Im Do Q"),
        stream("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8",
               pixels)};
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(612 * scale) + " "
                            + QByteArray::number(792 * scale)
                            + "] /Contents 3 0 R /Resources << /XObject << /Im 4 0 R >> >> >>";
    for (int i = 0; i < count; ++i)
        objects << page;
    return TestFiles::writeFile(path, handWrittenPdf(objects));
}

} // namespace PdfFixtures
