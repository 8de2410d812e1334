/*
 * Checks the Markdown that documentMarkdown writes, first from documents built by hand and then
 * from documents read out of DOCX, ODT, DOC, RTF, EPUB, PPTX and PDF files made by the tests.
 * Small builders assemble blocks and runs for the table-driven tests, while others produce the XML
 * or bytes of an input file in a temporary folder. The reader tests ask for blocks through
 * ExtractOptions and also check that doing so leaves the plain text unchanged. Two tests pass the
 * Markdown through an installed cmark or cmark-gfm and compare the words of the HTML with the
 * document's text; they are skipped where that program is absent.
 */
#include "DocFixtures.h"
#include "DocxFixtures.h"
#include "PackageFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_DOCXtoText.h"
#include "helpers/helper_Document.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_Markdown.h"
#include "helpers/helper_ODTtoText.h"
#include "helpers/helper_PDFtoText.h"
#include "helpers/helper_PPTXtoText.h"
#include "helpers/helper_WorkerProtocol.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using Block = Document::Block;
using Run = Document::Run;
using Blocks = std::vector<Block>;
// Qt Test keeps column values in a QVariant, which needs this declaration for the vector. It must
// stand at global scope, ahead of the first use of Blocks as a column.
Q_DECLARE_METATYPE(Blocks)

// The Markdown writer: escaping, each kind of block, and that a CommonMark
// renderer gives back the words of the text.
class TestMarkdown : public QObject
{
    Q_OBJECT

private slots:
    void fromText_data();
    void fromText();
    void blocks_data();
    void blocks();
    void pagesMixStructureAndText();
    void renderedWordsAreTheText_data();
    void renderedWordsAreTheText();
    void docxStructure();
    void docxRoundTrip();
    void docxDeepTablesFlatten();
    void odtStructure();
    void wordProcessorStructure_data();
    void wordProcessorStructure();
    void pptxSlides();
    void pdfHeadingsFromOutline();
    void pdfStructureFromType();
};

