/*
 * Writes small OpenDocument packages into a temporary folder, converts them and compares the text,
 * the page split, the metadata or the error reason with the current data row. The _data slots fill
 * the tables, and the slot of the same name then runs once per row, writing its own file or, for
 * the failures, opening one that the data slot made. Text rows are read two ways, as one converted
 * string and as a document with pages, and both must give the same text. The tests share one
 * temporary folder, so file names must not clash between them.
 */
#include "PackageFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_ODTtoText.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Numbered lists as LibreOffice's default numbering writes them, and a
// bulleted one.
const QByteArray kListStyles =
    "<text:list-style style:name=\"L1\">"
    "<text:list-level-style-number text:level=\"1\" style:num-suffix=\".\" style:num-format=\"1\"/>"
    "<text:list-level-style-number text:level=\"2\" style:num-suffix=\".\" style:num-format=\"1\" "
    "text:display-levels=\"2\"/>"
    "<text:list-level-style-number text:level=\"3\" style:num-suffix=\")\" style:num-format=\"a\"/>"
    "</text:list-style>"
    "<text:list-style style:name=\"L2\">"
    "<text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"•\"/>"
    "</text:list-style>"
    "<text:list-style style:name=\"L3\">"
    "<text:list-level-style-number text:level=\"1\" style:num-suffix=\")\" style:num-format=\"I\" "
    "text:start-value=\"4\"/>"
    "</text:list-style>"
    // Paragraph styles that break pages, one through its parent.
    "<style:style style:name=\"Break\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
    "<style:style style:name=\"Chapter\" style:family=\"paragraph\" style:parent-style-name=\"Break\"/>"
    "<style:style style:name=\"After\" style:family=\"paragraph\">"
    "<style:paragraph-properties fo:break-after=\"page\"/></style:style>";

// Builds a list item with one paragraph and, after it, an optional nested list. The nested list
// stays inside the item, so its numbering hangs on this item's number. Both arguments go in
// unescaped, so a bare & or < in the text would break the XML of the whole body.
QByteArray item(const QByteArray& text, const QByteArray& nested = {})
{
    return "<text:list-item><text:p>" + text + "</text:p>" + nested + "</text:list-item>";
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it is called before its partner to supply the rows.
class TestOdtToText : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the tests that follow, so they can build paths in the
    // folder without asking again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void text_data();
    void text();
    void readThroughTheFormatTable();
    void meta_data();
    void meta();
    void failures_data();
    void failures();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lives as long as the test object, so files of earlier rows are still there when later ones
    // run. They are removed together when it is destroyed.
    QTemporaryDir m_dir;
};

