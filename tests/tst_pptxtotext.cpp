/*
 * Builds small PowerPoint packages on disk, runs them through the text reader and compares what
 * comes back: slide text, page numbers, progress calls, core properties and refusal reasons. Rows
 * in the data functions describe a package or name a broken file, and the test of the same name
 * takes one row at a time. Good packages are written inside the tests, while the broken ones are
 * already written as their rows are added. The tests share one temporary directory, so file names
 * must not clash; several come from the row's tag for that reason.
 */
#include "PackageFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_PPTXtoText.h"

#include <QTemporaryDir>
#include <QtTest>

using PackageFixtures::Slide;
using PackageFixtures::textShape;

// Test table columns hold their values by metatype, so these vector types are declared ahead of
// the first addColumn and QFETCH that use them.
Q_DECLARE_METATYPE(QVector<Slide>)
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Builds a placeholder shape whose text sits in a slide number field, whatever type is passed. The
// text is inserted without XML escaping, so callers must pass it ready for markup.
QByteArray placeholder(const QByteArray& type, const QByteArray& text)
{
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"ph\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type
           + "\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:fld id=\"{1}\" type=\"slidenum\">"
             "<a:t>"
           + text + "</a:t></a:fld></a:p></p:txBody></p:sp>";
}

} // namespace

class TestPptxToText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other tests, and a failure here keeps them from running
    // without a directory to write to.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void slides_data();
    void slides();
    void progressCountsSlides();
    void coreProperties_data();
    void coreProperties();
    void failures_data();
    void failures();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lives as long as the test object, so files written by one test stay until the run ends; the
    // directory is then removed with its contents.
    QTemporaryDir m_dir;
};

void TestPptxToText::slides_data()
{
    QTest::addColumn<QVector<Slide>>("slides");
    QTest::addColumn<QVector<int>>("order");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QVector<int>>("numbers"); // of the pages: a page per slide shown

    // The order column holds indexes into the slide list. With {2, 0, 1} the third file comes
    // first, so a reader that sorted by part name would give one, two, three and fail. The page
    // numbers still run 1, 2, 3, since they follow the presentation and not the file names.
    const QVector<Slide> three{{QStringLiteral("slide1.xml"), textShape({QStringLiteral("File one")})},
                               {QStringLiteral("slide2.xml"), textShape({QStringLiteral("File two")})},
                               {QStringLiteral("slide3.xml"), textShape({QStringLiteral("File three")})}};
    QTest::newRow("presentation order, not file names")
        << three << QVector<int>{2, 0, 1} << QStringLiteral("File three\f\nFile one\f\nFile two")
        << QVector<int>{1, 2, 3};

    // Leaving out the hidden second slide doesn't renumber the rest: the pages are 1 and 3,
    // matching the slide's place in the presentation.
    QVector<Slide> withHidden = three;
    withHidden[1].hidden = true;
    QTest::newRow("hidden slide left out")
        << withHidden << QVector<int>{0, 1, 2} << QStringLiteral("File one\f\nFile three") << QVector<int>{1, 3};

    const QByteArray table =
        "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Table\"/><p:cNvGraphicFramePr/><p:nvPr/>"
        "</p:nvGraphicFramePr><p:xfrm/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tr h=\"1\">"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>A1</a:t></a:r></a:p></a:txBody></a:tc>"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>B1</a:t></a:r></a:p></a:txBody></a:tc></a:tr><a:tr h=\"1\">"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>A2</a:t></a:r></a:p></a:txBody></a:tc>"
        "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>B2</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl>"
        "</a:graphicData></a:graphic></p:graphicFrame>";
    const QByteArray group = "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"Group\"/><p:cNvGrpSpPr/><p:nvPr/>"
                             "</p:nvGrpSpPr><p:grpSpPr/>"
                             + textShape({QStringLiteral("Grouped one")}) + textShape({QStringLiteral("Grouped two")})
                             + "</p:grpSp>";
    // The group's shapes come out where the group stands, between title and table, and the cells
    // go row by row, each on its own line. Two runs join without a separator, as "Run " already
    // ends in a space, a break starts a new line, and the empty closing paragraph adds none.
    QTest::newRow("shape tree order: groups, tables cell by cell, runs and breaks")
        << QVector<Slide>{{QStringLiteral("slide1.xml"),
                           textShape({QStringLiteral("Title")}) + group + table
                               + "<p:sp><p:txBody><a:p><a:r><a:t>Run </a:t></a:r><a:r><a:t>joined</a:t></a:r>"
                                 "<a:br/><a:r><a:t>broken</a:t></a:r></a:p><a:p/></p:txBody></p:sp>"}}
        << QVector<int>{0} << QStringLiteral("Title\nGrouped one\nGrouped two\nA1\nB1\nA2\nB2\nRun joined\nbroken")
        << QVector<int>{1};

    // The first slide's notes hold three shapes: an image placeholder without text, the note
    // itself and a slide number field reading "1". Only the note may reach the output, so a stray
    // "1" after "Speaker note" would fail the row.
    QVector<Slide> withNotes{
        {QStringLiteral("slide1.xml"), textShape({QStringLiteral("Shown")}), false,
         placeholder("sldImg", "") + textShape({QStringLiteral("Speaker note")}) + placeholder("sldNum", "1")},
        {QStringLiteral("slide2.xml"), textShape({QStringLiteral("Next")})}};
    QTest::newRow("notes after their slide, without the slide number")
        << withNotes << QVector<int>{0, 1} << QStringLiteral("Shown\nSpeaker note\f\nNext") << QVector<int>{1, 2};
}