namespace {

// Builds a run of words, leaving its kind at the default. The style is a set of bits, so Run::Bold
// | Run::Italic gives both, and an empty link means the words are not linked.
Run text(const QString& words, quint8 style = 0, const QString& link = QString())
{
    Run run;
    run.text = words;
    run.style = style;
    run.link = link;
    return run;
}

// Builds a run that is not plain words. The value is the alternative text for an image and the
// note's id for a note reference.
Run special(Run::Kind kind, const QString& value)
{
    Run run;
    run.kind = kind;
    run.text = value;
    return run;
}

// Runs and children are taken by value and moved in, so callers can pass temporaries without a
// copy. Level, label and numbering keep their defaults until heading, item or note sets them.
Block block(Block::Kind kind, std::vector<Run> runs = {}, Blocks children = {})
{
    Block result;
    result.kind = kind;
    result.runs = std::move(runs);
    result.children = std::move(children);
    return result;
}

Block paragraph(const QString& words)
{
    return block(Block::Kind::Paragraph, {text(words)});
}

// The level is passed on unchecked, which lets a row ask for level 9 and see how the writer limits
// it.
Block heading(int level, const QString& words)
{
    Block result = block(Block::Kind::Heading, {text(words)});
    result.level = level;
    return result;
}

// Depth 0 is the outermost list. The label is the marker as the source document shows it, such as
// "1." or "a)", and it is kept apart from the words so that the writer can choose between a
// Markdown marker and plain text.
Block item(int depth, bool numbered, const QString& label, const QString& words)
{
    Block result = block(Block::Kind::ListItem, {text(words)});
    result.level = depth;
    result.numbered = numbered;
    result.label = label;
    return result;
}

// Rows of cells, each cell one paragraph or the blocks given.
Block table(const std::vector<std::vector<Blocks>>& rows)
{
    // The result nests as table, row, cell, content. Rows are not filled up to equal length, so a
    // row with fewer cells reaches the writer as it is, and an empty argument gives a table
    // without rows.
    Block result = block(Block::Kind::Table);
    for (const std::vector<Blocks>& cells : rows) {
        Block row = block(Block::Kind::Row);
        for (const Blocks& content : cells)
            row.children.push_back(block(Block::Kind::Cell, {}, content));
        result.children.push_back(row);
    }
    return result;
}

// The id goes into the label, where the writer matches it with the text of a NoteReference run.
Block note(const QString& id, Blocks content)
{
    Block result = block(Block::Kind::Note, {}, std::move(content));
    result.label = id;
    return result;
}

// Makes a document of one page, numbered 1. Without blocks the writer has just the page text to go
// by, which is how the tests choose between the two paths.
Document withPage(const QString& pageText, Blocks blocks = {})
{
    Document document;
    document.pages.emplace_back(1, pageText);
    document.pages.back().blocks = std::move(blocks);
    return document;
}

// The words a reader sees in rendered HTML, in order.
QStringList wordsOfHtml(QString html)
{
    // Line breaks and blocks part words; emphasis and links do not.
    html.replace(QRegularExpression(QStringLiteral("<(br|/?(p|h[1-6]|li|ul|ol|table|thead|tbody|tr|td|th))\\b[^>]*>")),
                 QStringLiteral(" "));
    // Tags go before entities are decoded. In the other order an escaped "&lt;div&gt;" would turn
    // into a tag and its word would be lost.
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // The ampersand is decoded last, so "&amp;lt;" ends as the text "&lt;" and is not decoded a
    // second time.
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Wraps the content as one XML part of a Word package. The same name opens and closes the root
// element, and the w prefix is declared there for the content to use.
QByteArray wordPart(const QByteArray& root, const QByteArray& content)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:" + root
           + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + content + "</w:" + root
           + ">";
}

QByteArray wordParagraph(const QByteArray& properties, const QByteArray& runs)
{
    return "<w:p><w:pPr>" + properties + "</w:pPr>" + runs + "</w:p>";
}

// The text is inserted as it stands, so it must already be valid XML. The preserve attribute keeps
// blanks at its ends, which runs such as "Plain " need to stay apart from the next word.
QByteArray wordRun(const QByteArray& text, const QByteArray& properties = QByteArray())
{
    return "<w:r><w:rPr>" + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// Makes a paragraph of the list numId at a level counted from 0. The number must be one that the
// numbering part of structuredDocx defines: 1 is the numbered list, 2 the bulleted one.
QByteArray listed(int numId, int level, const QByteArray& text)
{
    return wordParagraph("<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) + "\"/><w:numId w:val=\""
                             + QByteArray::number(numId) + "\"/></w:numPr>",
                         wordRun(text));
}

QByteArray cell(const QByteArray& content, const QByteArray& properties = QByteArray())
{
    return "<w:tc><w:tcPr>" + properties + "</w:tcPr>" + content + "</w:tc>";
}

// A Word document with headings, lists, a table, styled and linked runs, an
// image with alternative text and a footnote; the package it needs besides.
struct StructuredDocx
{
    // The main document as wrapped XML, ready for writeDocx.
    QByteArray body;
    // The further parts of the package, each a path inside it with its bytes; the body refers to
    // their styles, lists, note and link by id.
    QVector<DocxFixtures::Part> parts;
};

StructuredDocx structuredDocx()
{
    StructuredDocx docx;
    // Each paragraph is a case of its own. Outline levels count from 0, so 1 gives a second-level
    // heading, and 9 means body text and wins over the Heading1 style. A bold property with value
    // 0 switches bold off. The link with an anchor leads into the document and ends as plain
    // words. The first table row has one cell spanning two columns, and the second row holds a
    // nested table.
    docx.body = DocxFixtures::wrapBody(
        wordParagraph("<w:pStyle w:val=\"Heading1\"/>", wordRun("Intro"))
        + wordParagraph("<w:outlineLvl w:val=\"1\"/>", wordRun("Second"))
        + wordParagraph("<w:pStyle w:val=\"Title\"/>", wordRun("The title"))
        + wordParagraph("<w:pStyle w:val=\"Heading1\"/><w:outlineLvl w:val=\"9\"/>", wordRun("Body after all"))
        + wordParagraph(QByteArray(), wordRun("Plain ") + wordRun("bold", "<w:b/>") + wordRun(" and ")
                                          + wordRun("gone", "<w:i/><w:strike/>")
                                          + wordRun(" *x*", "<w:b w:val=\"0\"/>"))
        + wordParagraph(QByteArray(), "<w:hyperlink r:id=\"rIdLink\">" + wordRun("site") + "</w:hyperlink>"
                                          + wordRun(" and ") + "<w:hyperlink w:anchor=\"here\">" + wordRun("inside")
                                          + "</w:hyperlink>")
        + listed(1, 0, "one") + listed(1, 1, "inner") + listed(1, 0, "two") + listed(2, 0, "dot") + "<w:tbl><w:tr>"
        + cell(wordParagraph(QByteArray(), wordRun("wide")), "<w:gridSpan w:val=\"2\"/>") + "</w:tr><w:tr>"
        + cell(wordParagraph(QByteArray(), wordRun("a|b")))
        + cell("<w:tbl><w:tr>" + cell(wordParagraph(QByteArray(), wordRun("in")))
               + cell(wordParagraph(QByteArray(), wordRun("side"))) + "</w:tr></w:tbl>"
               + wordParagraph(QByteArray(), QByteArray()))
        + "</w:tr></w:tbl>"
        + wordParagraph(QByteArray(), wordRun("Noted") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>"
                                          + "<w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"Picture 1\" "
                                            "descr=\"A chart\"/></wp:inline></w:drawing></w:r>"));
    // The ids here must agree with those in the body. List 1 numbers its outer level "1." and its
    // inner level "a)", list 2 has a bullet, the footnote has id 2, and rIdLink is the target of
    // the first hyperlink. That target contains a blank on purpose, to see it encoded in the
    // Markdown.
    docx.parts = {
        {QStringLiteral("word/styles.xml"),
         wordPart("styles",
                  "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/></w:style>")},
        {QStringLiteral("word/numbering.xml"),
         wordPart("numbering",
                  "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                  "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\">"
                  "<w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl>"
                  "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\">"
                  "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/></w:lvl></w:abstractNum>"
                  "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                  "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>")},
        {QStringLiteral("word/footnotes.xml"),
         wordPart("footnotes",
                  "<w:footnote w:id=\"2\">" + wordParagraph(QByteArray(), wordRun(" The note.")) + "</w:footnote>")},
        {QStringLiteral("word/_rels/document.xml.rels"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/>"
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
         "Target=\"numbering.xml\"/>"
         "<Relationship Id=\"rId3\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes\" "
         "Target=\"footnotes.xml\"/>"
         "<Relationship Id=\"rIdLink\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
         "Target=\"https://example.org/a b\" TargetMode=\"External\"/></Relationships>"}};
    return docx;
}

// Markdown as HTML by `renderer` (cmark, or cmark-gfm with GitHub's tables
// and strike-through, raw HTML such as <br> kept); empty when it cannot run.
QString renderedHtml(const QString& markdown, const QString& renderer)
{
    // An absent program, a failed start, a timeout and a non-zero exit code all give an empty
    // string. Callers therefore look for the program themselves first, so that an empty result
    // then counts as a failure and not as a reason to skip.
    const QString program = QStandardPaths::findExecutable(renderer);
    if (program.isEmpty())
        return {};
    QProcess render;
    // Line breaks within table cells are written as raw br tags. If the renderer dropped them,
    // wordsOfHtml would see no gap and "in" and "side" would become one word.
    render.start(program, renderer == QLatin1String("cmark-gfm")
                              ? QStringList{"-e", "table", "-e", "strikethrough", "--unsafe"}
                              : QStringList());
    if (!render.waitForStarted())
        return {};
    render.write(markdown.toUtf8());
    // The renderer reads its input to the end. Without closing the channel it would wait for more,
    // and the wait below would run into its limit of 60 seconds.
    render.closeWriteChannel();
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return QString::fromUtf8(render.readAllStandardOutput());
}

} // namespace

// Pairs a page's plain text with its Markdown. The rows show both sides of the escaping: marks
// that would be read as markup get a backslash, and those that are harmless where they stand are
// left alone.
void TestMarkdown::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("emphasis marks") << "*bold* and _under_ 2*3"
                                    << "\\*bold\\* and \\_under\\_ 2\\*3";
    // The mark is escaped where it opens the line; the one that ends "C#" cannot start a heading
    // and stays.
    QTest::newRow("heading mark") << "# not a heading, C#"
                                  << "\\# not a heading, C#";
    // The backslash goes before the dot, not before the digit, because Markdown lets a backslash
    // escape punctuation alone.
    QTest::newRow("numbered line") << "1. not a list"
                                   << "1\\. not a list";
    QTest::newRow("numbered with parenthesis") << "12) nor this"
                                               << "12\\) nor this";
    // The dot is followed by a digit and not by a blank, so no list could begin here.
    QTest::newRow("a number is not a list") << "3.14 is pi"
                                            << "3.14 is pi";
    // One backslash before the first character is enough to stop a rule or an underline: "---"
    // becomes a backslash and three dashes. As each line is its own paragraph, a blank line
    // follows each but the last.
    QTest::newRow("dash, plus, quote, rule") << "- a\n+ b\n> c\n===\n---"
                                             << "\\- a\n\n\\+ b\n\n\\> c\n\n\\===\n\n\\---";
    // An ampersand is escaped where it begins an entity, as in "&amp;" or "&#42;", while the one
    // between blanks stays. Of the angle brackets just the opening one is escaped, which is enough
    // to keep a tag from forming.
    QTest::newRow("html and entities") << "<b>x</b> & &amp; &#42;"
                                       << "\\<b>x\\</b> & \\&amp; \\&#42;";
    QTest::newRow("links, code, strike, backslash") << "[a](b) `c` ~~d~~ e\\f"
                                                    << "\\[a\\](b) \\`c\\` \\~\\~d\\~\\~ e\\\\f";
    // Four leading blanks would make a code block in Markdown, so blanks at both ends of a line
    // are dropped.
    QTest::newRow("indent is not code") << "    indented\t "
                                        << "indented";
    QTest::newRow("pipes stay outside tables") << "a | b"
                                               << "a | b";
    // Runs of empty lines count as a single gap, and the line end after the last line leaves
    // nothing behind.
    QTest::newRow("each line a paragraph") << "one\ntwo\n\n\nthree\n"
                                           << "one\n\ntwo\n\nthree";
    QTest::newRow("blank") << " \n\t\n"
                           << "";
}

void TestMarkdown::fromText()
{
    QFETCH(QString, text);
    QFETCH(QString, markdown);
    QCOMPARE(documentMarkdown(withPage(text)), markdown);
}

// Pairs hand-built blocks with their Markdown. Most rows hold one kind of block together with the
// inputs that are awkward for it, such as empty text, line breaks and levels out of range.
void TestMarkdown::blocks_data()
{
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<QString>("markdown");

    // Level 9 is written with six marks, the deepest heading Markdown has. A line break inside a
    // heading becomes a blank, since a heading is one line, and the heading of a single blank is
    // left out. Here the mark that ends "C#" is escaped, unlike in a plain line.
    QTest::newRow("headings") << Blocks{heading(1, "Title"), heading(3, "Part\nthree"), heading(9, "Deep"),
                                        heading(2, "C#"), heading(2, " ")}
                              << "# Title\n\n### Part three\n\n###### Deep\n\n## C\\#";
    // The blank at the end of "strong " moves outside the closing marks, because Markdown does not
    // take marks after a blank as closing ones.
    QTest::newRow("emphasis") << Blocks{block(Block::Kind::Paragraph,
                                              {text("plain "), text("strong ", Run::Bold), text("slanted", Run::Italic),
                                               text(" and "), text("gone", Run::Strike), text(" "),
                                               text("both", Run::Bold | Run::Italic)})}
                              << "plain **strong** *slanted* and ~~gone~~ ***both***";
    // Neighbouring runs of the same style are joined before the marks are written. Marking each by
    // itself would put four asterisks into the middle of the word.
    QTest::newRow("runs of one look join")
        << Blocks{block(Block::Kind::Paragraph, {text("wo", Run::Bold), text("rd", Run::Bold), text("s")})}
        << "**word**s";
    // Two runs with the same target make one link, with the bold marks inside its text. Blanks and
    // parentheses in the target are percent-encoded, as they could end it early. The javascript
    // target is dropped and its words stay, while mailto is kept as a link.
    QTest::newRow("links") << Blocks{block(Block::Kind::Paragraph,
                                           {text("see "), text("the ", 0, "https://example.org/a b(c)"),
                                            text("site", Run::Bold, "https://example.org/a b(c)"), text(", "),
                                            text("this", 0, "javascript:alert(1)"), text(", "),
                                            text("mail", 0, "mailto:a@example.org")})}
                           << "see [the **site**](https://example.org/a%20b%28c%29), this, "
                              "[mail](mailto:a@example.org)";
    // Brackets in the alternative text are escaped so that they cannot close it. The image without
    // such text writes nothing, and the blank left hanging after "and" is trimmed.
    QTest::newRow("images with alt text only")
        << Blocks{block(Block::Kind::Paragraph, {special(Run::Kind::Image, "A [red] cat"), text(" and "),
                                                 special(Run::Kind::Image, QString())})}
        << "![A \\[red\\] cat]() and";
    // A line break is a backslash at the line's end. Blanks around the break, the empty line and
    // the final break vanish, so the first text gives three lines. In the list item the second
    // line is indented by two, the width of its marker, to remain part of the item.
    QTest::newRow("line break") << Blocks{paragraph("one  \ntwo\n\n three\n"), item(0, false, "•", "four\nfive")}
                                << "one\\\ntwo\\\nthree\n\n- four\\\n  five";
    QTest::newRow("line break in a heading") << Blocks{heading(2, "one\ntwo")} << "## one two";
    // The item of depth 5 follows one of depth 1, so it is written a single level deeper: its
    // indent is four blanks, two for each item above it. A deeper jump in the blanks could be read
    // as code or as more text of the item before.
    QTest::newRow("nested lists") << Blocks{item(0, false, "•", "one"),    item(1, false, "o", "inner"),
                                            item(5, true, "1.", "deeper"), item(0, false, "•", "two"),
                                            item(0, true, "1.", "first"),  item(0, true, "2.", "second")}
                                  << "- one\n  - inner\n    1. deeper\n- two\n1. first\n2. second";
    // Markdown numbers are digits with a dot or parenthesis, so these labels cannot be markers.
    // The items become bullets and keep their label as words.
    QTest::newRow("labels that are not 1, 2, 3")
        << Blocks{item(0, true, "a)", "alpha"), item(0, true, "iv.", "four"), item(0, true, "1.2.", "section")}
        << "- a) alpha\n- iv. four\n- 1.2. section";
    // In CommonMark a numbered list may follow a line of text directly only if it starts at 1.
    // Without the blank line "3. y" would be read as more text of item x; the row on nested lists
    // shows that a list from 1 needs none.
    QTest::newRow("a list from 3 after other items")
        << Blocks{item(0, false, "•", "x"), item(0, true, "3.", "y"), item(0, true, "4.", "z")} << "- x\n\n3. y\n4. z";
    // Item text is escaped like the start of a line, because a heading could begin right after the
    // bullet. The paragraph that follows needs the blank line, or it would be taken into the item.
    QTest::newRow("item text that reads as markup")
        << Blocks{item(0, false, "•", "# hash"), paragraph("after")} << "- \\# hash\n\nafter";
    // The first row becomes the header. Two paragraphs in a cell are parted by br, and a nested
    // table is flattened in the same way, cell by cell. The last row has one cell and is filled up
    // with an empty one, and a list item in a cell keeps its label as text.
    QTest::newRow("table") << Blocks{table(
        {{{paragraph("A")}, {paragraph("B|C")}},
         {{paragraph("x"), paragraph("y")}, {table({{{paragraph("in1")}, {paragraph("in2")}}})}},
         {{item(0, true, "1.", "listed")}}})}
                           << "| A | B\\|C |\n| --- | --- |\n| x<br>y | in1<br>in2 |\n| 1. listed |  |";
    QTest::newRow("line break in a cell") << Blocks{table({{{paragraph("a\nb")}}})} << "| a<br>b |\n| --- |";
    // A table without rows writes nothing and leaves no extra gap between its neighbours.
    QTest::newRow("empty table") << Blocks{paragraph("a"), table({}), paragraph("b")} << "a\n\nb";
    // Notes are numbered in the order of the note blocks, not of their references: f1 comes first
    // and is 1, so the text reads 2 before 1. They move behind "Last" although they stand before
    // it. The reference without a note disappears, and the second paragraph of a note is indented
    // by four blanks to stay part of it.
    QTest::newRow("notes after the body")
        << Blocks{block(Block::Kind::Paragraph,
                        {text("Text"), special(Run::Kind::NoteReference, "e1"), text(" and"),
                         special(Run::Kind::NoteReference, "f1"), special(Run::Kind::NoteReference, "missing")}),
                  note("f1", {paragraph("Foot.")}), note("e1", {paragraph("End."), paragraph("More.")}),
                  paragraph("Last")}
        << "Text[^2] and[^1]\n\nLast\n\n[^1]: Foot.\n\n[^2]: End.\n\n    More.";
}

void TestMarkdown::blocks()
{
    QFETCH(Blocks, blocks);
    QFETCH(QString, markdown);
    // The page text must not show up in the result: a page that has blocks is written from them
    // alone.
    QCOMPARE(documentMarkdown(withPage(QStringLiteral("unused"), blocks)), markdown);
}

// The choice between blocks and text is made page by page. The first page gives a heading from its
// blocks, the second has text only and is escaped, and the empty third adds neither words nor a
// gap.
void TestMarkdown::pagesMixStructureAndText()
{
    Document document = withPage(QStringLiteral("One"), {heading(1, "One")});
    document.pages.emplace_back(2, QStringLiteral("\n*two*"));
    document.pages.emplace_back(3, QString());
    QCOMPARE(documentMarkdown(document), QStringLiteral("# One\n\n\\*two\\*"));
}

void TestMarkdown::renderedWordsAreTheText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("markup characters") << "A *star*, an _underscore_ and a `tick` [x](y) <div> &amp; ~~s~~ \\n";
    // Each line begins with something that would open a block if it were not escaped, so a missed
    // case loses or changes a word in the HTML.
    QTest::newRow("line starts") << "# one\n1. two\n- three\n> four\n===\n    five\n+ six\n2) seven\n***\n___";
    // The form feed counts as white space in the comparison, so it must not turn up as a word of
    // its own or join the words beside it.
    QTest::newRow("prose") << "The quick brown fox\njumps over the lazy dog.\n\n\fAnd then, page two.";
}

void TestMarkdown::renderedWordsAreTheText()
{
    QFETCH(QString, text);
    // The check comes before the rendering so that an empty result further down means a real
    // failure.
    if (QStandardPaths::findExecutable(QStringLiteral("cmark")).isEmpty())
        QSKIP("cmark is not installed");
    const Document document = documentFromText(QStringLiteral("pdf"), text, true);
    const QString html = renderedHtml(documentMarkdown(document), QStringLiteral("cmark"));
    QVERIFY(!html.isEmpty());
    // Both sides are cut at white space, since rendering changes blanks and line ends. The words
    // and their order are what must agree.
    const QStringList expected =
        documentText(document).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QCOMPARE(wordsOfHtml(html), expected);
}

// A Word document's structure, and that asking for it leaves the text as it
// was.
void TestMarkdown::docxStructure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("structured.docx"));
    const StructuredDocx docx = structuredDocx();
    QVERIFY(DocxFixtures::writeDocx(path, docx.body, docx.parts));
    // The same file is read twice, with and without blocks. The text must be equal, and the plain
    // reading must carry no blocks, so callers who do not ask for structure see no change.
    ExtractOptions options;
    options.blocks = true;
    const Document structured = read_docx(path, {}, options);
    const Document plain = read_docx(path);
    QCOMPARE(documentText(structured), documentText(plain));
    QCOMPARE(plain.pages.size(), std::size_t(1));
    QVERIFY(plain.pages[0].blocks.empty());
    // The nested item is indented by three blanks, the width of "1. ", and keeps "a)" as text
    // because Markdown has no lettered lists. The spanning cell is followed by an empty one, and
    // the nested table's cells share one cell. The note's leading blank is gone, and the image
    // follows the note mark directly, as in the source.
    QCOMPARE(documentMarkdown(structured), QStringLiteral("# Intro\n\n## Second\n\n# The title\n\nBody after all\n\n"
                                                          "Plain **bold** and ~~*gone*~~ \\*x\\*\n\n"
                                                          "[site](https://example.org/a%20b) and inside\n\n"
                                                          "1. one\n   - a) inner\n2. two\n- dot\n\n"
                                                          "| wide |  |\n| --- | --- |\n| a\\|b | in<br>side |\n\n"
                                                          "Noted[^1]![A chart]()\n\n[^1]: The note."));
}

