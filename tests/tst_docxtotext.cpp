/*
 * Checks the conversion of DOCX packages to plain text, from paragraphs, fields and embedded parts
 * through list labels, comments and running heads to the reasons given for files that cannot be
 * read. Small builders assemble fragments of WordprocessingML, and rows combine them into a main
 * part plus extra parts. A test function writes these as a real package into one shared temporary
 * directory, converts it and compares the whole text, so a stray space or line break fails a row.
 * Relationship ids tie the pieces together: an rIdN in a fragment means the N-th entry of the
 * relationships part in the same row. The failure tests prepare damaged files while their rows are
 * being collected and expect a ConversionError with an exact reason.
 */
#include "DocxFixtures.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCXtoText.h"
#include "helpers/helper_Markdown.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using DocxFixtures::Part;
using Parts = QVector<Part>;
// Lets a QVariant hold Parts, which addColumn<Parts>() and QFETCH need. The macro specialises a Qt
// template, so it has to stand at global scope, before the unnamed namespace.
Q_DECLARE_METATYPE(Parts)

namespace {

// The text goes into the XML as it is, without escaping. Rows rely on that to pass an entity
// reference or an invalid byte, so ordinary text with "&" or "<" must be escaped by the caller.
// The preserve attribute keeps spaces at either end.
QByteArray para(const QByteArray& text)
{
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

// A negative numId writes no numbering properties at all, so the paragraph can get its numbering
// from `style` alone. Zero is different: it is written out and switches off the numbering that the
// style would give.
QByteArray listItem(int numId, int level, const QByteArray& text, const QByteArray& style = QByteArray())
{
    const QByteArray styleXml = style.isEmpty() ? QByteArray() : "<w:pStyle w:val=\"" + style + "\"/>";
    const QByteArray numbering = numId < 0
                                     ? QByteArray()
                                     : "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) + "\"/><w:numId w:val=\""
                                           + QByteArray::number(numId) + "\"/></w:numPr>";
    return "<w:p><w:pPr>" + styleXml + numbering + "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// `extra` is placed after the label text, where rows put a font for the bullet or a restart rule.
// In `text`, %1 stands for the number of level 0 and %2 for that of level 1, so placeholders count
// from one although `index` counts from zero.
QByteArray level(int index, const QByteArray& format, const QByteArray& text, const QByteArray& extra = QByteArray())
{
    return "<w:lvl w:ilvl=\"" + QByteArray::number(index) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + format
           + "\"/><w:lvlText w:val=\"" + text + "\"/>" + extra + "</w:lvl>";
}

// numbering.xml with abstract list 0 made of `levels`, and list instances
// 1 (plain) and 2 (level 0 overridden to start at 5).
Part numberingPart(const QByteArray& levels)
{
    return {QStringLiteral("word/numbering.xml"),
            "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
            "<w:abstractNum w:abstractNumId=\"0\">"
                + levels
                + "</w:abstractNum>"
                  "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                  "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/>"
                  "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
                  "</w:numbering>"};
}

// numbering.xml holding `definitions` (w:abstractNum and w:num elements).
Part numberingOf(const QByteArray& definitions)
{
    // The mc prefix is declared on the root because one row wraps a number format in
    // mc:AlternateContent.
    return {QStringLiteral("word/numbering.xml"),
            "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
            " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                + definitions + "</w:numbering>"};
}

// `content` may be levels, or a link to or from a numbering style. An abstract list with a link
// and no levels takes them from the list that the style leads to.
QByteArray abstractNum(int id, const QByteArray& content)
{
    return "<w:abstractNum w:abstractNumId=\"" + QByteArray::number(id) + "\">" + content + "</w:abstractNum>";
}

// A list instance, which is what paragraphs refer to by numId. Several instances may name the same
// abstract list, and `overrides` changes levels for this instance alone.
QByteArray num(int id, int abstractId, const QByteArray& overrides = QByteArray())
{
    return "<w:num w:numId=\"" + QByteArray::number(id) + "\"><w:abstractNumId w:val=\""
           + QByteArray::number(abstractId) + "\"/>" + overrides + "</w:num>";
}

// A level starting at `start`.
QByteArray levelFrom(int index, qint64 start, const QByteArray& format, const QByteArray& text)
{
    // The start is 64 bits wide, so a row can write numbers up to and past the 32-bit limit into
    // the XML without overflow on this side.
    return "<w:lvl w:ilvl=\"" + QByteArray::number(index) + "\"><w:start w:val=\"" + QByteArray::number(start)
           + "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text + "\"/></w:lvl>";
}

// A document relationships part naming one related part as rId1.
Part relatedPart(const char* type, const char* target)
{
    return {QStringLiteral("word/_rels/document.xml.rels"),
            DocxFixtures::relationships({{QLatin1String(type), QLatin1String(target)}})};
}

// A legacy form field: its form data, instruction and end, with no result.
QByteArray formField(const QByteArray& formData, const QByteArray& instructionText)
{
    // The field has no "separate" mark and so no saved result. Text in the output for such a field
    // can come only from the state in its form data.
    return "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"F\"/><w:enabled/>" + formData
           + "</w:ffData></w:fldChar></w:r><w:r><w:instrText xml:space=\"preserve\">" + instructionText
           + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

QByteArray mathRun(const QByteArray& text)
{
    return "<m:r><m:t>" + text + "</m:t></m:r>";
}

// A complex field is a flat run of marks, not one element: begin, instruction, separate, result,
// end. Text before the separate mark belongs to the instruction, and text after it is the result
// to show. Nested fields repeat the pattern inside either half, so a reader has to keep track of
// how deep it is.
const QByteArray kFieldStart = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>";
const QByteArray kFieldSeparate = "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
const QByteArray kFieldEnd = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";

QByteArray instruction(const QByteArray& text)
{
    return "<w:r><w:instrText xml:space=\"preserve\">" + text + "</w:instrText></w:r>";
}

QByteArray run(const QByteArray& text)
{
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A complex field whose instruction is `code` and whose saved result is `result`.
QByteArray field(const QByteArray& code, const QByteArray& result)
{
    return kFieldStart + instruction(code) + kFieldSeparate + run(result) + kFieldEnd;
}

// A section's reference to its header or footer ("header", "first") by relationship rIdN.
QByteArray pageReference(const QByteArray& kind, const QByteArray& type, int id)
{
    // `id` is the position, counted from one, of the target in the list given to
    // documentRelationships(). Reordering that list changes which part a reference reaches.
    return "<w:" + kind + "Reference w:type=\"" + type + "\" r:id=\"rId" + QByteArray::number(id) + "\"/>";
}

// A header (word/headerN.xml) or footer (word/footerN.xml) part holding `content`.
Part pagePart(const QByteArray& name, const QByteArray& content)
{
    // The root element follows from the start of the name: "footer1.xml" gets w:ftr, and other
    // names get w:hdr.
    return {QStringLiteral("word/") + QString::fromLatin1(name),
            DocxFixtures::wrapPart(name.startsWith("footer") ? "w:ftr" : "w:hdr", content)};
}

// The document's relationships: targets in word/, as rId1, rId2, ... in order.
Part documentRelationships(const QVector<QPair<QString, QString>>& typesAndTargets)
{
    return {QStringLiteral("word/_rels/document.xml.rels"), DocxFixtures::relationships(typesAndTargets)};
}

// A text box anchored in a paragraph, as Word writes it: DrawingML with a VML fallback.
QByteArray textBox(const QByteArray& paragraphs)
{
    // The same paragraphs are written twice, once in the choice and once in the fallback. A reader
    // that follows both branches would print the box twice.
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData>"
           "<wps:wsp><wps:txbx><w:txbxContent>"
           + paragraphs
           + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
             "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>"
           + paragraphs + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

// A comment, its paragraphs given as (w14:paraId, text).
QByteArray comment(int id, const QByteArray& author, const QVector<QPair<QByteArray, QByteArray>>& paragraphs)
{
    // An empty author leaves the attribute out instead of writing it empty. The output must then
    // show the comment without a name and without the colon after it.
    QByteArray xml = "<w:comment w:id=\"" + QByteArray::number(id) + "\""
                     + (author.isEmpty() ? QByteArray() : " w:author=\"" + author + "\"") + ">";
    // Each paragraph carries its own paraId, since threads point at a paragraph and not at the
    // comment's id. The annotationRef run comes first in each paragraph and must add nothing to
    // the text.
    for (const auto& [paraId, text] : paragraphs)
        xml += "<w:p w14:paraId=\"" + paraId + "\"><w:r><w:annotationRef/></w:r>" + run(text) + "</w:p>";
    return xml + "</w:comment>";
}

Part commentsPart(const QByteArray& comments)
{
    return {QStringLiteral("word/comments.xml"),
            "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
            " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
                + comments + "</w:comments>"};
}

// commentsExtended: (paraId, parent paraId) pairs; an empty parent makes a comment that answers none.
Part threadsPart(const QVector<QPair<QByteArray, QByteArray>>& paragraphs)
{
    QByteArray xml = "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">";
    // Without a parent the paraIdParent attribute is absent altogether, which is how a comment
    // that starts a thread looks.
    for (const auto& [paraId, parent] : paragraphs)
        xml += "<w15:commentEx w15:paraId=\"" + paraId + "\""
               + (parent.isEmpty() ? QByteArray() : " w15:paraIdParent=\"" + parent + "\"") + " w15:done=\"0\"/>";
    return {QStringLiteral("word/commentsExtended.xml"), xml + "</w15:commentsEx>"};
}

// The anchor of comment `id` around `text`: its range and its mark.
QByteArray commented(int id, const QByteArray& text)
{
    // Three elements share the id. The range marks surround the text, while the reference after
    // them is the mark itself. An empty `text` still leaves a complete anchor at its place.
    const QByteArray number = QByteArray::number(id);
    return "<w:commentRangeStart w:id=\"" + number + "\"/>" + run(text) + "<w:commentRangeEnd w:id=\"" + number
           + "\"/><w:r><w:commentReference w:id=\"" + number + "\"/></w:r>";
}

// Given as a full URI, unlike the short type names used for comments, headers and footers.
const QString kThreadsType = QStringLiteral("http://schemas.microsoft.com/office/2011/relationships/commentsExtended");

} // namespace

// The tests share one temporary directory, and rows of the same function write to the same file
// name, each replacing the file of the row before. That works because QtTest runs rows one after
// another and each conversion is finished before the next file is written.
class TestDocxToText : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before the other tests, and if it fails they are not run, so the rest may
    // take the directory as given.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void paragraphs_data();
    void paragraphs();
    void headersAndFooters_data();
    void headersAndFooters();
    void comments_data();
    void comments();
    void listLabels_data();
    void listLabels();
    void wordListRules_data();
    void wordListRules();
    void manyListInstances();
    void strictPackageWithOtherPrefixAndPartName();
    void pathWithAccentsAndEmoji();
    void failures_data();
    void failures();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The text of a document made of `body`, `numbering` and, unless empty, a
    // styles part holding `styles`.
    QString convertList(const Part& numbering, const QByteArray& styles, const QByteArray& body);

    // Removes the directory with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestDocxToText::paragraphs_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Parts>("extraParts");
    QTest::addColumn<QString>("expected");
    using DocxFixtures::wrapBody;

    // An empty paragraph still ends a line, hence the blank line between the two texts. No line
    // end follows the last paragraph.
    QTest::newRow("title, empty paragraph, body")
        << wrapBody(para("Title") + "<w:p/>" + para("Body text")) << Parts() << QStringLiteral("Title\n\nBody text");
    QTest::newRow("empty body") << wrapBody(QByteArray()) << Parts() << QString();
    // Cells are read row by row, each paragraph on its own line. The nested table sits in the
    // second cell, so "n1" and "n2" come straight after "B1" and before the next outer row begins.
    QTest::newRow("table cells row by row, nested table in place")
        << wrapBody("<w:tbl><w:tr><w:tc>" + para("A1") + "</w:tc><w:tc>" + para("B1") + "<w:tbl><w:tr><w:tc>"
                    + para("n1") + "</w:tc><w:tc>" + para("n2") + "</w:tc></w:tr></w:tbl></w:tc></w:tr><w:tr><w:tc>"
                    + para("A2") + "</w:tc><w:tc>" + para("B2") + "</w:tc></w:tr></w:tbl>" + para("after"))
        << Parts() << QStringLiteral("A1\nB1\nn1\nn2\nA2\nB2\nafter");
    // The text reads as if the changes had been accepted: w:del and w:moveFrom vanish, while w:ins
    // and w:moveTo stay. Moved text therefore appears once, at its new place.
    QTest::newRow("revisions: deleted and moved away out, inserted and moved here in")
        << wrapBody("<w:p><w:r><w:t xml:space=\"preserve\">keep </w:t></w:r>"
                    "<w:del w:id=\"1\" w:author=\"x\"><w:r><w:delText>gone </w:delText></w:r></w:del>"
                    "<w:ins w:id=\"2\" w:author=\"x\"><w:r><w:t xml:space=\"preserve\">added </w:t></w:r></w:ins>"
                    "<w:moveFrom w:id=\"3\" w:author=\"x\"><w:r><w:t>away </w:t></w:r></w:moveFrom>"
                    "<w:moveTo w:id=\"4\" w:author=\"x\"><w:r><w:t>here</w:t></w:r></w:moveTo></w:p>")
        << Parts() << QStringLiteral("keep added here");
    // Here w:del stands in the run properties of the paragraph itself, so it marks the paragraph's
    // end as deleted and not its text. "one " keeps its words and loses its line end.
    QTest::newRow("deleted paragraph mark joins the next paragraph")
        << wrapBody("<w:p><w:pPr><w:rPr><w:del w:id=\"1\" w:author=\"x\"/></w:rPr></w:pPr>"
                    "<w:r><w:t xml:space=\"preserve\">one </w:t></w:r></w:p>"
                    + para("two"))
        << Parts() << QStringLiteral("one two");
    // Both kinds of field are covered. The complex field hides everything up to its separate mark,
    // while w:fldSimple keeps its instruction in an attribute, so its content is the result and
    // can be read directly.
    QTest::newRow("field result, never its instruction")
        << wrapBody("<w:p><w:r><w:t xml:space=\"preserve\">See page </w:t></w:r>" + kFieldStart
                    + instruction(" PAGEREF x \\h ") + kFieldSeparate + "<w:r><w:t>7</w:t></w:r>" + kFieldEnd
                    + "<w:fldSimple w:instr=\" DATE \"><w:r><w:t xml:space=\"preserve\">, today</w:t></w:r>"
                      "</w:fldSimple></w:p>")
        << Parts() << QStringLiteral("See page 7, today");
    // When "inner" appears, its own field is past the separate mark but the outer one is not. A
    // reader that remembered just one state would print it, so text may show only when no
    // enclosing field is still in its instruction.
    QTest::newRow("field nested in another's instruction is instruction too")
        << wrapBody("<w:p>" + kFieldStart + instruction(" IF ") + kFieldStart + instruction(" MERGEFIELD a ")
                    + kFieldSeparate + "<w:r><w:t>inner</w:t></w:r>" + kFieldEnd + instruction(" = 1 ") + kFieldSeparate
                    + "<w:r><w:t>outer</w:t></w:r>" + kFieldEnd + "</w:p>")
        << Parts() << QStringLiteral("outer");
    // The box is anchored between two runs of one paragraph. Its text has to wait until that
    // paragraph is complete, which gives "Anchor text" first, then "Box", then the next paragraph.
    QTest::newRow("text box once, after its anchoring paragraph")
        << wrapBody("<w:p><w:r><w:t>Anchor</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">"
                    "<w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>"
                    + para("Box")
                    + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
                      "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>"
                    + para("Box")
                    + "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>"
                      "<w:r><w:t xml:space=\"preserve\"> text</w:t></w:r></w:p>"
                    + para("Next"))
        << Parts() << QStringLiteral("Anchor text\nBox\nNext");
    // These wrappers add nothing of their own, inside a paragraph as well as around whole ones.
    // The link's target rId9 is not supplied by this row, and its text must be read all the same.
    QTest::newRow("content of links, tags, controls and direction runs")
        << wrapBody("<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>link</w:t></w:r></w:hyperlink>"
                    "<w:smartTag w:element=\"x\"><w:r><w:t xml:space=\"preserve\"> tag</w:t></w:r></w:smartTag>"
                    "<w:customXml w:element=\"x\"><w:r><w:t xml:space=\"preserve\"> custom</w:t></w:r></w:customXml>"
                    "<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t xml:space=\"preserve\"> control</w:t></w:r>"
                    "</w:sdtContent></w:sdt>"
                    "<w:dir w:val=\"rtl\"><w:r><w:t xml:space=\"preserve\"> dir</w:t></w:r></w:dir>"
                    "<w:bdo w:val=\"rtl\"><w:r><w:t xml:space=\"preserve\"> bdo</w:t></w:r></w:bdo></w:p>"
                    "<w:sdt><w:sdtContent>"
                    + para("block") + "</w:sdtContent></w:sdt>")
        << Parts() << QStringLiteral("link tag custom control dir bdo\nblock");
    // The small reading aid in w:rt comes before the base in the XML and is dropped. Only the base
    // character belongs to the running text.
    QTest::newRow("ruby base without its annotation")
        << wrapBody("<w:p><w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>かん</w:t></w:r></w:rt>"
                    "<w:rubyBase><w:r><w:t>漢</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p>")
        << Parts() << QStringLiteral("漢");
    // w:tab has two meanings: a tab stop inside w:tabs and a tab character inside a run. Symbols
    // depend on their font: F061 in Symbol is alpha and F0FC in Wingdings a check mark, while F041
    // in an ordinary font falls back to its low byte 41, the letter A. 00DA is taken as it stands.
    // Both w:br and w:cr end a line, and the soft hyphen is kept as U+00AD.
    QTest::newRow("inline specials; tab stops are not tabs")
        << wrapBody("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                    "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t>"
                    "<w:noBreakHyphen/><w:t>e</w:t><w:softHyphen/><w:t>f</w:t>"
                    "<w:sym w:font=\"Symbol\" w:char=\"F061\"/><w:sym w:font=\"Arial\" w:char=\"00DA\"/>"
                    "<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/><w:sym w:font=\"Times New Roman\" w:char=\"F041\"/>"
                    "</w:r></w:p>")
        << Parts() << QStringLiteral("a\tb\nc\nd\u2011e\u00ADfαÚ✓A");
    // Space between elements is dropped even when there are 300 KiB of it, whereas the two spaces
    // on each side of "B" lie inside w:t and must survive.
    QTest::newRow("whitespace between elements is no text, however long")
        << wrapBody(para("A") + QByteArray(300 * 1024, ' ') + "\n\t" + para("  B  ")) << Parts()
        << QStringLiteral("A\n  B  ");
    // The declaration has to be changed along with the bytes, otherwise the part would claim
    // UTF-8. The row below adds the byte order mark FF FE for little-endian and takes two bytes
    // for each UTF-16 unit, in the order in which the machine stores them.
    const QString utf16 =
        QString::fromUtf8(wrapBody(para("Grüße")).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\""));
    QTest::newRow("UTF-16 part") << "\xFF\xFE"
                                        + QByteArray(reinterpret_cast<const char*>(utf16.utf16()), 2 * utf16.size())
                                 << Parts() << QStringLiteral("Grüße");
    // Written without wrapBody() because that helper supplies a single body. The second body
    // continues the text on a new line.
    QTest::newRow("every body is read") << QByteArray(
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>"
        + para("one") + "</w:body><w:body>" + para("two") + "</w:body></w:document>")
                                        << Parts() << QStringLiteral("one\ntwo");

    // Begins in the middle of a start tag: it follows "<w:footnotes " or "<w:endnotes " and
    // supplies the namespace and the closing bracket.
    const QByteArray notesHead = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    // Ids are not the printed numbers: the footnote with id 2 is the first one referenced and
    // prints as 1. Endnotes count separately, in Roman numerals. The notes come in the order of
    // their marks, so the endnote is first. The separator and the unreferenced footnote 3 are left
    // out. The endnote has no mark element of its own, yet its line still begins with "i ", and
    // the footnote's own leading space is not doubled.
    QTest::newRow("notes after the body, in reference order, after their marks")
        << wrapBody("<w:p><w:r><w:t>Text</w:t></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r>"
                    "<w:r><w:t xml:space=\"preserve\"> and more</w:t></w:r>"
                    "<w:r><w:footnoteReference w:id=\"2\"/></w:r><w:r><w:t>.</w:t></w:r></w:p>"
                    + para("After"))
        << Parts{{QStringLiteral("word/footnotes.xml"),
                  "<w:footnotes " + notesHead
                      + "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
                        "</w:footnote><w:footnote w:id=\"3\">"
                      + para("Never referenced.") + "</w:footnote><w:footnote w:id=\"2\"><w:p><w:r><w:footnoteRef/>"
                      + "</w:r><w:r><w:t xml:space=\"preserve\"> Foot note.</w:t></w:r></w:p></w:footnote>"
                        "</w:footnotes>"},
                 {QStringLiteral("word/endnotes.xml"), "<w:endnotes " + notesHead + "<w:endnote w:id=\"1\">"
                                                           + para("End note.") + "</w:endnote></w:endnotes>"}}
        << QStringLiteral("Texti and more1.\nAfter\ni End note.\n1 Foot note.");

    // The choice needs an unknown namespace, so the fallback counts. It holds a bare w:t without a
    // run around it, because the whole construct already sits inside a run.
    QTest::newRow("alternate content: text written straight into a fallback")
        << wrapBody("<w:p><w:r><w:t>Colored:</w:t></w:r><w:r><mc:AlternateContent xmlns:x9=\"urn:unknown\">"
                    "<mc:Choice Requires=\"x9\"><x9:glyph/></mc:Choice><mc:Fallback><w:t>❤</w:t></mc:Fallback>"
                    "</mc:AlternateContent></w:r></w:p>")
        << Parts() << QStringLiteral("Colored:❤");
    // The symbol's code 1F60F lies beyond 16 bits, so it has to become a surrogate pair. The
    // fallback must stay out once the choice has been taken.
    QTest::newRow("alternate content: an understood choice wins, its fallback once not twice")
        << wrapBody("<w:p><w:r><mc:AlternateContent "
                    "xmlns:w16se=\"http://schemas.microsoft.com/office/word/2015/wordml/symex\">"
                    "<mc:Choice Requires=\"w16se\"><w16se:symEx w16se:font=\"Segoe UI Emoji\" w16se:char=\"1F60F\"/>"
                    "</mc:Choice><mc:Fallback><w:t>fallback</w:t></mc:Fallback></mc:AlternateContent></w:r></w:p>")
        << Parts() << QStringLiteral("😏");
    // With neither an understood choice nor a fallback, the second construct gives nothing at all,
    // and the text beside it is unaffected.
    QTest::newRow("alternate content: a choice without fallback, read only when understood")
        << wrapBody("<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:t>seen</w:t></w:r></mc:Choice>"
                    "</mc:AlternateContent><mc:AlternateContent xmlns:zz=\"urn:unknown\"><mc:Choice Requires=\"zz\">"
                    "<w:r><w:t>unseen</w:t></w:r></mc:Choice></mc:AlternateContent></w:p>")
        << Parts() << QStringLiteral("seen");
    // A prefix means what the declaration in scope says: "q" is bound to a known namespace and
    // therefore counts. The first choice lists two prefixes and fails because one of them is
    // unknown. The first choice that qualifies wins, and the fallback after it is skipped.
    QTest::newRow("alternate content: prefixes resolved by declaration, all of them required")
        << wrapBody("<mc:AlternateContent xmlns:q=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
                    "<mc:Choice Requires=\"wps zz\" xmlns:zz=\"urn:unknown\">"
                    + para("needs an unknown namespace") + "</mc:Choice><mc:Choice Requires=\"q\">"
                    + para("second choice") + "</mc:Choice><mc:Fallback>" + para("fallback")
                    + "</mc:Fallback></mc:AlternateContent>" + para("after"))
        << Parts() << QStringLiteral("second choice\nafter");
    // An explicit w:checked beats the default, and without a value it means checked. So the boxes
    // read checked, checked by default, and unchecked despite a default of 1. The list index
    // counts from zero: result 2 picks "Blue" over default 1, and a list with neither shows its
    // first entry.
    QTest::newRow("legacy check boxes and drop-down lists show their state") << wrapBody(
        "<w:p><w:r><w:t xml:space=\"preserve\">Boxes </w:t></w:r>"
        + formField("<w:checkBox><w:default w:val=\"0\"/><w:checked/></w:checkBox>", " FORMCHECKBOX ")
        + formField("<w:checkBox><w:default w:val=\"1\"/></w:checkBox>", " FORMCHECKBOX ")
        + formField("<w:checkBox><w:default w:val=\"1\"/><w:checked w:val=\"0\"/></w:checkBox>", " FORMCHECKBOX ")
        + "<w:r><w:t xml:space=\"preserve\"> lists </w:t></w:r>"
        + formField("<w:ddList><w:result w:val=\"2\"/><w:default w:val=\"1\"/><w:listEntry w:val=\"Red\"/>"
                    "<w:listEntry w:val=\"Green\"/><w:listEntry w:val=\"Blue\"/></w:ddList>",
                    " FORMDROPDOWN ")
        + formField("<w:ddList><w:listEntry w:val=\"First\"/><w:listEntry w:val=\"Second\"/></w:ddList>",
                    " FORMDROPDOWN ")
        + "</w:p>") << Parts() << QStringLiteral("Boxes ☒☒☐ lists BlueFirst");
    // Both halves of a fraction are put in brackets, even a single digit. A script of one
    // character follows bare, as in x^2, while a longer one is bracketed, as in y_(i+1), and a
    // space parts the script from a letter that comes next. The delimiter uses its own brackets
    // and joins its two arguments with "|". The hidden degree of the root leaves no trace.
    QTest::newRow("inline math: fraction, scripts, radical, delimiter; deleted runs out")
        << wrapBody("<w:p><w:r><w:t xml:space=\"preserve\">So </w:t></w:r><m:oMath><m:f><m:num>" + mathRun("a+b")
                    + "</m:num><m:den>" + mathRun("2") + "</m:den></m:f><m:sSup><m:e>" + mathRun("x") + "</m:e><m:sup>"
                    + mathRun("2") + "</m:sup></m:sSup><m:sSub><m:e>" + mathRun("y") + "</m:e><m:sub>" + mathRun("i+1")
                    + "</m:sub></m:sSub><m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + mathRun("z")
                    + "</m:e></m:rad><w:del w:id=\"1\" w:author=\"x\">" + mathRun("gone")
                    + "</w:del><m:d><m:dPr><m:begChr m:val=\"[\"/><m:endChr m:val=\"]\"/></m:dPr><m:e>" + mathRun("1")
                    + "</m:e><m:e>" + mathRun("2")
                    + "</m:e></m:d></m:oMath><w:r><w:t xml:space=\"preserve\"> end</w:t></w:r></w:p>")
        << Parts() << QStringLiteral("So (a+b)/(2)x^2 y_(i+1)√(z)[1|2] end");
    // m:oMathPara breaks the paragraph around it: "Sum:" ends before it and "done" starts after
    // it. The lower limit has three characters and is bracketed, while the upper one is a single
    // letter and stays bare.
    QTest::newRow("display math on its own line; n-ary operator with its limits")
        << wrapBody("<w:p><w:r><w:t>Sum:</w:t></w:r><m:oMathPara><m:oMath><m:nary><m:naryPr><m:chr m:val=\"∑\"/>"
                    "</m:naryPr><m:sub>"
                    + mathRun("k=1") + "</m:sub><m:sup>" + mathRun("n") + "</m:sup><m:e>" + mathRun("k")
                    + "</m:e></m:nary></m:oMath></m:oMathPara><w:r><w:t>done</w:t></w:r></w:p>")
        << Parts() << QStringLiteral("Sum:\n∑_(k=1)^n k\ndone");
    // Elements are recognised by namespace and local name, so neither the strict URI nor the
    // prefix "s" may make a difference.
    QTest::newRow("math in the strict namespace under another prefix")
        << wrapBody("<w:p><s:oMath xmlns:s=\"http://purl.oclc.org/ooxml/officeDocument/math\"><s:sSub><s:e><s:r>"
                    "<s:t>a</s:t></s:r></s:e><s:sub><s:r><s:t>n</s:t></s:r></s:sub></s:sSub></s:oMath></w:p>")
        << Parts() << QStringLiteral("a_n");
    // The title, style, script and comment must leave nothing behind, and the ">" inside the
    // quoted class attribute must not end the tag. Known entities are decoded, both named and
    // numeric, while an unknown one stays as typed. List items, line breaks and table cells each
    // start a line. Inside pre, the double space and the line break are kept.
    QTest::newRow("HTML chunk in place: body text only, entities decoded, a line per block")
        << wrapBody(para("before") + "<w:altChunk r:id=\"rId1\"/>" + para("after"))
        << Parts{relatedPart("aFChunk", "chunk.html"),
                 {QStringLiteral("word/chunk.html"),
                  "<!DOCTYPE html><html><head><title>Title</title><style>p { color: red }</style></head><body>"
                  "<script>var s = \"<p>no</p>\";</script><p class=\"a>b\">Fish &amp; chips&nbsp;&eacute;&#233;"
                  "&#x1F600; &bogus;</p><!-- <p>comment</p> --><ul><li>one</li><li>two<br>three</li></ul>"
                  "<table><tr><td>c1</td><td>c2</td></tr></table><pre>a  b\n c</pre></body></html>"}}
        << QStringLiteral("before\nFish & chips\u00A0éé😀 &bogus;\none\ntwo\nthree\nc1\nc2\na  b\n c\nafter");
    // The byte E9 alone is not valid UTF-8 and has to be read as Windows-1252. CRLF becomes one
    // line end, and the final line end of the chunk adds no blank line before "after".
    QTest::newRow("plain-text chunk, in Windows-1252")
        << wrapBody(para("before") + "<w:altChunk r:id=\"rId1\"/>" + para("after"))
        << Parts{relatedPart("aFChunk", "notes.txt"), {QStringLiteral("word/notes.txt"), "caf\xE9\r\nline 2\n"}}
        << QStringLiteral("before\ncafé\nline 2\nafter");
    // The numbering part belongs to the inner package, and the outer one has none. The label "1)"
    // shows that the chunk's numId is looked up in its own package.
    QTest::newRow("DOCX chunk converted in place, its lists its own")
        << wrapBody(para("before") + "<w:altChunk r:id=\"rId1\"/>" + para("after"))
        << Parts{relatedPart("aFChunk", "inner.docx"),
                 {QStringLiteral("word/inner.docx"),
                  DocxFixtures::docxBytes(DocxFixtures::wrapBody(listItem(1, 0, "inner") + para("text")),
                                          {numberingPart(level(0, "decimal", "%1)"))})}}
        << QStringLiteral("before\n    1) inner\ntext\nafter");
    // The chart's text waits for the end of its paragraph, like a text box. Runs of the title are
    // joined into one line. Both series have the same categories, which are written once, after
    // the first series. Cell references and the values themselves do not appear.
    QTest::newRow("chart: title, series names, categories once, after its paragraph")
        << wrapBody("<w:p><w:r><w:t>Chart:</w:t></w:r><w:r><w:drawing><wp:inline><a:graphic><a:graphicData "
                    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
                    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId1\"/>"
                    "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r><w:r><w:t xml:space=\"preserve\"> "
                    "text</w:t></w:r></w:p>"
                    + para("next"))
        << Parts{relatedPart("chart", "charts/chart1.xml"),
                 {QStringLiteral("word/charts/chart1.xml"),
                  []() -> QByteArray {
                      // The function is called on the spot, so the XML can be built with a loop
                      // inside the row. The two series differ in their names alone, which makes
                      // their categories equal.
                      const QByteArray series[] = {"North", "South"};
                      QByteArray xml =
                          "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\""
                          " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>"
                          "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales</a:t></a:r><a:r><a:t> 2024</a:t>"
                          "</a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart>";
                      for (const QByteArray& name : series)
                          xml += "<c:ser><c:tx><c:strRef><c:f>S!A1</c:f><c:strCache><c:pt idx=\"0\"><c:v>" + name
                                 + "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:strCache>"
                                   "<c:pt idx=\"0\"><c:v>Q1</c:v></c:pt><c:pt idx=\"1\"><c:v>Q2</c:v></c:pt>"
                                   "</c:strCache></c:strRef></c:cat><c:val><c:numRef><c:numCache><c:pt idx=\"0\">"
                                   "<c:v>4.5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>";
                      return xml + "</c:barChart></c:plotArea></c:chart></c:chartSpace>";
                  }()}}
        << QStringLiteral("Chart: text\nSales 2024\nNorth\nQ1\nQ2\nSouth\nnext");
    // Nodes without text, such as the document node and the transition, give no blank lines. The
    // runs of one node are joined to "Build it". Of the four relationships named in the drawing,
    // this row supplies only the data part, rId1, and the text must come from that one.
    QTest::newRow("SmartArt: its nodes' text, in order")
        << wrapBody("<w:p><w:r><w:t>Diagram</w:t></w:r><w:r><w:drawing><wp:inline><a:graphic><a:graphicData "
                    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
                    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId1\" r:lo=\"rId2\""
                    " r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>")
        << Parts{relatedPart("diagramData", "diagrams/data1.xml"),
                 {QStringLiteral("word/diagrams/data1.xml"),
                  "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
                  "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst>"
                  "<dgm:pt modelId=\"0\" type=\"doc\"><dgm:t><a:bodyPr/><a:p><a:endParaRPr/></a:p></dgm:t></dgm:pt>"
                  "<dgm:pt modelId=\"1\"><dgm:t><a:p><a:r><a:t>Plan</a:t></a:r></a:p></dgm:t></dgm:pt>"
                  "<dgm:pt modelId=\"2\" type=\"parTrans\"><dgm:t><a:p/></dgm:t></dgm:pt>"
                  "<dgm:pt modelId=\"3\"><dgm:t><a:p><a:r><a:t>Build </a:t></a:r><a:r><a:t>it</a:t></a:r></a:p>"
                  "</dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>"}}
        << QStringLiteral("Diagram\nPlan\nBuild it");
    // Each bracket pair takes two nested elements, m:d and m:e. A limit of 64 levels therefore
    // gives 32 pairs, and beyond it just the text "x" is collected. The row protects the stack:
    // the reader has to stop treating the content as structure without losing it.
    QTest::newRow("math nested far deeper than any equation: the depth beyond 64 reads as plain text")
        << wrapBody("<w:p><m:oMath>" + QByteArray("<m:d><m:e>").repeated(500) + mathRun("x")
                    + QByteArray("</m:e></m:d>").repeated(500) + "</m:oMath></w:p>")
        << Parts() << QString(32, QLatin1Char('(')) + QLatin1Char('x') + QString(32, QLatin1Char(')'));
    // The boundary lines have two hyphens more than the declared boundary, and the header that
    // declares it is folded onto a second line. In quoted-printable, =3D is an equals sign, =E9
    // and the quotes =93 and =94 are Windows-1252 bytes, =20 keeps a space before a line end, and
    // a lone = at a line end joins the lines. The introductory sentence before the first part is
    // not content.
    QTest::newRow("MHT chunk: its HTML part, quoted-printable in its charset; the image part left out")
        << wrapBody(para("before") + "<w:altChunk r:id=\"rId1\"/>" + para("after"))
        << Parts{relatedPart("aFChunk", "afchunk.mht"),
                 {QStringLiteral("word/afchunk.mht"),
                  "MIME-Version: 1.0\r\n"
                  "Content-Type: multipart/related;\r\n"
                  "\tboundary=\"----=_NextPart_01DA\"\r\n"
                  "\r\n"
                  "This document is a Single File Web Page, also known as a Web Archive file.\r\n"
                  "\r\n"
                  "------=_NextPart_01DA\r\n"
                  "Content-Location: file:///C:/chunk.htm\r\n"
                  "Content-Transfer-Encoding: quoted-printable\r\n"
                  "Content-Type: text/html; charset=\"windows-1252\"\r\n"
                  "\r\n"
                  "<html><head><style>p {color: red}</style></head><body><p class=3DMsoNormal>Caf=E9 au lait,=20\r\n"
                  "and a soft=\r\n"
                  " break</p><p>second =93line=94</p></body></html>\r\n"
                  "\r\n"
                  "------=_NextPart_01DA\r\n"
                  "Content-Location: file:///C:/image001.png\r\n"
                  "Content-Transfer-Encoding: base64\r\n"
                  "Content-Type: image/png\r\n"
                  "\r\n"
                  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\r\n"
                  "\r\n"
                  "------=_NextPart_01DA--\r\n"}}
        << QStringLiteral("before\nCafé au lait, and a soft break\nsecond “line”\nafter");
    // The name chunk1.bin tells nothing, so the leading Content-Type header has to identify the
    // chunk. Of the two alternatives the HTML part is taken, although the plain one comes first.
    // The string literal is split after \x9F because the "e" that follows is a hexadecimal digit
    // and would otherwise be read as part of the escape.
    QTest::newRow("MIME chunk known by its headers: base64 HTML in UTF-8 after a plain part")
        << wrapBody("<w:altChunk r:id=\"rId1\"/>")
        << Parts{relatedPart("aFChunk", "chunk1.bin"),
                 {QStringLiteral("word/chunk1.bin"), "Content-Type: multipart/alternative; boundary=outer\n"
                                                     "\n"
                                                     "--outer\n"
                                                     "Content-Type: text/plain\n"
                                                     "\n"
                                                     "plain words\n"
                                                     "--outer\n"
                                                     "Content-Type: text/html; charset=utf-8\n"
                                                     "Content-Transfer-Encoding: base64\n"
                                                     "\n"
                                                         + QByteArray("<p>Gr\xC3\xBC\xC3\x9F"
                                                                      "e</p><p>zweite Zeile</p>")
                                                               .toBase64()
                                                         + "\n"
                                                           "--outer--\n"}}
        << QStringLiteral("Grüße\nzweite Zeile");
    // An unknown element is looked through rather than skipped, both beside runs and inside one.
    // This differs from an unknown mc:Choice, whose content must stay out.
    QTest::newRow("run text below elements the reader does not know")
        << wrapBody("<w:p>" + run("Seen ")
                    + "<x:future xmlns:x=\"urn:example:future\"><w:t xml:space=\"preserve\">inside </w:t></x:future>"
                      "<w:r><w:rPr><w:b/></w:rPr><w:fancy><w:t>too</w:t></w:fancy></w:r></w:p>")
        << Parts() << QStringLiteral("Seen inside too");
    // Each document embeds the next as its chunk; the ninth is not read.
    QByteArray inner = DocxFixtures::docxBytes(DocxFixtures::wrapBody(para("depth 9")));
    // Collects the lines expected in the output. Depth 9 is never added, since it is the text that
    // must not appear.
    QStringList depths{QStringLiteral("depth 0")};
    // Built from the inside out: the package for depth 8 wraps the one for depth 9, and the last
    // pass leaves depth 1 in `inner`, which the row embeds in depth 0.
    for (int depth = 8; depth >= 1; --depth) {
        inner = DocxFixtures::docxBytes(
            DocxFixtures::wrapBody(para("depth " + QByteArray::number(depth)) + "<w:altChunk r:id=\"rId1\"/>"),
            {relatedPart("aFChunk", "inner.docx"), {QStringLiteral("word/inner.docx"), inner}});
        // The loop counts down, so inserting each line right after "depth 0" puts the list into
        // rising order.
        depths.insert(1, QStringLiteral("depth %1").arg(depth));
    }
    // Reaching the limit is no error. The conversion succeeds, and the chunk that lies too deep is
    // left out.
    QTest::newRow("DOCX chunks are followed eight deep")
        << wrapBody(para("depth 0") + "<w:altChunk r:id=\"rId1\"/>")
        << Parts{relatedPart("aFChunk", "inner.docx"), {QStringLiteral("word/inner.docx"), inner}}
        << depths.join(QLatin1Char('\n'));
}

void TestDocxToText::paragraphs()
{
    QFETCH(QByteArray, document);
    QFETCH(Parts, extraParts);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("paragraphs.docx"));
    // `extraParts` may be empty. The rows vary the main part and its companions, while writing and
    // converting are the same for each.
    QVERIFY(DocxFixtures::writeDocx(file, document, extraParts));
    QCOMPARE(convert_docx_to_txt(file), expected);
}

void TestDocxToText::headersAndFooters_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<Parts>("extraParts");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("footers");
    using DocxFixtures::wrapBody;

    // Section 1: default (two paragraphs), first page; section 2: the default
    // again in a part of its own, even pages, and the first page's once more.
    // Footers: page fields whose digits differ, so the texts are one.
    const QByteArray footerText = "<w:p>" + run("Page ") + field(" PAGE ", "3") + run(" of ")
                                  + "<w:fldSimple w:instr=\" NUMPAGES \\* MERGEFORMAT \">" + run("9") + "</w:fldSimple>"
                                  + "</w:p><w:p>" + field(" TITLE ", "Annual report") + "</w:p><w:p/>";
    // In each section the order is first page, even, default, whatever the order of the
    // references. Section one gives "Cover" and "Acme\nConfidential". In section two both are
    // repeats once blank paragraphs at the ends are dropped, so only the even header "Acme" is
    // new. The two footers differ just in the saved page number, 3 or 4; page fields are left out,
    // which makes them one text with a double space in "Page  of ". The TITLE field keeps its
    // result.
    QTest::newRow("distinct texts, section by section: first page, even, default; footers after the notes")
        << wrapBody("<w:p><w:pPr><w:sectPr>" + pageReference("header", "default", 1)
                    + pageReference("header", "first", 2) + pageReference("footer", "default", 3)
                    + "<w:titlePg/></w:sectPr></w:pPr>" + run("Section one") + "</w:p><w:p>" + run("Section two")
                    + "<w:r><w:footnoteReference w:id=\"1\"/></w:r></w:p><w:sectPr>"
                    + pageReference("header", "default", 4) + pageReference("header", "even", 5)
                    + pageReference("header", "first", 2) + pageReference("footer", "default", 6) + "</w:sectPr>")
        << Parts{documentRelationships({{"header", "header1.xml"},
                                        {"header", "header2.xml"},
                                        {"footer", "footer1.xml"},
                                        {"header", "header3.xml"},
                                        {"header", "header4.xml"},
                                        {"footer", "footer2.xml"},
                                        {"footnotes", "footnotes.xml"}}),
                 pagePart("header1.xml", para("Acme") + para("Confidential") + "<w:p/>"),
                 pagePart("header2.xml", para("Cover")),
                 pagePart("footer1.xml", footerText),
                 pagePart("header3.xml", "<w:p/>" + para("Acme") + para("Confidential")),
                 pagePart("header4.xml", para("Acme")),
                 pagePart("footer2.xml", QByteArray(footerText).replace(">3<", ">4<")),
                 {QStringLiteral("word/footnotes.xml"),
                  "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                  "<w:footnote w:id=\"1\">"
                      + para(" A note.") + "</w:footnote></w:footnotes>"}}
        << QStringLiteral("Cover\nAcme\nConfidential\nAcme\nSection one\nSection two1\n1 A note.\nPage  of \n"
                          "Annual report")
        << QStringList{"Cover", "Acme\nConfidential", "Acme"} << QStringList{"Page  of \nAnnual report"};
    // A header goes through the same reading as the body: the box comes once, after its paragraph,
    // and the cells follow line by line. The empty paragraph at the end leaves no trace.
    QTest::newRow("a header's text box and table, as in the body")
        << wrapBody(para("Body") + "<w:sectPr>" + pageReference("header", "default", 1) + "</w:sectPr>")
        << Parts{documentRelationships({{"header", "header1.xml"}}),
                 pagePart("header1.xml",
                          "<w:p>" + run("Letterhead")
                              + textBox(para("This text is inside of a text box in the header of the document."))
                              + "</w:p><w:tbl><w:tr><w:tc>" + para("North") + "</w:tc><w:tc>" + para("South")
                              + "</w:tc></w:tr></w:tbl><w:p/>")}
        << QStringLiteral("Letterhead\nThis text is inside of a text box in the header of the document.\nNorth\nSouth\n"
                          "Body")
        << QStringList{"Letterhead\nThis text is inside of a text box in the header of the document.\nNorth\nSouth"}
        << QStringList();
    // Four ways to end up with nothing: a header of mere spaces, a target that is not in the
    // package, a footer relationship that leads to the main document, and rId9, which this row's
    // relationships do not define. None of them may stop the conversion.
    QTest::newRow("empty headers, a missing part and a part that is no header are passed over")
        << wrapBody(para("Body") + "<w:sectPr>" + pageReference("header", "default", 1)
                    + pageReference("header", "first", 2) + pageReference("footer", "default", 3)
                    + pageReference("footer", "even", 9) + "</w:sectPr>")
        << Parts{documentRelationships(
                     {{"header", "header1.xml"}, {"header", "missing.xml"}, {"footer", "document.xml"}}),
                 pagePart("header1.xml", "<w:p/><w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>")}
        << QStringLiteral("Body") << QStringList() << QStringList();
}

void TestDocxToText::headersAndFooters()
{
    QFETCH(QByteArray, document);
    QFETCH(Parts, extraParts);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("pages.docx"));
    QVERIFY(DocxFixtures::writeDocx(file, document, extraParts));
    QCOMPARE(convert_docx_to_txt(file), expected);

    // Beside the pages in the document and its JSON; running heads, left
    // out of the Markdown output.
    QFETCH(QStringList, headers);
    QFETCH(QStringList, footers);
    const Document read = read_docx(file);
    QCOMPARE(read.headers, headers);
    QCOMPARE(read.footers, footers);
    // The JSON is parsed again instead of being compared as bytes, so the check concerns the
    // values and does not depend on escaping or key order.
    const QJsonObject json = QJsonDocument::fromJson(documentJson(read, file)).object();
    QCOMPARE(json.value(QStringLiteral("headers")).toVariant().toStringList(), headers);
    QCOMPARE(json.value(QStringLiteral("footers")).toVariant().toStringList(), footers);
    ExtractOptions options;
    options.blocks = true;
    const QString markdown = documentMarkdown(read_docx(file, {}, options));
    // Guards the loop below, which would also pass on empty Markdown. A new row therefore needs
    // "Body" or "Section one" in its body.
    QVERIFY(markdown.contains(QStringLiteral("Body")) || markdown.contains(QStringLiteral("Section one")));
    // Compared line by line and trimmed, because a line such as "Page  of " ends in a space that
    // Markdown need not keep. Running heads in a row must hold no blank line and no text that the
    // body repeats: the empty string is contained in any text, so a blank line would fail here.
    for (const QString& running : headers + footers) {
        for (const QString& line : running.split(QLatin1Char('\n')))
            QVERIFY2(!markdown.contains(line.trimmed()), qPrintable(line));
    }
}

void TestDocxToText::comments_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Parts>("extraParts");
    QTest::addColumn<bool>("comments");
    QTest::addColumn<QString>("expected");