void TestPptxToText::slides()
{
    QFETCH(QVector<Slide>, slides);
    QFETCH(QVector<int>, order);
    const QString file = path(QStringLiteral("%1.pptx").arg(QTest::currentDataTag()));
    QVERIFY(PackageFixtures::writePptx(file, slides, order));
    // Compares with the row's "expected" column. The same file is then read again as pages, so the
    // plain text and the page list are held to one result.
    QTEST(convert_pptx_to_txt(file), "expected");

    // A page per slide, its notes in it: joined by form feeds they are the text.
    QFETCH(QString, expected);
    QFETCH(QVector<int>, numbers);
    const Document document = read_pptx(file);
    QStringList texts;
    QVector<int> pageNumbers;
    for (const Document::Page& page : document.pages) {
        texts << page.text;
        pageNumbers << page.number;
    }
    QCOMPARE(pageNumbers, numbers);
    // The separator here is a bare form feed while the expected text has a form feed and a
    // newline, so the newline belongs to the following page. For the first row the pages are "File
    // three", "\nFile one" and "\nFile two".
    QCOMPARE(texts.join(QLatin1Char('\f')), expected);
}

void TestPptxToText::progressCountsSlides()
{
    // A slide show file reads as a presentation, through a path without its
    // extension, and each slide is announced with the count.
    const QString file = path(QStringLiteral("show.ppsx"));
    QVERIFY(PackageFixtures::writePptx(file,
                                       {{QStringLiteral("slide1.xml"), textShape({QStringLiteral("One")})},
                                        {QStringLiteral("slide2.xml"), textShape({QStringLiteral("Two")})}},
                                       {0, 1}));
    // The copy has no extension, so only the first argument to read_document still carries
    // ".ppsx"; the second is the path of the copy.
    const QString pinned = path(QStringLiteral("pinned"));
    QVERIFY(QFile::copy(file, pinned));
    QStringList heard;
    const std::optional<QString> text =
        documentTextIfAny(read_document(file, pinned, [&](const ExtractionProgress& progress) {
            heard << QStringLiteral("%1/%2").arg(progress.current).arg(progress.total);
        }));
    // QCOMPARE needs the same type on both sides, hence the expected text wrapped in an optional;
    // an empty result fails here too.
    QCOMPARE(text, std::optional<QString>(QStringLiteral("One\f\nTwo")));
    QCOMPARE(heard, QStringList({QStringLiteral("1/2"), QStringLiteral("2/2")}));
}

