/*
 * Checks the document model from three sides: filled by the PDF and DOCX readers, written out as
 * JSON and plain text, and given a language by the guesser. The reader tests build a small PDF or
 * DOCX in a fresh temporary directory, read it back through read_pdf or read_docx, and compare
 * pages and metadata with the row's expected lists. Those lists are positional, so the order of
 * strings in a row must match the order of fields in the comparing function. The JSON test fills a
 * Document by hand instead, which keeps it independent of both readers. Each _data function
 * supplies the rows for the test function of the same name, which runs once per row.
 */
#include "DocxFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_DOCXtoText.h"
#include "helpers/helper_Document.h"
#include "helpers/helper_DocumentMetadata.h"
#include "helpers/helper_LanguageGuess.h"
#include "helpers/helper_PDFtoText.h"

#include <QTemporaryDir>
#include <QtTest>

// The document model: what the readers put in it (pages, metadata, the
// language) and what the JSON writer makes of it.
class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void pdfDates_data();
    void pdfDates();
    void pdfMetadata_data();
    void pdfMetadata();
    void docxDocument_data();
    void docxDocument();
    void jsonOfDocument();
    void languageGuess_data();
    void languageGuess();
};

namespace {

// Wraps bytes as a PDF stream object. The length is taken from the data alone: the line end before
// "endstream" is not part of it, so a five-byte payload gives /Length 5.
QByteArray stream(const QByteArray& data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page showing "Hello", the catalog carrying `catalogEntries`, an Info
// dictionary (empty: none) and an XMP packet (empty: none).
QByteArray pdfWith(const QByteArray& catalogEntries, const QByteArray& info, const QByteArray& xmp)
{
    // The position in this list is the object number that the references use: the catalog is 1,
    // the page tree 2, the page 3, its content 4, the font 5, the XMP packet 6 and the Info
    // dictionary 7. An absent packet or dictionary is written as null rather than left out, so the
    // objects after it keep their numbers. Inserting an object in the middle means changing the "N
    // 0 R" references too.
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R " + catalogEntries
                                  + (xmp.isEmpty() ? "" : " /Metadata 6 0 R") + " >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              stream("BT /F1 12 Tf 72 720 Td (Hello) Tj ET"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              xmp.isEmpty() ? QByteArray("null") : stream(xmp),
                              info.isEmpty() ? QByteArray("null") : info};
    // The trailer names object 7 only when there is an Info dictionary. Without one, the null
    // object stays in the list but nothing points to it.
    return PdfFixtures::handWrittenPdf(objects, info.isEmpty() ? QByteArray() : QByteArray("/Info 7 0 R"));
}

// Builds an XMP packet around the given piece of an rdf:Description. The start tag is left open
// after its namespace declarations, so the argument must close it: either it begins with ">" and
// goes on with child elements, or it gives attributes first and then ">". This lets one helper
// serve both ways XMP writes a property.
QByteArray xmpPacket(const QByteArray& description)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
           + description + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// Wraps property elements into a complete docProps/core.xml. The prefixes cp, dc, dcterms and xsi
// are declared here, so a row may use these four and would need its own declaration for another.
QByteArray coreProperties(const QByteArray& properties)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<cp:coreProperties"
           " xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\""
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           + properties + "</cp:coreProperties>";
}

} // namespace