    // Saved as 1, 5, 7, 9; anchored 5, 1, 7 (a reply to 5), 9. Comment 5's
    // last paragraph names it in the threads.
    const QByteArray body = "<w:p>" + commented(5, "Opening") + "</w:p><w:p>" + commented(1, "Closing")
                            + "<w:r><w:commentReference w:id=\"7\"/></w:r>" + commented(9, "") + "</w:p><w:sectPr>"
                            + pageReference("footer", "default", 3) + "</w:sectPr>";
    // Comment 5 has two paragraphs, which the output joins with a space and trims at the end to
    // "First point.". Its replies name P5b, the last of them, so a lookup by the first paragraph's
    // id would miss the thread. Comment 9 has no author.
    const Parts parts{
        documentRelationships(
            {{"comments", "comments.xml"}, {kThreadsType, "commentsExtended.xml"}, {"footer", "footer1.xml"}}),
        commentsPart(comment(1, "Bob", {{"P1", "Later point"}})
                     + comment(5, "Ann", {{"P5a", "First"}, {"P5b", "point. "}}) + comment(7, "Cy", {{"P7", "Agreed"}})
                     + comment(9, "", {{"P9", "Unsigned"}})),
        threadsPart({{"P1", ""}, {"P5b", ""}, {"P7", "P5b"}, {"P9", ""}}), pagePart("footer1.xml", para("Footer"))};
    // With the option off, the anchors leave no mark in the text, and the footer follows the body
    // directly.
    QTest::newRow("off by default") << body << parts << false << QStringLiteral("Opening\nClosing\nFooter");
    // The anchors stand in the order 5, 1, 7, 9. Comment 7 answers 5 and moves up behind it, which
    // gives 5, 7, 1, 9. The order of saving and the ids play no part. The comments stand between
    // the body and the footer.
    QTest::newRow("after the notes, in the order of their anchors, replies after their parent")
        << body << parts << true
        << QStringLiteral("Opening\nClosing\n[Comment: Ann: First point.]\n[Comment: Cy: Agreed]\n"
                          "[Comment: Bob: Later point]\n[Comment: Unsigned]\nFooter");
    // Each comment names the other as its parent, so neither starts a thread. The reader has to
    // remember what it has written to end the loop, and it must still print both, beginning with
    // comment 2, whose anchor comes first.
    QTest::newRow("replies that answer each other in a loop are written once each")
        << QByteArray("<w:p>" + commented(2, "Two") + commented(1, "One") + "</w:p>")
        << Parts{documentRelationships({{"comments", "comments.xml"}, {kThreadsType, "commentsExtended.xml"}}),
                 commentsPart(comment(1, "A", {{"P1", "one"}}) + comment(2, "B", {{"P2", "two"}})),
                 threadsPart({{"P1", "P2"}, {"P2", "P1"}})}
        << true << QStringLiteral("TwoOne\n[Comment: B: two]\n[Comment: A: one]");
}