// Rendered by cmark-gfm, the Markdown of a Word document gives back the words of
// its text, but for the list labels that became list markers; a note's
// number stands where the text has its mark.
void TestMarkdown::docxRoundTrip()
{
    if (QStandardPaths::findExecutable(QStringLiteral("cmark-gfm")).isEmpty())
        QSKIP("cmark-gfm is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("structured.docx"));
    const StructuredDocx docx = structuredDocx();
    QVERIFY(DocxFixtures::writeDocx(path, docx.body, docx.parts));
    ExtractOptions options;
    options.blocks = true;
    const Document document = read_docx(path, {}, options);
    QString html = renderedHtml(documentMarkdown(document), QStringLiteral("cmark-gfm"));
    QVERIFY(!html.isEmpty());
    // The renderer is started without support for footnotes, so "[^1]" and "[^1]:" arrive in the
    // HTML as they were written. Both are cut down to the bare number before the words are
    // compared.
    html.replace(QRegularExpression(QStringLiteral("\\[\\^([0-9]+)\\]:?")), QStringLiteral("\\1"));
    QString text = documentText(document);
    // These labels became Markdown markers and are no longer words in the HTML, so they are taken
    // out of the text as well. The label "a)" is not matched, because it was written as words and
    // has to be found on both sides.
    text.remove(QRegularExpression(QStringLiteral("^ +([0-9]+\\.|\u2022) "), QRegularExpression::MultilineOption));
    QCOMPARE(wordsOfHtml(html), text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
}

// Tables nested deeper than blocks may nest are read into the cell they
// stand in: the words stay, in order, and the worker can send the result.
void TestMarkdown::docxDeepTablesFlatten()
{
    QByteArray body = wordParagraph(QByteArray(), wordRun("core"));
    // Each pass wraps the body so far in a table of one cell, behind a new paragraph. The last
    // pass is the outermost, so the document reads d39, d38 and so on down to d0 and then "core".
    for (int depth = 0; depth < 40; ++depth)
        body = "<w:tbl><w:tr>" + cell(wordParagraph(QByteArray(), wordRun("d" + QByteArray::number(depth))) + body)
               + "</w:tr></w:tbl>";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("deep.docx"));
    QVERIFY(DocxFixtures::writeDocx(path, DocxFixtures::wrapBody(body)));
    ExtractOptions options;
    options.blocks = true;
    // Not const, because the document is moved into the encoder below. The Markdown to compare
    // with has to be taken before that.
    Document document = read_docx(path, {}, options);
    QCOMPARE(documentText(document), documentText(read_docx(path)));
    const QString markdown = documentMarkdown(document);
    // Checks the two ends of the nesting: the outermost words open the cell, and the innermost
    // close it, with nothing lost or reordered on the way.
    QVERIFY(markdown.startsWith(QStringLiteral("| d39<br>d38<br>")));
    QVERIFY(markdown.contains(QStringLiteral("d1<br>d0<br>core |")));
    const WorkerProtocol::EncodedDocument encoded = WorkerProtocol::encodeDocument(std::move(document));
    // The encoded pieces are joined in the order page count, head, pages and decoded as one byte
    // array. Equal Markdown afterwards shows that the flattened blocks survive the trip.
    const std::optional<WorkerProtocol::Result> decoded =
        WorkerProtocol::decodeResult(WorkerProtocol::encodePageCount(0) + encoded.head + encoded.pages.join(), true);
    QVERIFY(decoded);
    QCOMPARE(documentMarkdown(decoded->document), markdown);
}

// An OpenDocument text's structure, and that asking for it leaves the text
// as it was.
void TestMarkdown::odtStructure()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("structured.odt"));
    // The inner span adds italic to the bold of the span around it, so "both" must carry the two
    // styles. The link to "#mark" leads into the document and ends as plain words, and the covered
    // cell stands for the second column of the spanning one.
    const QByteArray body =
        "<text:h text:outline-level=\"1\">Intro</text:h><text:h text:outline-level=\"3\">Deeper</text:h>"
        "<text:p>Plain <text:span text:style-name=\"B\">bold <text:span text:style-name=\"I\">both</text:span>"
        "</text:span> <text:span text:style-name=\"S\">gone</text:span> <text:a xlink:href=\"https://example.org/\">"
        "site</text:a> <text:a xlink:href=\"#mark\">inside</text:a></text:p>"
        "<text:list text:style-name=\"L1\"><text:list-item><text:p>one</text:p><text:list><text:list-item>"
        "<text:p>inner</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>two</text:p>"
        "</text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell table:number-columns-spanned=\"2\"><text:p>wide</text:p>"
        "</table:table-cell><table:covered-table-cell/></table:table-row><table:table-row><table:table-cell>"
        "<text:p>a|b</text:p></table:table-cell><table:table-cell><text:p>c</text:p></table:table-cell>"
        "</table:table-row></table:table>"
        "<text:p>Noted<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
        "<text:note-body><text:p>The note.</text:p></text:note-body></text:note></text:p>";
    const QByteArray styles =
        "<text:list-style style:name=\"L1\">"
        "<text:list-level-style-number text:level=\"1\" style:num-suffix=\".\" style:num-format=\"1\"/>"
        "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"\u2022\"/></text:list-style>"
        "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
        "</style:style><style:style style:name=\"I\" style:family=\"text\">"
        "<style:text-properties fo:font-style=\"italic\"/></style:style>"
        "<style:style style:name=\"S\" style:family=\"text\">"
        "<style:text-properties style:text-line-through-style=\"solid\"/></style:style>";
    QVERIFY(PackageFixtures::writeOdt(path, body, styles));
    ExtractOptions options;
    options.blocks = true;
    const Document structured = read_odt(path, {}, options);
    QCOMPARE(documentText(structured), convert_odt_to_txt(path));
    QVERIFY(read_odt(path).pages.at(0).blocks.empty());
    // The blank inside the bold span ends up between the closing marks of "bold" and the opening
    // marks of "both", since marks must touch their words.
    QCOMPARE(documentMarkdown(structured),
             QStringLiteral("# Intro\n\n### Deeper\n\n"
                            "Plain **bold** ***both*** ~~gone~~ [site](https://example.org/) inside\n\n"
                            "1. one\n   - inner\n2. two\n\n"
                            "| wide |  |\n| --- | --- |\n| a\\|b | c |\n\nNoted[^1]\n\n[^1]: The note."));
}

