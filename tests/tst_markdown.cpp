#include "helpers/helper_Document.h"
#include "helpers/helper_Markdown.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using Block = Document::Block;
using Run = Document::Run;
using Blocks = std::vector<Block>;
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
};

namespace {

Run text(const QString& words, quint8 style = 0, const QString& link = QString())
{
    Run run;
    run.text = words;
    run.style = style;
    run.link = link;
    return run;
}

Run special(Run::Kind kind, const QString& value)
{
    Run run;
    run.kind = kind;
    run.text = value;
    return run;
}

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

Block heading(int level, const QString& words)
{
    Block result = block(Block::Kind::Heading, {text(words)});
    result.level = level;
    return result;
}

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
    Block result = block(Block::Kind::Table);
    for (const std::vector<Blocks>& cells : rows) {
        Block row = block(Block::Kind::Row);
        for (const Blocks& content : cells)
            row.children.push_back(block(Block::Kind::Cell, {}, content));
        result.children.push_back(row);
    }
    return result;
}

Block note(const QString& id, Blocks content)
{
    Block result = block(Block::Kind::Note, {}, std::move(content));
    result.label = id;
    return result;
}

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
    html.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

void TestMarkdown::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("emphasis marks") << "*bold* and _under_ 2*3"
                                    << "\\*bold\\* and \\_under\\_ 2\\*3";
    QTest::newRow("heading mark") << "# not a heading, C#"
                                  << "\\# not a heading, C#";
    QTest::newRow("numbered line") << "1. not a list"
                                   << "1\\. not a list";
    QTest::newRow("numbered with parenthesis") << "12) nor this"
                                               << "12\\) nor this";
    QTest::newRow("a number is not a list") << "3.14 is pi"
                                            << "3.14 is pi";
    QTest::newRow("dash, plus, quote, rule") << "- a\n+ b\n> c\n===\n---"
                                             << "\\- a\n\n\\+ b\n\n\\> c\n\n\\===\n\n\\---";
    QTest::newRow("html and entities") << "<b>x</b> & &amp; &#42;"
                                       << "\\<b>x\\</b> & \\&amp; \\&#42;";
    QTest::newRow("links, code, strike, backslash") << "[a](b) `c` ~~d~~ e\\f"
                                                    << "\\[a\\](b) \\`c\\` \\~\\~d\\~\\~ e\\\\f";
    QTest::newRow("indent is not code") << "    indented\t "
                                        << "indented";
    QTest::newRow("pipes stay outside tables") << "a | b"
                                               << "a | b";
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

void TestMarkdown::blocks_data()
{
    QTest::addColumn<Blocks>("blocks");
    QTest::addColumn<QString>("markdown");

    QTest::newRow("headings") << Blocks{heading(1, "Title"), heading(3, "Part\nthree"), heading(9, "Deep"),
                                        heading(2, "C#"), heading(2, " ")}
                              << "# Title\n\n### Part three\n\n###### Deep\n\n## C\\#";
    QTest::newRow("emphasis") << Blocks{block(Block::Kind::Paragraph,
                                              {text("plain "), text("strong ", Run::Bold), text("slanted", Run::Italic),
                                               text(" and "), text("gone", Run::Strike), text(" "),
                                               text("both", Run::Bold | Run::Italic)})}
                              << "plain **strong** *slanted* and ~~gone~~ ***both***";
    QTest::newRow("runs of one look join")
        << Blocks{block(Block::Kind::Paragraph, {text("wo", Run::Bold), text("rd", Run::Bold), text("s")})}
        << "**word**s";
    QTest::newRow("links") << Blocks{block(Block::Kind::Paragraph,
                                           {text("see "), text("the ", 0, "https://example.org/a b(c)"),
                                            text("site", Run::Bold, "https://example.org/a b(c)"), text(", "),
                                            text("this", 0, "javascript:alert(1)"), text(", "),
                                            text("mail", 0, "mailto:a@example.org")})}
                           << "see [the **site**](https://example.org/a%20b%28c%29), this, "
                              "[mail](mailto:a@example.org)";
    QTest::newRow("images with alt text only")
        << Blocks{block(Block::Kind::Paragraph, {special(Run::Kind::Image, "A [red] cat"), text(" and "),
                                                 special(Run::Kind::Image, QString())})}
        << "![A \\[red\\] cat]() and";
    QTest::newRow("line break") << Blocks{paragraph("one  \ntwo\n\n three\n"), item(0, false, "•", "four\nfive")}
                                << "one\\\ntwo\\\nthree\n\n- four\\\n  five";
    QTest::newRow("line break in a heading") << Blocks{heading(2, "one\ntwo")} << "## one two";
    QTest::newRow("nested lists") << Blocks{item(0, false, "•", "one"),    item(1, false, "o", "inner"),
                                            item(5, true, "1.", "deeper"), item(0, false, "•", "two"),
                                            item(0, true, "1.", "first"),  item(0, true, "2.", "second")}
                                  << "- one\n  - inner\n    1. deeper\n- two\n1. first\n2. second";
    QTest::newRow("labels that are not 1, 2, 3")
        << Blocks{item(0, true, "a)", "alpha"), item(0, true, "iv.", "four"), item(0, true, "1.2.", "section")}
        << "- a) alpha\n- iv. four\n- 1.2. section";
    QTest::newRow("a list from 3 after other items")
        << Blocks{item(0, false, "•", "x"), item(0, true, "3.", "y"), item(0, true, "4.", "z")} << "- x\n\n3. y\n4. z";
    QTest::newRow("item text that reads as markup")
        << Blocks{item(0, false, "•", "# hash"), paragraph("after")} << "- \\# hash\n\nafter";
    QTest::newRow("table") << Blocks{table(
        {{{paragraph("A")}, {paragraph("B|C")}},
         {{paragraph("x"), paragraph("y")}, {table({{{paragraph("in1")}, {paragraph("in2")}}})}},
         {{item(0, true, "1.", "listed")}}})}
                           << "| A | B\\|C |\n| --- | --- |\n| x<br>y | in1<br>in2 |\n| 1. listed |  |";
    QTest::newRow("line break in a cell") << Blocks{table({{{paragraph("a\nb")}}})} << "| a<br>b |\n| --- |";
    QTest::newRow("empty table") << Blocks{paragraph("a"), table({}), paragraph("b")} << "a\n\nb";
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
    QCOMPARE(documentMarkdown(withPage(QStringLiteral("unused"), blocks)), markdown);
}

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
    QTest::newRow("line starts") << "# one\n1. two\n- three\n> four\n===\n    five\n+ six\n2) seven\n***\n___";
    QTest::newRow("prose") << "The quick brown fox\njumps over the lazy dog.\n\n\fAnd then, page two.";
}

void TestMarkdown::renderedWordsAreTheText()
{
    QFETCH(QString, text);
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark"));
    if (cmark.isEmpty())
        QSKIP("cmark is not installed");
    const Document document = documentFromText(QStringLiteral("pdf"), text, true);
    QProcess render;
    render.start(cmark, QStringList());
    QVERIFY(render.waitForStarted());
    render.write(documentMarkdown(document).toUtf8());
    render.closeWriteChannel();
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QStringList expected =
        documentText(document).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QCOMPARE(wordsOfHtml(QString::fromUtf8(render.readAllStandardOutput())), expected);
}

QTEST_GUILESS_MAIN(TestMarkdown)
#include "tst_markdown.moc"