void TestDocxToText::comments()
{
    QFETCH(QByteArray, body);
    QFETCH(Parts, extraParts);
    QFETCH(bool, comments);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("comments.docx"));
    QVERIFY(DocxFixtures::writeDocx(file, DocxFixtures::wrapBody(body), extraParts));
    ExtractOptions options;
    // The option comes from the row, so the same body and parts can be converted with comments and
    // without them.
    options.comments = comments;
    QCOMPARE(convert_docx_to_txt(file, {}, options), expected);
}

// Shared by both list tests. QVERIFY cannot be used here, as it returns without a value. A failed
// write therefore gives a fixed sentence, which then fails the caller's comparison and shows up in
// its message.
QString TestDocxToText::convertList(const Part& numbering, const QByteArray& styles, const QByteArray& body)
{
    Parts parts{numbering};
    // Without styles the part is absent, so these rows also show that lists work without a styles
    // part.
    if (!styles.isEmpty()) {
        parts.append({QStringLiteral("word/styles.xml"),
                      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + styles
                          + "</w:styles>"});
    }
    const QString file = path(QStringLiteral("lists.docx"));
    if (!DocxFixtures::writeDocx(file, DocxFixtures::wrapBody(body), parts))
        return QStringLiteral("(the document could not be written)");
    return convert_docx_to_txt(file);
}