namespace {

// A Word 97-2003 document with a heading (by its outline level), a nested
// list, a table, bold and italic words and a hyperlink field.
QByteArray structuredDoc()
{
    // The lengths of these strings fix the positions used below: the heading takes 0 to 6, the
    // list 6 to 20 and the table 20 to 34. A changed word here means new numbers in paragraphRuns.
    const QString heading = QStringLiteral("Title\r");
    const QString list = QStringLiteral("one\rinner\rtwo\r");
    // The literals are split after each 0x07 because a or b is a hex digit too and would be read
    // as part of the escape.
    const QString table = QStringLiteral("a1\x07"
                                         "b1\x07\x07"
                                         "a2\x07"
                                         "b2\x07\x07");
    // A field runs from 0x13 to 0x15, and the part after 0x14 is what the reader sees. The first
    // field names an address and becomes a link; the second, with its l switch, names a place in
    // the document and leaves just the word.
    const QString last = QStringLiteral("Plain bold it \x13 HYPERLINK \"https://example.org/\" \x14site\x15 and "
                                        "\x13 HYPERLINK \\l \"mark\" \x14inside\x15\r");
    const QString text = heading + list + table + last;
    DocFixtures::Document doc;
    doc.pieces = {{text, true}};
    const auto flag = [](quint16 code) { return DocFixtures::sprm(code, QByteArray(1, '\x01')); };
    // Runs cover the positions from the first number up to, but not including, the second, with
    // the paragraph's end mark inside: "Title" and its mark are 0 to 6. The three list paragraphs
    // use the same list, with "inner" one level deeper.
    doc.paragraphRuns = {{0, 6, DocFixtures::sprm(0x2640, QByteArray(1, '\0'))},
                         {6, 10, DocFixtures::listProperties(1, 0)},
                         {10, 16, DocFixtures::listProperties(1, 1)},
                         {16, 20, DocFixtures::listProperties(1, 0)}};
    // Cells end with 0x07; a row with its own 0x07 in a paragraph marked as the row's end.
    for (const int end : {23, 26, 30, 33})
        doc.paragraphRuns.push_back({end - 3, end, flag(0x2416)});
    // The row's own mark is a paragraph of one character, at 26 and at 33, right after the last
    // cell of its row.
    for (const int end : {27, 34})
        doc.paragraphRuns.push_back({end - 1, end, flag(0x2416) + flag(0x2417)});
    // The cells were added first (from 20, 23, 27 and 30) and the row ends after them (from 26 and
    // 33), so sorting brings the runs into text order.
    std::sort(doc.paragraphRuns.begin(), doc.paragraphRuns.end(),
              [](const DocFixtures::Run& a, const DocFixtures::Run& b) { return a.from < b.from; });
    const int bold = text.indexOf(QLatin1String("bold"));
    // The search includes the blank because "Title" contains "it" as well and comes first. The run
    // itself covers the two letters without the blank.
    const int italic = text.indexOf(QLatin1String("it "));
    doc.characterRuns = {{bold, bold + 4, flag(0x0835)}, {italic, italic + 2, flag(0x0836)}};
    // A Word list has nine levels. In a level's label the character with the code n stands for the
    // number of level n, so each level shows its own number with a dot, and the inner item is "1."
    // rather than "1.1.".
    QVector<DocFixtures::ListLevel> levels;
    while (levels.size() < 9)
        levels.push_back({0, 1, QString(QChar(ushort(levels.size()))) + QLatin1Char('.')});
    // The id 42 ties the override to its list; the paragraphs refer to the override and not to the
    // list itself.
    doc.lists = {{42, levels, {}}};
    doc.listOverrides = {{42, {}}};
    return DocFixtures::wordFile(doc);
}

// A placeholder shape of `type` (empty: the content placeholder) holding
// `paragraphs`, each given as its DrawingML.
QByteArray placeholder(const QByteArray& type, const QByteArray& paragraphs)
{
    // A title is marked by its type. The content placeholder has no type and carries an index
    // instead, hence the two forms of the attribute.
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Shape\"/><p:cNvSpPr/><p:nvPr><p:ph"
           + (type.isEmpty() ? QByteArray(" idx=\"1\"") : " type=\"" + type + "\"")
           + "/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
}

} // namespace