void TestPptxToText::coreProperties_data()
{
    QTest::addColumn<QByteArray>("coreXml");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("rawModified");
    const QByteArray open = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cp:coreProperties "
                            "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    // The spaces around the title are deliberate: the rows expect "Quarterly review" without them.
    const QByteArray fields = "<dc:title> Quarterly review </dc:title><dc:creator>Ann Lee</dc:creator>"
                              "<cp:keywords>sales, plans</cp:keywords>"
                              "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-31T12:00:00Z</dcterms:created>";
    // Month 13 makes the modified date invalid. It must be missing from the parsed field yet kept
    // word for word among the raw values.
    QTest::newRow("fields and dates") << open + fields
                                             + "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-13-01T00:00:00Z"
                                               "</dcterms:modified></cp:coreProperties>"
                                      << QStringLiteral("Quarterly review") << QStringLiteral("Ann Lee")
                                      << QStringLiteral("sales, plans") << QStringLiteral("2024-01-31T12:00:00Z")
                                      << QStringLiteral("2024-13-01T00:00:00Z");
    // A damaged part keeps what was read before the fault, and the slides.
    QTest::newRow("damaged part") << open + fields + "<dc:subject>cut</dc:sub" << QStringLiteral("Quarterly review")
                                  << QStringLiteral("Ann Lee") << QStringLiteral("sales, plans")
                                  << QStringLiteral("2024-01-31T12:00:00Z") << QString();
    // Empty XML tells the test to write no core properties part at all, which must leave the
    // fields empty and not stop the reading.
    QTest::newRow("no part") << QByteArray() << QString() << QString() << QString() << QString() << QString();
}

void TestPptxToText::coreProperties()
{
    QFETCH(QByteArray, coreXml);
    const QString file = path(QStringLiteral("%1.pptx").arg(QTest::currentDataTag()));
    QVector<PackageFixtures::Part> extra;
    if (!coreXml.isEmpty())
        extra.append({QStringLiteral("docProps/core.xml"), coreXml});
    QVERIFY(PackageFixtures::writePptx(file, {{QStringLiteral("slide1.xml"), textShape({QStringLiteral("One")})}}, {0},
                                       extra));
    const Document document = read_pptx(file);
    QCOMPARE(documentText(document), QStringLiteral("One"));
    QTEST(document.metadata.title, "title");
    QTEST(document.metadata.author, "author");
    QTEST(document.metadata.keywords, "keywords");
    QTEST(document.metadata.created, "created");
    // Holds for all three rows, each for its own reason: an invalid date, a part cut off before
    // the date, and no part.
    QVERIFY(document.metadata.modified.isEmpty());
    QTEST(document.metadata.raw.value(QStringLiteral("modified")), "rawModified");
}

// Each QVERIFY leaves the function when it fails, so a file that can't be written also drops the
// rows after it.
void TestPptxToText::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QVERIFY(TestFiles::writeFile(path(QStringLiteral("text.pptx")), "just some words\n"));
    QTest::newRow("not a ZIP") << QStringLiteral("text.pptx") << QStringLiteral("not a ZIP package");

    // The package relationship points to ppt/presentation.xml, but the archive holds no such part,
    // so the reader gets past the ZIP and fails at the lookup.
    QVERIFY(DocxFixtures::writeZip(
        path(QStringLiteral("nopresentation.pptx")),
        {{QStringLiteral("_rels/.rels"),
          DocxFixtures::relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}})}}));
    QTest::newRow("no presentation part")
        << QStringLiteral("nopresentation.pptx") << QStringLiteral("no presentation part");

    // A valid Word package under a .pptx name: the refusal has to come from the content, as the
    // extension fits.
    QVERIFY(DocxFixtures::writeDocx(path(QStringLiteral("word.pptx")), DocxFixtures::wrapBody("<w:p/>")));
    QTest::newRow("a Word document") << QStringLiteral("word.pptx") << QStringLiteral("not a PowerPoint presentation");

    // Expanded, &b; would give just three times "aaaa", 12 letters. The refusal therefore rests on
    // the DOCTYPE itself and not on the size of the expansion.
    QVERIFY(DocxFixtures::writeZip(
        path(QStringLiteral("entities.pptx")),
        {{QStringLiteral("_rels/.rels"),
          DocxFixtures::relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}})},
         {QStringLiteral("ppt/presentation.xml"),
          "<?xml version=\"1.0\"?>\n<!DOCTYPE p:presentation [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
          "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">&b;"
          "</p:presentation>"}}));
    QTest::newRow("entity declarations") << QStringLiteral("entities.pptx") << QStringLiteral("DOCTYPE not allowed");
}

void TestPptxToText::failures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    try {
        convert_pptx_to_txt(path(name));
        // Reached only when the conversion returns without throwing. An exception of another type
        // isn't caught here, so it can't pass for the expected refusal.
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

// The test class is declared in a source file and uses Q_OBJECT, so its moc file is included
// below, after the full class definition.
QTEST_MAIN(TestPptxToText)
#include "tst_pptxtotext.moc"