void TestDocxToText::listLabels_data()
{
    QTest::addColumn<QByteArray>("levels");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // Labels are written into the text, indented by four spaces for level 0 and eight for level 1.
    // A paragraph outside the list has neither label nor indent.
    QTest::newRow("decimal, then a paragraph outside the list")
        << level(0, "decimal", "%1.") << QByteArray() << listItem(1, 0, "one") + listItem(1, 0, "two") + para("plain")
        << QStringLiteral("    1. one\n    2. two\nplain");
    // The deeper level counts 1.1 and 1.2. Then "d" moves level 0 on to 2, which resets level 1,
    // so "e" is 2.1 and not 2.3.
    QTest::newRow("nested pattern; a higher level restarts the deeper one")
        << level(0, "decimal", "%1.") + level(1, "decimal", "%1.%2.") << QByteArray()
        << listItem(1, 0, "a") + listItem(1, 1, "b") + listItem(1, 1, "c") + listItem(1, 0, "d") + listItem(1, 1, "e")
        << QStringLiteral("    1. a\n        1.1. b\n        1.2. c\n    2. d\n        2.1. e");
    QTest::newRow("roman and letters") << level(0, "upperRoman", "%1.") + level(1, "lowerLetter", "%2)") << QByteArray()
                                       << listItem(1, 0, "x") + listItem(1, 0, "y") + listItem(1, 1, "z")
                                       << QStringLiteral("    I. x\n    II. y\n        a) z");
    // lvlRestart with value 0 switches that reset off: "d" continues with 2 although a new item of
    // level 0 came before it.
    QTest::newRow("level that never restarts")
        << level(0, "decimal", "%1.") + level(1, "decimal", "%2.", "<w:lvlRestart w:val=\"0\"/>") << QByteArray()
        << listItem(1, 0, "a") + listItem(1, 1, "b") + listItem(1, 0, "c") + listItem(1, 1, "d")
        << QStringLiteral("    1. a\n        1. b\n    2. c\n        2. d");
    // The bytes are U+F0B7 in UTF-8, a private code that means a round bullet in the Symbol font.
    // The letter "o" is a hollow bullet here because it is the text of a bullet level and not a
    // word.
    QTest::newRow("bullets in symbol fonts")
        << level(0, "bullet", "\xEF\x82\xB7", "<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\"/></w:rPr>")
               + level(1, "bullet", "o", "<w:rPr><w:rFonts w:ascii=\"Courier New\"/></w:rPr>")
        << QByteArray() << listItem(1, 0, "x") + listItem(1, 1, "y") << QStringLiteral("    • x\n        ◦ y");
    // The codes are U+F033 and U+F06C, whose low bytes would read as "3" and "l". In dingbat fonts
    // they are pictures, so the reader uses the bullet that fits the level: filled on the first,
    // hollow on the second.
    QTest::newRow("a dingbat font's glyph gives the level's bullet, not the letter of its code")
        << level(0, "bullet", "\xEF\x80\xB3", "<w:rPr><w:rFonts w:ascii=\"Monotype Sorts\"/></w:rPr>")
               + level(1, "bullet", "\xEF\x81\xAC", "<w:rPr><w:rFonts w:ascii=\"ZapfDingbats\"/></w:rPr>")
        << QByteArray() << listItem(1, 0, "x") + listItem(1, 1, "y") << QStringLiteral("    • x\n        ◦ y");
    // Instance 1 starts with 1. The first use of instance 2 applies its override and sets the
    // shared counter to 5. After that both go on counting together, so "c" is 6 and "d" is 7, not
    // 5 again.
    QTest::newRow("instances share their abstract's counters; a start override restarts once")
        << level(0, "decimal", "%1.") << QByteArray()
        << listItem(1, 0, "a") + listItem(2, 0, "b") + listItem(1, 0, "c") + listItem(2, 0, "d")
        << QStringLiteral("    1. a\n    5. b\n    6. c\n    7. d");
    // "Item" has no numbering of its own and inherits it from "ListBase". The second paragraph
    // sets numId 0 directly, which wins over the style and does not advance the counter, so the
    // third is 02.
    QTest::newRow("numbering from a style's basedOn chain; numId 0 removes it")
        << level(0, "decimalZero", "%1.")
        << QByteArray("<w:style w:type=\"paragraph\" w:styleId=\"ListBase\"><w:pPr><w:numPr><w:numId w:val=\"1\"/>"
                      "</w:numPr></w:pPr></w:style>"
                      "<w:style w:type=\"paragraph\" w:styleId=\"Item\"><w:basedOn w:val=\"ListBase\"/></w:style>")
        << listItem(-1, 0, "a", "Item") + listItem(0, 0, "not numbered", "Item") + listItem(-1, 0, "b", "Item")
        << QStringLiteral("    01. a\nnot numbered\n    02. b");
}