// The structure of Word 97-2003, RTF and EPUB files read through the format
// table, and that asking for it leaves the text as it was.
void TestMarkdown::wordProcessorStructure_data()
{
    // The file's bytes travel in the table, so formats written as text and those packed in a
    // container can share one test. The name is used for the file that the test writes.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // Ends with a blank line because a paragraph follows the table in each row.
    const QString table = QStringLiteral("| a1 | b1 |\n| --- | --- |\n| a2 | b2 |\n\n");
    // The inner item is numbered here, while RTF and EPUB give it a bullet, and this document has
    // no struck word.
    QTest::newRow("Word 97-2003") << QStringLiteral("structured.doc") << structuredDoc()
                                  << QStringLiteral("# Title\n\n1. one\n   1. inner\n2. two\n\n") + table
                                         + QStringLiteral(
                                             "Plain **bold** *it* [site](https://example.org/) and inside");

    // The style is called "heading 2", and that name gives the level although its number is s1.
    // The code 95 is a bullet in the ANSI character set, which makes the inner item a bulleted
    // one. The l switch needs four backslashes in the source: C++ halves them, and RTF reads the
    // remaining two as one.
    QTest::newRow("RTF")
        << QStringLiteral("structured.rtf")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}{\\s1\\b heading 2;}}\n"
                      "\\pard\\s1 Title\\par\n"
                      "\\pard\\ls1\\ilvl0{\\listtext 1.\\tab}one\\par\n"
                      "\\pard\\ls1\\ilvl1{\\listtext \\'95\\tab}inner\\par\n"
                      "\\pard\\ls1\\ilvl0{\\listtext 2.\\tab}two\\par\n"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a1\\cell b1\\cell\\row\n"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a2\\cell b2\\cell\\row\n"
                      "\\pard Plain {\\b bold} {\\i it} {\\strike gone} "
                      "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}{\\fldrslt site}} and "
                      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"mark\"}{\\fldrslt inside}}\\par}")
        << QStringLiteral("## Title\n\n1. one\n   - inner\n2. two\n\n") + table
               + QStringLiteral("Plain **bold** *it* ~~gone~~ [site](https://example.org/) and inside");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString epub = dir.filePath(QStringLiteral("structured.epub"));
    QVERIFY(PackageFixtures::writeEpub(
        epub,
        {QStringLiteral("<h1>Title</h1><ol><li>one<ul><li>inner</li></ul></li><li>two</li></ol>"
                        "<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>"
                        "<p>Plain <b>bold</b> <em>it</em> <del>gone</del> <a href=\"https://example.org/\">site</a>"
                        " and <a href=\"#mark\">inside</a></p>")}));
    // The package is read into memory because the temporary folder is deleted when this function
    // returns, before the test runs on the row.
    QFile file(epub);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTest::newRow("EPUB") << QStringLiteral("structured.epub") << file.readAll()
                          << QStringLiteral("# Title\n\n1. one\n   - inner\n2. two\n\n") + table
                                 + QStringLiteral(
                                     "Plain **bold** *it* ~~gone~~ [site](https://example.org/) and inside");
}