// The body and master page columns are XML fragments. text() adds kListStyles to every row, so a
// body may name L1 to L3, Break, Chapter or After without declaring them.
void TestOdtToText::text_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("masterPages");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("pages"); // of the body; none: one, the whole text

    // An empty paragraph counts as a line of its own, hence the two line ends between One and Two.
    // The last paragraph adds no line end.
    QTest::newRow("paragraphs and headings")
        << QByteArray("<text:h text:outline-level=\"1\">Title</text:h><text:p>One</text:p>"
                      "<text:p/><text:p>Two</text:p>")
        << QByteArray() << QStringLiteral("Title\nOne\n\nTwo") << QStringList();
    // The blanks before a and after e go, and the run of space, line end and spaces between a and
    // b shrinks to one space. The spaces of text:s are exempt: a count of 3 gives exactly three
    // between b and c.
    QTest::newRow("white space collapses; s, tab and line-break stand")
        << QByteArray("<text:p>  a \n  b<text:s text:c=\"3\"/>c<text:tab/>d<text:line-break/>e  </text:p>")
        << QByteArray() << QStringLiteral("a b   c\td\ne") << QStringList();
    // The inner lists name no style and take L1 from the outer list, each using the level of its
    // depth. Level 2 displays two levels, so the first entry under item 2 is labelled 2.1. while
    // level 3 displays only its own and gives a). The indent is four spaces a level: 4, 8 and 12.
    QTest::newRow("list labels by the list styles")
        << QByteArray("<text:list text:style-name=\"L1\">" + item("One")
                      + item("Two", "<text:list>" + item("Two one")
                                        + item("Two two", "<text:list>" + item("Deep") + "</text:list>")
                                        + "</text:list>")
                      + item("Three") + "</text:list>")
        << QByteArray()
        << QStringLiteral("    1. One\n    2. Two\n        2.1. Two one\n        2.2. Two two\n"
                          "            a) Deep\n    3. Three")
        << QStringList();
    // L3 starts at 4 in Roman numerals, so its first item is IV. The header paragraph gets neither
    // label nor indent and uses up no number. The second L3 list continues with V, and the third,
    // which does not ask to continue, starts at IV again.
    QTest::newRow("bullets, a start value, a header and continued numbering")
        << QByteArray("<text:list text:style-name=\"L2\">" + item("Dot")
                      + "</text:list>"
                        "<text:list text:style-name=\"L3\"><text:list-header><text:p>Heading</text:p>"
                        "</text:list-header>"
                      + item("Four")
                      + "</text:list><text:p>Between</text:p>"
                        "<text:list text:style-name=\"L3\" text:continue-numbering=\"true\">"
                      + item("Five") + "</text:list><text:list text:style-name=\"L3\">" + item("Again")
                      + "</text:list>")
        << QByteArray() << QStringLiteral("    • Dot\nHeading\n    IV) Four\nBetween\n    V) Five\n    IV) Again")
        << QStringList();
    // The second list gives no style name, only the id of the first. It must take over both the
    // count, which stood at 2, and the style L1, without which there would be no format for the
    // label 3.
    QTest::newRow("a list continued by its id, with its style")
        << QByteArray("<text:list xml:id=\"first\" text:style-name=\"L1\">" + item("One") + item("Two")
                      + "</text:list><text:p>Between</text:p><text:list text:continue-list=\"first\">" + item("Three")
                      + "</text:list>")
        << QByteArray() << QStringLiteral("    1. One\n    2. Two\nBetween\n    3. Three") << QStringList();
    // The citation stays where the note is anchored, which joins it to the word before: Said1. The
    // note's body moves behind the last paragraph and is led by the same citation and a space, so
    // a reader can match the two.
    QTest::newRow("a note after the body, its mark in the text")
        << QByteArray("<text:p>Said<text:note text:id=\"n1\" text:note-class=\"footnote\">"
                      "<text:note-citation>1</text:note-citation><text:note-body><text:p>The source.</text:p>"
                      "</text:note-body></text:note> here.</text:p><text:p>After</text:p>")
        << QByteArray() << QStringLiteral("Said1 here.\nAfter\n1 The source.") << QStringList();
    // The deleted paragraph is stored ahead of the body and must not become a line. The change
    // mark and the soft page break inside the last paragraph add no character, so the pieces join
    // with just the spaces they bring. The break starts no page either, as the row lists none.
    QTest::newRow("tracked deletion left out, soft page break ignored")
        << QByteArray("<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>"
                      "<office:change-info><dc:creator>Ann</dc:creator></office:change-info>"
                      "<text:p>removed words</text:p></text:deletion></text:changed-region></text:tracked-changes>"
                      "<text:p>Kept<text:change text:change-id=\"c1\"/> text<text:soft-page-break/> on</text:p>")
        << QByteArray() << QStringLiteral("Kept text on") << QStringList();
    // The text before and after the frame is one paragraph, so the box has to wait until that
    // paragraph ends: Anchor and line stay on one line and Boxed follows. The title of the frame,
    // the name in the annotation and its remark appear nowhere.
    QTest::newRow("a frame's text box after its anchor; comments and alt text left out")
        << QByteArray("<text:p>Anchor<draw:frame draw:name=\"F\"><svg:title>Alt text</svg:title><draw:text-box>"
                      "<text:p>Boxed</text:p></draw:text-box></draw:frame> line"
                      "<office:annotation><dc:creator>Bo</dc:creator><text:p>A remark</text:p></office:annotation>"
                      "</text:p><text:p>Next</text:p>")
        << QByteArray() << QStringLiteral("Anchor line\nBoxed\nNext") << QStringList();
    // Cells are read row by row, each paragraph on its own line. The covered cell, hidden under a
    // merged one, gives no line at all, not even an empty one, so the text ends with A2.
    QTest::newRow("table cells one a line")
        << QByteArray("<table:table><table:table-row><table:table-cell><text:p>A1</text:p></table:table-cell>"
                      "<table:table-cell><text:p>B1</text:p></table:table-cell></table:table-row>"
                      "<table:table-row><table:table-cell><text:p>A2</text:p></table:table-cell>"
                      "<table:covered-table-cell/></table:table-row></table:table>")
        << QByteArray() << QStringLiteral("A1\nB1\nA2") << QStringList();
    // Both master pages carry the same header, which is listed once. In the footer the two number
    // fields are dropped, and the spaces left around them collapse, so "Page 7 of 9" becomes "Page
    // of". Headers and footers belong to no page: the page column holds the body and its note
    // only.
    QTest::newRow("headers before, footers after the notes, once each, without page numbers")
        << QByteArray("<text:p>Body<text:note><text:note-citation>1</text:note-citation><text:note-body>"
                      "<text:p>Note</text:p></text:note-body></text:note></text:p>")
        << QByteArray("<style:master-page style:name=\"Standard\"><style:header><text:p>Running head</text:p>"
                      "</style:header><style:footer><text:p>Page <text:page-number>7</text:page-number> of "
                      "<text:page-count>9</text:page-count></text:p></style:footer></style:master-page>"
                      "<style:master-page style:name=\"Other\"><style:header><text:p>Running head</text:p>"
                      "</style:header><style:header-first><text:p>First head</text:p></style:header-first>"
                      "</style:master-page>")
        << QStringLiteral("Running head\nFirst head\nBody1\n1 Note\nPage of") << QStringList{"Body1\n1 Note"};
    // The XML has the default header first, then the left and the first-page one, while the text
    // gives them in the reverse order. The footer with display set to false is left out.
    QTest::newRow("a master page's first-page header before its left and default ones")
        << QByteArray("<text:p>Body</text:p>")
        << QByteArray("<style:master-page style:name=\"Standard\"><style:header><text:p>All pages</text:p>"
                      "</style:header><style:header-left><text:p>Left pages</text:p></style:header-left>"
                      "<style:header-first><text:p>First page</text:p></style:header-first>"
                      "<style:footer style:display=\"false\"><text:p>Hidden footer</text:p></style:footer>"
                      "</style:master-page>")
        << QStringLiteral("First page\nLeft pages\nAll pages\nBody") << QStringList{"Body"};
    // Pages begin at paragraphs only: one broken inside stays on the page
    // where it begins, a table broken across pages too.
    QTest::newRow("page breaks of paragraph styles, soft page breaks, a table broken across pages")
        << QByteArray("<text:p>One</text:p><text:p text:style-name=\"Chapter\">Two</text:p>"
                      "<text:p>Three<text:soft-page-break/> more</text:p><text:p>Four</text:p>"
                      "<text:soft-page-break/><text:p>Five</text:p>"
                      "<table:table><table:table-row><table:table-cell><text:p>Cell</text:p></table:table-cell>"
                      "</table:table-row><text:soft-page-break/><table:table-row><table:table-cell>"
                      "<text:p>Cell two</text:p></table:table-cell></table:table-row></table:table>"
                      "<text:p text:style-name=\"After\">Six</text:p><text:p>Seven</text:p>"
                      "<text:p text:style-name=\"After\">Eight</text:p><text:p/>")
        << QByteArray() << QStringLiteral("One\nTwo\nThree more\nFour\nFive\nCell\nCell two\nSix\nSeven\nEight\n")
        << QStringList{"One", "Two\nThree more", "Four", "Five\nCell\nCell two", "Six", "Seven\nEight\n"};
}