void TestDocxToText::listLabels()
{
    QFETCH(QByteArray, levels);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(convertList(numberingPart(levels), styles, body), expected);
}

void TestDocxToText::wordListRules_data()
{
    QTest::addColumn<QByteArray>("definitions");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QByteArray threeLevels = abstractNum(0, level(0, "decimal", "%1.") + level(1, "lowerLetter", "%1.%2.")
                                                      + level(2, "lowerRoman", "%1.%2.%3."));
    // Item "c" skips level 1, which then counts as standing at its start: 2.a.i. Its first number
    // is thereby used up, and the next item on that level is 2.b.
    QTest::newRow("levels above one not yet begun count as begun")
        << threeLevels + num(1, 0) << QByteArray()
        << listItem(1, 0, "a") + listItem(1, 0, "b") + listItem(1, 2, "c") + listItem(1, 1, "d")
        << QStringLiteral("    1. a\n    2. b\n            2.a.i. c\n        2.b. d");
    // The placeholder for a bullet level is replaced with nothing while the full stop after it
    // stays, hence ".1)".
    QTest::newRow("a bullet level gives no number to the labels below it")
        << abstractNum(0, level(0, "bullet", "\xE2\x80\xA2") + level(1, "decimal", "%1.%2)")) + num(1, 0)
        << QByteArray() << listItem(1, 0, "x") + listItem(1, 1, "y") + listItem(1, 1, "z")
        << QStringLiteral("    • x\n        .1) y\n        .2) z");
    // The level inside the override brings its own format and a start of 1, but it is no start
    // override. The counter goes on from 1 to 2, shown as "(B)", and instance 1 continues with 3.
    QTest::newRow("an override's own level replaces the format, the counter stays shared")
        << abstractNum(0, level(0, "decimal", "%1.")) + num(1, 0)
               + num(3, 0,
                     "<w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                     "<w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"(%1)\"/></w:lvl></w:lvlOverride>")
        << QByteArray() << listItem(1, 0, "a") + listItem(3, 0, "b") + listItem(1, 0, "c")
        << QStringLiteral("    1. a\n    (B) b\n    3. c");
    // Instance 4 leads to abstract list 5, which has no levels, just a link to the style
    // "Outline". That style names instance 5 and so abstract list 6, where the level is defined.
    // Both instances must count on list 6, or "b" would be i) again.
    QTest::newRow("a numbering style's list: linked by styleLink, counted together")
        << abstractNum(5, "<w:numStyleLink w:val=\"Outline\"/>")
               + abstractNum(6, "<w:styleLink w:val=\"Outline\"/>" + level(0, "lowerRoman", "%1)")) + num(4, 5)
               + num(5, 6)
        << QByteArray("<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:pPr><w:numPr><w:numId w:val=\"5\"/>"
                      "</w:numPr></w:pPr></w:style>")
        << listItem(4, 0, "a") + listItem(5, 0, "b") + listItem(4, 0, "c")
        << QStringLiteral("    i) a\n    ii) b\n    iii) c");
    // The sample list in the format attribute sets the width to three digits, so 9 is written 009
    // and then 010. Taking the fallback would give a plain "9.".
    QTest::newRow("custom zero-padded format from the understood choice")
        << abstractNum(0, "<w:lvl w:ilvl=\"0\"><w:start w:val=\"9\"/><mc:AlternateContent "
                          "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><mc:Choice "
                          "Requires=\"w14\"><w:numFmt w:val=\"custom\" w:format=\"001, 002, 003, ...\"/></mc:Choice>"
                          "<mc:Fallback><w:numFmt w:val=\"decimal\"/></mc:Fallback></mc:AlternateContent>"
                          "<w:lvlText w:val=\"%1.\"/></w:lvl>")
               + num(1, 0)
        << QByteArray() << listItem(1, 0, "a") + listItem(1, 0, "b") << QStringLiteral("    009. a\n    010. b");
    // The start is one below the largest 32-bit signed number. The second item reaches that
    // number, and the third has to stay there instead of wrapping to a negative one.
    QTest::newRow("the largest start: the counter saturates")
        << abstractNum(0, levelFrom(0, 2147483646, "decimal", "%1.")) + num(1, 0) << QByteArray()
        << listItem(1, 0, "a") + listItem(1, 0, "b") + listItem(1, 0, "c")
        << QStringLiteral("    2147483646. a\n    2147483647. b\n    2147483647. c");
    // Letters repeat after z: 27 is "aa" and 28 is "bb". For 2147483647 the letter is the 23rd, as
    // 2147483646 leaves 22 when divided by 26, and the full label would be over 82 million
    // characters long. The cut at 64 also removes the full stop.
    QTest::newRow("letters from a huge start are cut at 64 characters")
        << abstractNum(0, levelFrom(0, 2147483647, "lowerLetter", "%1.")) + num(1, 0) << QByteArray()
        << listItem(1, 0, "a") << QStringLiteral("    ") + QString(64, QLatin1Char('w')) + QStringLiteral(" a");
    // Here the number itself is short, "M" for 1000, and the length comes from 100000
    // placeholders. The cut must apply to the finished label and not just to single numbers.
    QTest::newRow("a level text of many placeholders is cut at 64 characters")
        << abstractNum(0, levelFrom(0, 1000, "upperRoman", QByteArray("%1").repeated(100000))) + num(1, 0)
        << QByteArray() << listItem(1, 0, "a") << QStringLiteral("    ") + QString(64, QLatin1Char('M')) + " a";
    // An override takes effect with the first item of its own instance. Merely defining instance 2
    // must not touch the counter it shares with instance 1.
    QTest::newRow("a start override that is never used changes nothing")
        << abstractNum(0, level(0, "decimal", "%1.")) + num(1, 0)
               + num(2, 0, "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"7\"/></w:lvlOverride>")
        << QByteArray() << listItem(1, 0, "a") + listItem(1, 0, "b") << QStringLiteral("    1. a\n    2. b");
}