void TestMarkdown::wordProcessorStructure()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // The file is closed before it is read again, so that no bytes are left in the buffer.
    file.close();
    ExtractOptions options;
    options.blocks = true;
    const Document structured = read_document(path, path, {}, options);
    const Document plain = read_document(path, path);
    QCOMPARE(documentText(structured), documentText(plain));
    // These formats give a single page, and without the option it has no blocks.
    QCOMPARE(plain.pages.size(), std::size_t(1));
    QVERIFY(plain.pages[0].blocks.empty());
    QTEST(documentMarkdown(structured), "expected");
}

// Slides as headings (their titles, else "Slide N"), their points as list
// items by level, other text as paragraphs, notes under "Notes".
void TestMarkdown::pptxSlides()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("slides.pptx"));
    // A paragraph without a level is at the outermost one, and level 1 goes one deeper. The last
    // paragraph switches its bullet off and is therefore written as a plain paragraph after the
    // list. Just the first run is bold, so the marks end before " one".
    const QByteArray points = "<a:p><a:r><a:rPr b=\"1\"/><a:t>Point</a:t></a:r><a:r><a:t> one</a:t></a:r></a:p>"
                              "<a:p><a:pPr lvl=\"1\"/><a:r><a:t>Under it</a:t></a:r></a:p>"
                              "<a:p><a:pPr><a:buNone/></a:pPr><a:r><a:t>No bullet</a:t></a:r></a:p>";
    // The first slide has a title, points and a note. The second has a text box and no title, so
    // its heading falls back to "Slide 2", and its text begins with a mark that must be escaped.
    QVERIFY(PackageFixtures::writePptx(
        path,
        {{QStringLiteral("slide1.xml"),
          placeholder("title", "<a:p><a:r><a:t>Welcome</a:t></a:r></a:p>") + placeholder(QByteArray(), points), false,
          PackageFixtures::textShape({QStringLiteral("Say hello")})},
         {QStringLiteral("slide2.xml"), PackageFixtures::textShape({QStringLiteral("# Loose text")})}},
        {0, 1}));
    ExtractOptions options;
    options.blocks = true;
    const Document structured = read_pptx(path, {}, options);
    QCOMPARE(documentText(structured), convert_pptx_to_txt(path));
    // Slides are headings of level 2 and their notes sit one level below, so notes stay part of
    // their slide.
    QCOMPARE(documentMarkdown(structured),
             QStringLiteral("## Welcome\n\n- **Point** one\n  - Under it\n\nNo bullet\n\n### Notes\n\nSay hello\n\n"
                            "## Slide 2\n\n\\# Loose text"));
}