void TestDocument::pdfDates_data()
{
    // Each row gives a date as a PDF stores it and the ISO 8601 text expected from it. An empty
    // expectation means that the value is refused as a whole, not shortened to the part that made
    // sense.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("iso");

    QTest::newRow("full, with offset") << "D:20240131120000+01'00'"
                                       << "2024-01-31T12:00:00+01:00";
    QTest::newRow("west of Greenwich") << "D:20071210080711-05'00'"
                                       << "2007-12-10T08:07:11-05:00";
    // A "Z" followed by zero offsets must come out as a plain "Z", not as "+00:00" and not with
    // both.
    QTest::newRow("Z with zeros") << "D:20240131120000Z00'00'"
                                  << "2024-01-31T12:00:00Z";
    QTest::newRow("no apostrophes, no D:") << "20240131120000+0100"
                                           << "2024-01-31T12:00:00+01:00";
    QTest::newRow("last apostrophe missing") << "D:20240131120000+01'00"
                                             << "2024-01-31T12:00:00+01:00";
    // An apostrophe without an offset before it says nothing about the time zone, so the result
    // ends after the seconds and claims no zone.
    QTest::newRow("trailing apostrophe alone") << "D:20240131120000'"
                                               << "2024-01-31T12:00:00";
    // The result is as precise as the input: eight digits give a day without a time, and the four
    // digits in the next row give just a year. No midnight or first of January is filled in.
    QTest::newRow("day only") << "D:20240131"
                              << "2024-01-31";
    QTest::newRow("year only") << "D:2024"
                               << "2024";
    // Month 13 is out of range, and the expected result is empty rather than "2024".
    QTest::newRow("thirteenth month") << "D:20241331" << QString();
    // 2024 is a leap year, so February ends on the 29th. The check has to know the calendar, since
    // a range of 1 to 31 for the day would let this value through.
    QTest::newRow("30 February") << "D:20240230120000" << QString();
    QTest::newRow("hour 25") << "D:20240131250000" << QString();
    QTest::newRow("words") << "last Tuesday" << QString();
    // Read by position, "991231" is the year 9912 and the month 31. It must be refused and not be
    // taken for 1999.
    QTest::newRow("two-digit year") << "D:991231" << QString();
}

void TestDocument::pdfDates()
{
    QFETCH(QString, raw);
    QFETCH(QString, iso);
    QCOMPARE(DocumentMetadata::isoDateFromPdf(raw), iso);
}

void TestDocument::pdfMetadata_data()
{
    QTest::addColumn<QByteArray>("catalog");
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QByteArray>("xmp");
    // The language expected here comes from the catalog's /Lang entry, as the row with "de-DE"
    // shows. Rows without that entry expect an empty string.
    QTest::addColumn<QStringList>("expected"); // title, author, created, modified, language
    QTest::addColumn<QString>("rawCreated");

    // Shared by the rows that need a complete Info dictionary. Its two dates differ in precision
    // on purpose: one has a time and an offset, the other is a day, which must stay "2024-02-02".
    const QByteArray info = "<< /Title (Info title) /Author (Info author) /CreationDate (D:20240131120000+01'00') "
                            "/ModDate (D:20240202) /Producer (hand) >>";
    QTest::newRow("Info alone") << QByteArray() << info << QByteArray()
                                << QStringList{"Info title", "Info author", "2024-01-31T12:00:00+01:00", "2024-02-02",
                                               ""}
                                << QString();
    // Precedence works field by field. The packet has a title and a creation date, which replace
    // those of Info, while the author and the modification date, which it lacks, still come from
    // Info.
    QTest::newRow("XMP wins where both say")
        << QByteArray("/Lang (de-DE)") << info
        << xmpPacket("><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">XMP "
                     "title</rdf:li></rdf:Alt></dc:title>"
                     "<xmp:CreateDate>2024-03-01T08:00:00Z</xmp:CreateDate>")
        << QStringList{"XMP title", "Info author", "2024-03-01T08:00:00Z", "2024-02-02", "de-DE"} << QString();
    // The same property may be an attribute of rdf:Description or a child element, and both must
    // be found. Two entries in the creator list become one author string, joined as "Ann; Bob".
    // There is no Info dictionary here to fall back on.
    QTest::newRow("XMP as attributes, authors listed")
        << QByteArray() << QByteArray()
        << xmpPacket(" xmp:ModifyDate=\"2024-05-06T07:08:09+02:00\"><dc:creator><rdf:Seq><rdf:li>Ann</rdf:li>"
                     "<rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>")
        << QStringList{"", "Ann; Bob", "", "2024-05-06T07:08:09+02:00", ""} << QString();
    // The title is a hexadecimal string: FEFF marks big-endian UTF-16, then 00C4 and 00DF are the
    // two letters. The date has month 13, so "created" stays empty and its original text is found
    // under the same key in the raw map.
    QTest::newRow("malformed date kept raw")
        << QByteArray() << QByteArray("<< /Title <FEFF00C400DF> /CreationDate (D:20241341) >>") << QByteArray()
        << QStringList{QStringLiteral("\u00c4\u00df"), "", "", "", ""} << "D:20241341";
    // An unusable date in the packet must not hide a good one in Info. The raw entry stays empty
    // as well, because a valid creation date was found in the end.
    QTest::newRow("a date XMP garbles keeps Info's")
        << QByteArray() << info << xmpPacket("><xmp:CreateDate>0-01-01T00:00:00Z</xmp:CreateDate>")
        << QStringList{"Info title", "Info author", "2024-01-31T12:00:00+01:00", "2024-02-02", ""} << QString();
    // XML that cannot be parsed costs the packet's values and nothing else: reading goes on, and
    // the result equals that of the Info-only row.
    QTest::newRow("damaged XMP keeps Info")
        << QByteArray() << info << QByteArray("<x:xmpmeta><unclosed")
        << QStringList{"Info title", "Info author", "2024-01-31T12:00:00+01:00", "2024-02-02", ""} << QString();
}