void TestDocxToText::wordListRules()
{
    QFETCH(QByteArray, definitions);
    QFETCH(QByteArray, styles);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(convertList(numberingOf(definitions), styles, body), expected);
}

void TestDocxToText::manyListInstances()
{
    // Instances are small records: a numbering part with very many of them
    // converts, and the ones the body uses number as usual.
    constexpr int kInstances = 300000;
    QByteArray definitions = abstractNum(0, level(0, "decimal", "%1."));
    // One definition with a six-digit id takes 60 bytes, so the whole part of about 18 million
    // bytes is built without repeated reallocation.
    definitions.reserve(kInstances * 60);
    for (int id = 1; id <= kInstances; ++id)
        definitions += num(id, 0);
    const QString file = path(QStringLiteral("many-lists.docx"));
    // Picks the last instance and one near the start. Both use abstract list 0, so they number 1
    // and 2 in the order of the body.
    QVERIFY(DocxFixtures::writeDocx(file,
                                    DocxFixtures::wrapBody(listItem(kInstances, 0, "last") + listItem(7, 0, "seventh")),
                                    {numberingOf(definitions)}));
    QCOMPARE(convert_docx_to_txt(file), QStringLiteral("    1. last\n    2. seventh"));
}

void TestDocxToText::strictPackageWithOtherPrefixAndPartName()
{
    const QString file = path(QStringLiteral("strict.docx"));
    // The prefix ns0 is bound to the strict namespace, so a reader that looked for the text "w:p"
    // would find nothing.
    const QByteArray document = "<ns0:document xmlns:ns0=\"http://purl.oclc.org/ooxml/wordprocessingml/main\">"
                                "<ns0:body><ns0:p><ns0:r><ns0:t>Strict</ns0:t></ns0:r></ns0:p></ns0:body>"
                                "</ns0:document>";
    // The package relationship leads to document2.xml by an absolute target. The part with the
    // usual name is a decoy: if its text appears, the reader went by name instead of following the
    // relationship. The package is written with writeZip() because it brings its own _rels/.rels.
    const Parts parts{
        {QStringLiteral("_rels/.rels"),
         DocxFixtures::relationships({{QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships/"
                                                      "officeDocument"),
                                       QStringLiteral("/word/document2.xml")}})},
        {QStringLiteral("word/document.xml"), DocxFixtures::wrapBody(para("not the main part"))},
        {QStringLiteral("word/document2.xml"), document},
    };
    QVERIFY(DocxFixtures::writeZip(file, parts));
    QCOMPARE(convert_docx_to_txt(file), QStringLiteral("Strict"));
}