// A PDF's outline makes headings of the lines it names on their pages, with
// or without their section numbers; other lines stay paragraphs.
void TestMarkdown::pdfHeadingsFromOutline()
{
    // Each Td moves relative to the line before, so the three lines stand at heights 720, 520 and
    // 320.
    const QByteArray content =
        "BT /F1 12 Tf 72 720 Td (1.2 Intro) Tj 0 -200 Td (Body text) Tj 0 -200 Td (Part two) Tj ET";
    // Objects are referred to by their place in this list, counted from 1: the page is 3, the font
    // 5 and the outline 6 to 9. Inserting one in the middle means renumbering the references. The
    // entry "Intro" has to find the line "1.2 Intro", and "Not on the page" names no line and must
    // leave no trace.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> "
        ">>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 3 >>",
        "<< /Title (Intro) /Parent 6 0 R /Dest [3 0 R /XYZ 0 792 0] /First 8 0 R /Last 9 0 R /Count 2 >>",
        "<< /Title (Part two) /Parent 7 0 R /Next 9 0 R /Dest [3 0 R /XYZ 0 400 0] >>",
        "<< /Title (Not on the page) /Parent 7 0 R /Prev 8 0 R /Dest [3 0 R /XYZ 0 100 0] >>"};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("outline.pdf"));
    QVERIFY(TestFiles::writeFile(path, PdfFixtures::handWrittenPdf(objects)));
    ExtractOptions options;
    options.blocks = true;
    // The test concerns text that is in the file, so no recognition of images is wanted.
    options.ocr = false;
    const Document document = read_pdf(path, {}, options);
    // Levels follow the depth in the outline: "Intro" is at the top, and "Part two" is its child.
    // The section number stays in the heading because the words come from the page, not from the
    // outline.
    QCOMPARE(documentMarkdown(document), QStringLiteral("# 1.2 Intro\n\nBody text\n\n## Part two"));
    options.blocks = false;
    QCOMPARE(documentText(document), documentText(read_pdf(path, {}, options)));
}