// Checks the converted string first, then reads the same file again as a document to check its
// pages and the text put together from them.
void TestOdtToText::text()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, masterPages);
    // The row's tag names the file, so rows keep apart as long as their tags differ. A slash in a
    // tag would point into a folder that does not exist.
    const QString file = path(QStringLiteral("%1.odt").arg(QTest::currentDataTag()));
    QVERIFY(PackageFixtures::writeOdt(file, body, kListStyles, QByteArray(), masterPages));
    // QTEST fetches the column itself and leaves the function on a mismatch, so the page checks
    // below run only when the plain conversion was right.
    QTEST(convert_odt_to_txt(file), "expected");

    QFETCH(QString, expected);
    QFETCH(QStringList, pages);
    const Document document = read_odt(file);
    QStringList texts;
    for (const Document::Page& page : document.pages)
        texts << page.text;
    // An empty page column means one page that equals the whole text, which fits only rows without
    // headers and footers. In the page break row the parts joined by line ends give the expected
    // text. There Six breaks the page after itself, so Seven opens the next one, but the empty
    // paragraph after Eight opens none and shows only as the last line end.
    QCOMPARE(texts, pages.isEmpty() ? QStringList{expected} : pages);
    QCOMPARE(documentText(document), expected);
}

// Covers the general entry point, which is given two paths: the first has the extension, the
// second names a copy with the same content.
void TestOdtToText::readThroughTheFormatTable()
{
    // A template reads as a document, through a path without its extension.
    const QString file = path(QStringLiteral("letter.ott"));
    QVERIFY(PackageFixtures::writeOdt(file, "<text:p>Dear reader</text:p>"));
    const QString pinned = path(QStringLiteral("pinned"));
    // QFile::copy never overwrites, so this fails if another test has already used the name in the
    // shared folder.
    QVERIFY(QFile::copy(file, pinned));
    // Comparing with a filled optional fails both when there is no text and when the text is
    // wrong.
    QCOMPARE(documentTextIfAny(read_document(file, pinned)), std::optional<QString>(QStringLiteral("Dear reader")));
}