void TestDocument::pdfMetadata()
{
    QFETCH(QByteArray, catalog);
    QFETCH(QByteArray, info);
    QFETCH(QByteArray, xmp);
    QFETCH(QStringList, expected);
    QFETCH(QString, rawCreated);

    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meta.pdf"));
    QVERIFY(TestFiles::writeFile(path, pdfWith(catalog, info, xmp)));
    const Document document = read_pdf(path);
    QCOMPARE(document.format, QStringLiteral("pdf"));
    // The page count is compared before page 0 is used. A failing QCOMPARE returns from the
    // function, so an empty page list is reported instead of being indexed.
    QCOMPARE(document.pages.size(), std::size_t(1));
    QCOMPARE(document.pages[0].text, QStringLiteral("Hello"));
    const Document::Metadata& meta = document.metadata;
    QCOMPARE(QStringList({meta.title, meta.author, meta.created, meta.modified, meta.language}), expected);
    // Asking the map for a missing key gives an empty string. Rows with a usable or absent
    // creation date therefore expect an empty string here, which means that no raw text was kept.
    QCOMPARE(meta.raw.value(QStringLiteral("created")), rawCreated);
}

void TestDocument::docxDocument_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("core");
    QTest::addColumn<QStringList>("expected"); // title, author, keywords, created, modified, language
    // Page texts in order. In the first row, "one" and "two" stay together although a break stands
    // between them, and "three" opens the second page. "four" opens the third by its paragraph
    // property, while "five" has the same property set to false and follows on. The break inside
    // the table cell leaves "cell" on that third page, and "six" begins the fourth.
    QTest::addColumn<QStringList>("pages");

    // Pages begin at the body's paragraphs and tables, where Word broke
    // them: a paragraph broken inside stays on the page where it begins, and
    // so does a table; one break at a place, however many Word wrote there.
    QTest::newRow("page breaks, last rendered breaks")
        << QByteArray("<w:p><w:r><w:t>one</w:t></w:r><w:r><w:br w:type=\"page\"/><w:t>two</w:t></w:r></w:p>"
                      "<w:p><w:r><w:lastRenderedPageBreak/><w:t>three</w:t></w:r></w:p>"
                      "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>four</w:t></w:r></w:p>"
                      "<w:p><w:pPr><w:pageBreakBefore w:val=\"false\"/></w:pPr><w:r><w:t>five</w:t></w:r></w:p>"
                      "<w:tbl><w:tr><w:tc><w:p><w:r><w:lastRenderedPageBreak/><w:t>cell</w:t></w:r></w:p></w:tc>"
                      "</w:tr></w:tbl><w:p><w:r><w:t>six</w:t></w:r></w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"
                      "<w:p><w:r><w:lastRenderedPageBreak/><w:t>seven</w:t></w:r><w:r><w:br/><w:t>eight</w:t></w:r>"
                      "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>")
        << coreProperties("<dc:title>Report</dc:title><dc:creator>Ann</dc:creator><cp:keywords>a, b</cp:keywords>"
                          "<dc:language>en-GB</dc:language>"
                          "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-01-31T12:00:00Z</dcterms:created>"
                          "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">yesterday</dcterms:modified>")
        << QStringList{"Report", "Ann", "a, b", "2024-01-31T12:00:00Z", "", "en-GB"}
        << QStringList{"one\ntwo", "three", "four\nfive\ncell", "six", "\n\nseven\neight\n\n"};
    // A document without content still has one page, whose text is empty, so code that uses the
    // model need not expect an empty page list.
    QTest::newRow("empty document, no properties")
        << QByteArray() << QByteArray() << QStringList{"", "", "", "", "", ""} << QStringList{""};
}