void TestDocxToText::pathWithAccentsAndEmoji()
{
    // Accents, a space and a character outside the 16-bit range in the name: the path must reach
    // the file system without passing through a narrower encoding.
    const QString file = path(QStringLiteral("Résumé 😀.docx"));
    QVERIFY(DocxFixtures::writeDocx(file, DocxFixtures::wrapBody(para("found"))));
    QCOMPARE(convert_docx_to_txt(file), QStringLiteral("found"));
}

void TestDocxToText::failures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("reason");
    using Writer = std::function<bool(const QString&)>;
    // Creates the file at once, while the rows are being collected, and derives its name from the
    // row's name, which must therefore be unique. QVERIFY2 returns from this lambda alone, so a
    // file that cannot be written costs its own row and the later ones are still added.
    auto addRow = [this](const char* name, const char* reason, const Writer& write) {
        const QString file = path(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".docx");
        QVERIFY2(write(file), name);
        QTest::newRow(name) << file << QString::fromLatin1(reason);
    };
    // Returns a writer for later use. The content is captured by value because the returned lambda
    // outlives the argument.
    auto bytes = [](const QByteArray& content) {
        return [content](const QString& file) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
        };
    };
    auto docx = [](const QByteArray& document) {
        return [document](const QString& file) { return DocxFixtures::writeDocx(file, document); };
    };
    // An OLE compound file with 512-byte sectors: the header, directory
    // sector 0 and FAT sector 1; `streamName` is the directory's second entry.
    auto compoundFile = [&](const QString& streamName) {
        // Sector n begins at (n + 1) * 512, since the header takes the first 512 bytes. The
        // directory is therefore at 512 and the FAT at 1024, and the unused rest stays zero.
        QByteArray content(3 * 512, '\0');
        auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, content.data() + at); };
        auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, content.data() + at); };
        content.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
        // The sector size is stored as a power of two: 9 means 512 bytes, which is what the
        // offsets in this builder assume.
        put16(0x1E, 9);
        put32(0x30, 0);
        // The header has room for 109 FAT sector numbers. Only the first is used and names sector
        // 1; the others are marked free.
        for (int i = 0; i < 109; ++i)
            put32(0x4C + 4 * i, i == 0 ? 1 : 0xFFFFFFFF);
        const QStringList names{QStringLiteral("Root Entry"), streamName};
        // Directory entries are 128 bytes each and begin with the name in UTF-16. The length at
        // offset 64 is in bytes and includes the closing zero, so "Root Entry" with its ten
        // characters gives 22.
        for (int entry = 0; entry < names.size(); ++entry) {
            const int at = 512 + entry * 128;
            for (int i = 0; i < names.at(entry).size(); ++i)
                put16(at + 2 * i, names.at(entry).at(i).unicode());
            put16(at + 64, quint16(2 * (names.at(entry).size() + 1)));
        }
        put32(1024, 0xFFFFFFFE); // the directory's chain ends at once
        put32(1028, 0xFFFFFFFD); // sector 1 holds the FAT
        return bytes(content);
    };
    // A package whose main part is damaged after writing: in the middle of
    // stored data (noticed only at its end, by the CRC) or at the start of
    // deflated data (a reserved block type).
    auto damagedZip = [](bool stored) {
        return [stored](const QString& file) {
            // Long enough that the middle of the body lies well inside the run of "x" characters.
            // Changing one of them to "y" leaves the XML well formed, so only the checksum can
            // reveal it.
            const QByteArray body = DocxFixtures::wrapBody(para(QByteArray(64 * 1024, 'x')));
            const Parts parts{{QStringLiteral("word/document.xml"), body, stored},
                              {QStringLiteral("_rels/.rels"),
                               DocxFixtures::relationships(
                                   {{QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")}})}};
            QFile zip(file);
            if (!DocxFixtures::writeZip(file, parts) || !zip.open(QIODevice::ReadWrite))
                return false;
            // A local ZIP header has 30 fixed bytes, with the lengths of the name and of the extra
            // field at offsets 26 and 28. The data follows those two. This reads the header at the
            // start of the file, so the main part has to stay first in the list above.
            const QByteArray header = zip.read(30);
            const int dataStart = 30 + qFromLittleEndian<quint16>(header.constData() + 26)
                                  + qFromLittleEndian<quint16>(header.constData() + 28);
            // In a deflate stream the lowest bit of the first byte marks the last block and the
            // next two give its type. 0x07 sets all three, and type 3 is reserved, so decoding
            // must fail right away.
            return zip.seek(stored ? dataStart + body.size() / 2 : dataStart)
                   && zip.write(stored ? "y" : "\x07", 1) == 1;
        };
    };

    // The writer reports success without creating anything, which satisfies addRow() and leaves
    // the path without a file.
    addRow("missing file", "file not found", [](const QString&) { return true; });
    addRow("empty file", "empty file", bytes(QByteArray()));
    addRow("plain text named docx", "not a ZIP package", bytes("Just some text.\n"));
    // word/document.xml is present under its usual name, but no package relationship leads to it.
    // The reader must not guess.
    addRow("zip without main part", "no main document part", [](const QString& file) {
        return DocxFixtures::writeZip(file, {{QStringLiteral("word/document.xml"), DocxFixtures::wrapBody(para("x"))}});
    });
    addRow("malformed XML", "malformed XML (line 3)",
           docx("<?xml version=\"1.0\"?>\n<w:document "
                "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n<w:body></w:bod>"));
    // The last 20 bytes are cut off, so the end tags are incomplete and the parser meets the end
    // of the data too early.
    addRow("truncated XML", "malformed XML (line 2)", docx(DocxFixtures::wrapBody(para("x")).chopped(20)));
    // The declaration alone is refused, before an entity is expanded. "b" would expand to twelve
    // letters, and chains of this kind can grow without bound.
    addRow("DOCTYPE with entities", "DOCTYPE not allowed",
           docx("<?xml version=\"1.0\"?>\n<!DOCTYPE w:document [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>\n"
                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                + para("&b;") + "</w:body></w:document>"));
    // 2000 pairs make 4000 nested elements. The end tags match, so the XML is well formed and
    // depth is the one ground for refusing it.
    addRow("nesting far beyond any document", "XML nested too deeply",
           docx(DocxFixtures::wrapBody(QByteArray("<w:sdt><w:sdtContent>").repeated(2000)
                                       + QByteArray("</w:sdtContent></w:sdt>").repeated(2000))));
    addRow("main part of another kind", "not a Word document",
           docx("<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>"));
    // E9 opens a three-byte sequence in UTF-8, but the next byte is the "<" of the end tag. In the
    // main part this is an error, whereas a plain-text chunk may fall back to Windows-1252.
    addRow("invalid UTF-8", "invalid UTF-8", docx(DocxFixtures::wrapBody(para("caf\xE9"))));
    // These three files are alike except for the name of the second directory entry, so the
    // different reasons show that the reader looks into the directory and does not stop at the
    // signature.
    addRow("encrypted document", "password protected", compoundFile(QStringLiteral("EncryptedPackage")));
    addRow("legacy doc renamed", "legacy Word document (.doc), not DOCX", compoundFile(QStringLiteral("WordDocument")));
    addRow("other OLE file", "not a DOCX package (OLE compound file)", compoundFile(QStringLiteral("Contents")));
    // The chunk starts with the ZIP signature but has nothing valid behind it. An embedded failure
    // stops the whole conversion, and the prefix in the reason tells it from a failure of the
    // outer file.
    addRow("embedded document that is no package", "embedded document: not a ZIP package", [](const QString& file) {
        return DocxFixtures::writeDocx(
            file, DocxFixtures::wrapBody(para("x") + "<w:altChunk r:id=\"rId1\"/>"),
            {relatedPart("aFChunk", "inner.docx"), {QStringLiteral("word/inner.docx"), "PK\x03\x04 not really"}});
    });
    // The package holds the 64 MiB part once, and the spaces compress to very little. Three
    // references to it make 192 MiB of XML to go through, so the size of the file on disk says
    // nothing about the work.
    addRow("one large chart shown again and again", "document too large", [](const QString& file) {
        const QByteArray chart = "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                                 "r:id=\"rId1\"/>";
        return DocxFixtures::writeDocx(
            file,
            DocxFixtures::wrapBody(
                QByteArray("<w:p><w:r><w:drawing>" + chart + "</w:drawing></w:r></w:p>").repeated(3)),
            {relatedPart("chart", "charts/chart1.xml"),
             {QStringLiteral("word/charts/chart1.xml"),
              "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
                  + QByteArray(64 * 1024 * 1024, ' ') + "</c:chartSpace>"}});
    });
    // Stored data is copied without decoding, so the changed byte passes unnoticed until the
    // checksum is compared at the end. The deflated variant in the next row fails at the first
    // block, and both must give the same reason.
    addRow("stored part with a CRC mismatch", "damaged ZIP data", damagedZip(true));
    addRow("corrupt deflate data", "damaged ZIP data", damagedZip(false));
}

void TestDocxToText::failures()
{
    QFETCH(QString, fileName);
    QFETCH(QString, reason);
    try {
        // A conversion that succeeds is the failure here. QFAIL reports how much text came out and
        // leaves the function, so the row cannot pass without an exception.
        const QString text = convert_docx_to_txt(fileName);
        QFAIL(qPrintable(QStringLiteral("converted to %1 characters").arg(text.size())));
    } catch (const ConversionError& error) {
        // The reason is compared exactly, not searched for a part of it, so a change of wording in
        // the converter has to be made in the rows too.
        QCOMPARE(error.reason(), reason);
    }
}

// As the tests need no window, a QCoreApplication is enough. The .moc include below supplies the
// meta-object code that QtTest uses to find the private slots.
QTEST_GUILESS_MAIN(TestDocxToText)
#include "tst_docxtotext.moc"