// Without an outline, a PDF's headings come from their type (the largest
// first), its bulleted and numbered lines are lists with their wrapped lines
// joined, and the header and page number of every page are left out.
void TestMarkdown::pdfStructureFromType()
{
    // One line of text: F1 Helvetica, F2 Helvetica-Bold, at (x, y) from the bottom left.
    const auto line = [](int font, int size, int x, int y, const QByteArray& text) -> QByteArray {
        // Sets an absolute position for each line, so lines can be added or moved without touching
        // the others. The text goes into a PDF string unescaped and must not contain a lone
        // parenthesis or a backslash.
        return "BT /F" + QByteArray::number(font) + " " + QByteArray::number(size) + " Tf 1 0 0 1 "
               + QByteArray::number(x) + " " + QByteArray::number(y) + " Tm (" + text + ") Tj ET\n";
    };
    // Puts the same header at the top and a page number at the bottom, in the same place on every
    // page. Their size of 9 is smaller than the body's 11.
    const auto framed = [&](int number, const QByteArray& body) -> QByteArray {
        return line(1, 9, 72, 760, "Quarterly report of the team") + body
               + line(1, 9, 300, 40, QByteArray::number(number));
    };
    // Three lines of size 11, 14 units apart. Each comes out as a paragraph of its own, even the
    // second, whose sentence runs on into the third.
    const QByteArray body = line(1, 11, 72, 610, "The year went well for the whole team and its customers.")
                            + line(1, 11, 72, 596, "Most of what follows is told in plain sentences like these")
                            + line(1, 11, 72, 582, "and lines of the same size, as reports are written.");
    // Octal 225 is a bullet in the WinAnsi encoding. The line at x 84 is set in from the bullets
    // at 72 and continues the second point. The gap of 42 units before the steps and after them,
    // against 14 within a list, parts the groups.
    const QByteArray first =
        line(2, 24, 72, 700, "Annual Report") + line(1, 16, 72, 650, "Overview") + body
        + line(1, 11, 72, 540, "\225 First point") + line(1, 11, 72, 526, "\225 Second point, which goes on")
        + line(1, 11, 84, 512, "over a second line") + line(1, 11, 72, 470, "1. Step one")
        + line(1, 11, 72, 456, "2. Step two") + line(1, 11, 72, 414, "Nothing more to say on this page.");
    // The later pages have no text of size 24, yet their titles of size 16 must be level 2: sizes
    // are ranked over the whole document and not for each page.
    const QByteArray second = line(1, 16, 72, 700, "Details") + body;
    const QByteArray third = line(1, 16, 72, 700, "Outlook") + body;
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
    const QByteArray resources = "/Resources << /Font << /F1 9 0 R /F2 10 0 R >> >>";
    // With three pages the objects are numbered 3 to 5 for the pages, 6 to 8 for their contents
    // and 9 and 10 for the fonts. Page 0 thus points to content 6, and the order of the appends
    // must stay as it is.
    for (int page = 0; page < 3; ++page)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + QByteArray::number(6 + page)
                       + " 0 R " + resources + " >>";
    for (const QByteArray& content : QList<QByteArray>{framed(1, first), framed(2, second), framed(3, third)})
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
            << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(TestFiles::writeFile(path, PdfFixtures::handWrittenPdf(objects)));
    ExtractOptions options;
    options.blocks = true;
    options.ocr = false;
    const Document document = read_pdf(path, {}, options);
    // The body is the same on all three pages, so its expected paragraphs are written once and
    // used three times.
    const QString paragraphs = QStringLiteral("The year went well for the whole team and its customers.\n\n"
                                              "Most of what follows is told in plain sentences like these\n\n"
                                              "and lines of the same size, as reports are written.");
    // Neither the header nor a page number appears. The numbered list follows the bullets without
    // a blank line, as it starts at 1.
    QCOMPARE(documentMarkdown(document),
             QStringLiteral("# Annual Report\n\n## Overview\n\n") + paragraphs
                 + QStringLiteral("\n\n- First point\n- Second point, which goes on over a second line\n"
                                  "1. Step one\n2. Step two\n\nNothing more to say on this page.\n\n## Details\n\n")
                 + paragraphs + QStringLiteral("\n\n## Outlook\n\n") + paragraphs);
    // The text keeps every line, header and page numbers too.
    options.blocks = false;
    // Header and page number are left out of the blocks alone. The plain text still has the header
    // three times, once for each page, and is the same whether blocks were asked for or not.
    const QString plain = documentText(read_pdf(path, {}, options));
    QCOMPARE(documentText(document), plain);
    QCOMPARE(plain.count(QStringLiteral("Quarterly report of the team")), 3);
}

QTEST_GUILESS_MAIN(TestMarkdown)
#include "tst_markdown.moc"