void TestDocument::docxDocument()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, core);
    QFETCH(QStringList, expected);

    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    QVector<DocxFixtures::Part> parts;
    // With no core properties in the row, the part is left out of the package altogether instead
    // of being written empty, so this also covers a package that has no such part.
    if (!core.isEmpty())
        parts.append({QStringLiteral("docProps/core.xml"), core});
    QVERIFY(DocxFixtures::writeDocx(path, DocxFixtures::wrapBody(body), parts));
    const Document document = read_docx(path);
    QCOMPARE(document.format, QStringLiteral("docx"));
    QStringList texts;
    for (const Document::Page& page : document.pages)
        texts << page.text;
    // QTEST fetches the expected value from the "pages" column itself, which is why that column
    // has no QFETCH above.
    QTEST(texts, "pages");
    // The text output marks no page breaks: its pages meet at line ends.
    QCOMPARE(documentText(document), texts.join(QLatin1Char('\n')));
    // The model's text and the direct converter must agree, so a change to one path that misses
    // the other shows up here for each row.
    QCOMPARE(documentText(document), convert_docx_to_txt(path));
    // Structure is the Markdown output's, which shows no page breaks.
    ExtractOptions options;
    options.blocks = true;
    QCOMPARE(read_docx(path, {}, options).pages.size(), std::size_t(1));
    const Document::Metadata& meta = document.metadata;
    QCOMPARE(QStringList({meta.title, meta.author, meta.keywords, meta.created, meta.modified, meta.language}),
             expected);
    // Index 4 is the modification date. Rows that write core properties but expect no such date
    // must hold the unusable value "yesterday", whose text has to survive in the raw map. A new
    // row with core properties and no date at all would enter this branch too and fail.
    if (expected.at(4).isEmpty() && !core.isEmpty())
        QCOMPARE(meta.raw.value(QStringLiteral("modified")), QStringLiteral("yesterday"));
}

void TestDocument::jsonOfDocument()
{
    Document document;
    document.format = QStringLiteral("pdf");
    // The pages carry 0 as their first value, yet the JSON below numbers them 1, 2 and 3: the
    // numbers come from the position in the list. The third page is blank, which JSON shows as an
    // empty text and the plain text leaves out.
    document.pages = {{0, QStringLiteral("A \"quote\"\n\n")}, {0, QStringLiteral("\nB\tC")}, {0, QString()}};
    document.metadata.title = QStringLiteral("T\u00e9");
    document.metadata.created = QStringLiteral("2024-01-31");
    document.metadata.raw.insert(QStringLiteral("modified"), QStringLiteral("D:2024\x01"));
    // Compared byte for byte, so the order of the keys is part of the format. Unset metadata
    // fields are written as null, not dropped and not as empty strings, while a non-ASCII letter
    // stays as its UTF-8 bytes instead of an escape.
    QCOMPARE(documentJson(document, QStringLiteral("in/a.pdf")),
             QByteArray("{\"source\":\"in/a.pdf\",\"format\":\"pdf\",\"pages\":["
                        "{\"number\":1,\"text\":\"A \\\"quote\\\"\\n\\n\"},{\"number\":2,\"text\":\"\\nB\\tC\"},"
                        "{\"number\":3,\"text\":\"\"}],\"page_count\":3,\"headers\":[],\"footers\":[],"
                        "{\"metadata\":{\"title\":\"T\xc3\xa9\",\"author\":null,\"subject\":null,\"keywords\":null,"
                        "\"creator\":null,\"producer\":null,\"created\":\"2024-01-31\",\"modified\":null,"
                        "\"language\":null,\"raw\":{\"modified\":\"D:2024\\u0001\"}}}")
                 .replace(",{\"metadata\"", ",\"metadata\""));
    // Blank last pages add no form feeds to the text.
    QCOMPARE(documentText(document), QStringLiteral("A \"quote\"\n\n\f\nB\tC"));

    // Running heads frame the pages: headers before, footers after.
    document.headers = QStringList{QStringLiteral("Head \"1\""), QStringLiteral("Two\nlines")};
    document.footers = QStringList{QStringLiteral("Foot")};
    // Just the stretch that changed is looked for here, since the rest of the object was compared
    // in full above. A line break inside a header is escaped and remains part of that one array
    // entry.
    QVERIFY(documentJson(document, QStringLiteral("a.pdf"))
                .contains("\"page_count\":3,\"headers\":[\"Head \\\"1\\\"\",\"Two\\nlines\"],\"footers\":[\"Foot\"],"));
    // In the text output each header and footer starts on a line of its own, while the form feed
    // still separates the two pages between them.
    QCOMPARE(documentText(document), QStringLiteral("Head \"1\"\nTwo\nlines\nA \"quote\"\n\n\f\nB\tC\nFoot"));
}