// A field the part does not give is expected as an empty string. In the first row " Ann " is
// trimmed, the blank keyword is skipped so that the rest join as "budget, 2024", and the creation
// time loses its fraction .5 while the modification time keeps its offset +01:00.
void TestOdtToText::meta_data()
{
    QTest::addColumn<QByteArray>("metaXml");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<QString>("rawCreated");
    // Kept apart from the closing tags so that the damaged row can leave them off and end in the
    // middle of an element.
    const QByteArray open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
                            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                            "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\"><office:meta>";
    const QByteArray close = "</office:meta></office:document-meta>";
    // The last to save comes first here: the first author still wins.
    QTest::newRow("all fields")
        << open
               + "<dc:creator>Bob</dc:creator><dc:title>Minutes</dc:title><meta:initial-creator> Ann "
                 "</meta:initial-creator>"
                 "<meta:keyword>budget</meta:keyword><meta:keyword> </meta:keyword><meta:keyword>2024</meta:keyword>"
                 "<dc:language>de-DE</dc:language><meta:creation-date>2024-01-31T12:00:00.5</meta:creation-date>"
                 "<dc:date>2024-02-01T08:30:00+01:00</dc:date>"
               + close
        << QStringLiteral("Minutes") << QStringLiteral("Ann") << QStringLiteral("budget, 2024")
        << QStringLiteral("de-DE") << QStringLiteral("2024-01-31T12:00:00")
        << QStringLiteral("2024-02-01T08:30:00+01:00") << QString();
    // With no initial creator the author falls back to the one who saved last. A creation date
    // that does not parse leaves the created field empty, and its text is kept among the raw
    // values instead.
    QTest::newRow("last to save as author, a date that is none")
        << open + "<dc:creator>Bob</dc:creator><meta:creation-date>yesterday</meta:creation-date>" + close << QString()
        << QStringLiteral("Bob") << QString() << QString() << QString() << QString() << QStringLiteral("yesterday");
    // A damaged part keeps what was read before the fault, and the text.
    QTest::newRow("damaged part") << open + "<dc:title>Minutes</dc:title><dc:creator>Bo" << QStringLiteral("Minutes")
                                  << QString() << QString() << QString() << QString() << QString() << QString();
    // The empty value tells meta() to add no metadata part to the package, which must read like
    // one with nothing filled in.
    QTest::newRow("no part") << QByteArray() << QString() << QString() << QString() << QString() << QString()
                             << QString() << QString();
}

// Puts the row's metadata beside a fixed body and reads both in one go.
void TestOdtToText::meta()
{
    QFETCH(QByteArray, metaXml);
    const QString file = path(QStringLiteral("%1.odt").arg(QTest::currentDataTag()));
    QVector<PackageFixtures::Part> extra;
    // An empty part would be a different case, a file that is there but is not XML, so none is
    // added for an empty column.
    if (!metaXml.isEmpty())
        extra.append({QStringLiteral("meta.xml"), metaXml});
    QVERIFY(PackageFixtures::writeOdt(file, "<text:p>Dear reader</text:p>", {}, {}, {}, extra));
    const Document document = read_odt(file);
    // Checked before the fields, and for every row: damaged or absent metadata must not cost the
    // text.
    QCOMPARE(documentText(document), QStringLiteral("Dear reader"));
    QTEST(document.metadata.title, "title");
    // In the damaged row the creator element breaks off after Bo, so the author must stay empty
    // rather than hold half a name, while the title before it is kept.
    QTEST(document.metadata.author, "author");
    QTEST(document.metadata.keywords, "keywords");
    QTEST(document.metadata.language, "language");
    QTEST(document.metadata.created, "created");
    QTEST(document.metadata.modified, "modified");
    // Filled only in the row whose date does not parse. A date that was understood must leave
    // nothing here.
    QTEST(document.metadata.raw.value(QStringLiteral("created")), "rawCreated");
}