void TestDocument::languageGuess_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");

    QTest::newRow("English") << QStringLiteral(
        "The committee met on Tuesday to discuss the annual budget and the plans for the new "
        "library. Members agreed that the building should open next spring, and that the "
        "reading rooms would stay open in the evenings for students who work during the day.")
                             << QStringLiteral("en");
    QTest::newRow("German") << QStringLiteral(
        "Der Ausschuss traf sich am Dienstag, um den Haushalt und die Pl\u00e4ne f\u00fcr die "
        "neue Bibliothek zu besprechen. Die Mitglieder waren sich einig, dass das Geb\u00e4ude im "
        "n\u00e4chsten Fr\u00fchjahr er\u00f6ffnet werden soll und die Leses\u00e4le abends ge\u00f6ffnet "
        "bleiben.") << QStringLiteral("de");
    QTest::newRow("Russian") << QStringLiteral(
        "\u041a\u043e\u043c\u0438\u0442\u0435\u0442 \u0441\u043e\u0431\u0440\u0430\u043b\u0441\u044f "
        "\u0432\u043e \u0432\u0442\u043e\u0440\u043d\u0438\u043a, \u0447\u0442\u043e\u0431\u044b "
        "\u043e\u0431\u0441\u0443\u0434\u0438\u0442\u044c \u0433\u043e\u0434\u043e\u0432\u043e\u0439 "
        "\u0431\u044e\u0434\u0436\u0435\u0442 \u0438 \u043f\u043b\u0430\u043d\u044b "
        "\u043d\u043e\u0432\u043e\u0439 \u0431\u0438\u0431\u043b\u0438\u043e\u0442\u0435\u043a\u0438. "
        "\u0427\u043b\u0435\u043d\u044b \u043a\u043e\u043c\u0438\u0442\u0435\u0442\u0430 "
        "\u0441\u043e\u0433\u043b\u0430\u0441\u0438\u043b\u0438\u0441\u044c, \u0447\u0442\u043e "
        "\u0437\u0434\u0430\u043d\u0438\u0435 \u043e\u0442\u043a\u0440\u043e\u0435\u0442\u0441\u044f "
        "\u0432\u0435\u0441\u043d\u043e\u0439.")
                             << QStringLiteral("ru");
    // The Latin letters of the code fragment must not outweigh the Japanese text around them.
    QTest::newRow("Japanese among code") << QStringLiteral(
        "\u56f3\u66f8\u9928\u306f\u6765\u5e74\u306e\u6625\u306b\u958b\u9928\u3059\u308b\u4e88"
        "\u5b9a\u3067\u3059\u3002 int main() { return 0; } \u59d4\u54e1\u4f1a\u306f\u706b"
        "\u66dc\u65e5\u306b\u96c6\u307e\u308a\u307e\u3057\u305f\u3002")
                                         << QStringLiteral("ja");
    // An empty result means no guess. Two letters fit many languages, so the guesser has to give
    // up instead of naming the likeliest one.
    QTest::newRow("too short to tell") << QStringLiteral("OK") << QString();
    QTest::newRow("no letters") << QStringLiteral("1234 5678 90") << QString();
}

void TestDocument::languageGuess()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QCOMPARE(guessLanguage(text), language);
}

// Runs with a QCoreApplication, so no display is needed. The generated .moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