// The files are made here, once, before failures() runs its first row. The rows carry just the
// file name and the exact reason expected.
void TestOdtToText::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    // The name promises a document, but the content is plain text, so the reason has to come from
    // the bytes and not from the extension.
    QVERIFY(TestFiles::writeFile(path(QStringLiteral("text.odt")), "just some words\n"));
    QTest::newRow("not a ZIP") << QStringLiteral("text.odt") << QStringLiteral("not a ZIP package");

    // A readable ZIP with another part in it, so the missing content is reported and not a broken
    // package.
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("nocontent.odt")),
                                   {{QStringLiteral("styles.xml"), QByteArrayLiteral("<x/>")}}));
    QTest::newRow("no content.xml") << QStringLiteral("nocontent.odt")
                                    << QStringLiteral("not an OpenDocument text (no content.xml)");

    // Here the content part exists and is well formed, but its body holds a spreadsheet where a
    // text is needed. The reason therefore lacks the remark about the missing part that the row
    // above expects.
    const QByteArray spreadsheet = "<?xml version=\"1.0\"?><office:document-content " + PackageFixtures::odfNamespaces()
                                   + "><office:body><office:spreadsheet/></office:body></office:document-content>";
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("sheet.odt")), {{QStringLiteral("content.xml"), spreadsheet}}));
    QTest::newRow("a spreadsheet") << QStringLiteral("sheet.odt") << QStringLiteral("not an OpenDocument text");

    // The entity b stands for four times a, only 16 letters in all. So small an expansion passes
    // any sensible size limit, which shows that the declaration itself is refused.
    const QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE office:document-content [<!ENTITY a \"aaaa\">"
                            "<!ENTITY b \"&a;&a;&a;&a;\">]><office:document-content "
                            + PackageFixtures::odfNamespaces()
                            + "><office:body><office:text><text:p>&b;</text:p></office:text></office:body>"
                              "</office:document-content>";
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("entities.odt")), {{QStringLiteral("content.xml"), bomb}}));
    QTest::newRow("entity declarations") << QStringLiteral("entities.odt") << QStringLiteral("DOCTYPE not allowed");

    // The 5000 spans are never closed, so the XML is also incomplete. The expected reason names
    // the depth, which means the reader has to give up on the nesting before it reaches the end of
    // the data.
    QByteArray deep = "<?xml version=\"1.0\"?><office:document-content " + PackageFixtures::odfNamespaces()
                      + "><office:body><office:text>";
    for (int i = 0; i < 5000; ++i)
        deep += "<text:span>";
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("deep.odt")), {{QStringLiteral("content.xml"), deep}}));
    QTest::newRow("absurd nesting") << QStringLiteral("deep.odt") << QStringLiteral("XML nested too deeply");

    // The content is not XML, so parsing it would report a syntax fault. The encryption entry in
    // the manifest has to decide the reason. The space after \x03 ends that escape: with the c
    // right behind it, the compiler would read one byte, 0x3c.
    QVERIFY(DocxFixtures::writeZip(
        path(QStringLiteral("encrypted.odt")),
        {{QStringLiteral("content.xml"), QByteArrayLiteral("\x01\x02\x03 ciphered")},
         {QStringLiteral("META-INF/manifest.xml"),
          "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
          "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
          "</manifest:file-entry></manifest:manifest>"}}));
    QTest::newRow("encrypted") << QStringLiteral("encrypted.odt") << QStringLiteral("password protected");
}

// Each row must fail with a ConversionError. Another type of exception is not caught here and
// fails the test as well.
void TestOdtToText::failures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    try {
        convert_odt_to_txt(path(name));
        // Reached only if the conversion returned. QFAIL records the failure and returns without
        // throwing, so the handler below does not see it.
        QFAIL("no error");
    } catch (const ConversionError& error) {
        // The whole reason is compared, not a part of it, since one expected reason is the
        // beginning of another.
        QCOMPARE(error.reason(), reason);
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included after it. Without that the program would not link.
QTEST_MAIN(TestOdtToText)
#include "tst_odttotext.moc"
