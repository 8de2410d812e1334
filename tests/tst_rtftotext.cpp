/*
 * Feeds small hand-written RTF sources to the converter and checks the text, the metadata and the
 * reasons for failure. Each row is written to a new file in one temporary folder shared by the
 * whole run, then read back by path through convert_rtf_to_txt, or through read_document where
 * progress or metadata matter. In the C++ literals every RTF backslash is doubled, and the space
 * that ends a control word belongs to that word, not to the text.
 */
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_RTFtoText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestRtfToText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void text_data();
    void text();
    void readByExtensionWithProgress();
    void metadata_data();
    void metadata();
    void failures_data();
    void failures();

private:
    // Writes `content` to a new file in the test's folder and returns its path.
    QString write(const QByteArray& content, const QString& suffix = QStringLiteral(".rtf"))
    {
        // The counter gives doc1.rtf, doc2.rtf and so on, so no row can read the file of an
        // earlier one. A failed or short write returns an empty path, which the tests check first.
        const QString path = m_dir.filePath(QStringLiteral("doc%1%2").arg(++m_files).arg(suffix));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestRtfToText::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // The font table, colour table, style names and title must not reach the text. The raw line
    // break after \par is no text either; only \par and \line start a new line.
    QTest::newRow("paragraphs, breaks and special characters")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret title}{\\author Ann}}\n"
                      "\\pard One\\par Two\\line three\\tab four\\par\n"
                      "\\emdash\\endash\\~\\lquote x\\rquote\\ldblquote y\\rdblquote\\_z\\-w \\{\\}\\\\\\bullet}")
        << QStringLiteral("One\nTwo\nthree\tfour\n—–\u00A0‘x’“y”\u2011z\u00ADw {}\\•");
    // Each \'xx is one byte in the document's code page: cf is П in Windows-1251.
    QTest::newRow("document code page 1251")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0}")
        << QStringLiteral("Привет, мир");
    // Bytes are decoded by the current font's character set: in \f1 the pair 82 a0 is the single
    // letter あ, while e9 in \f0 is é from the document's code page. Closing the group brings \f0
    // back for "end".
    QTest::newRow("Shift-JIS font by its character set, in a Windows-1252 document")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fnil\\fcharset128 MS Gothic;}}"
                      "\\f0 caf\\'e9 {\\f1 \\'82\\'a0\\'82\\'a2\\'93\\'fa\\'96\\'7b} end}")
        << QStringLiteral("café あい日本 end");
    // The same byte means another character in a symbol font: 61 would be the letter a in Times,
    // but is α here.
    QTest::newRow("symbol font glyphs") << QByteArray(
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\f1 \\'61\\'b7}}")
                                        << QStringLiteral("α•");
    QTest::newRow("\\u with its fallback, \\uc2 and \\uc0, surrogate pairs")
        << QByteArray("{\\rtf1\\ansi A\\u945?B{\\uc2\\u228\\'e4aC}D\\uc0\\u8364 E\\uc1\\u-10179?\\u-8704?F}")
        << QStringLiteral("AαBäCD€E😀F");
    // \* marks a group that a reader may skip if it does not know it. The object's \result is the
    // exception inside its group: it is the visible form and is kept, along with the second of its
    // two leading spaces.
    QTest::newRow("destinations without text, known or not")
        << QByteArray("{\\rtf1\\ansi{\\*\\unknown hidden words}{\\fonttbl{\\f0 Times;}}{\\pict\\pngblip 89504e47}"
                      "{\\*\\bkmkstart b}Keep {\\*\\bkmkend b}{\\*\\generator Writer 1.0;}this"
                      "{\\object\\objemb{\\*\\objdata 0102}{\\result  and result}}"
                      "{\\*\\themedata 504b}{\\*\\datastore 0105}{\\*\\latentstyles\\lsdstimax376 Normal;}}")
        << QStringLiteral("Keep this and result");
    QTest::newRow("field result, never its code")
        << QByteArray("{\\rtf1\\ansi See {\\field{\\*\\fldinst { HYPERLINK \"http://example.com\" }}"
                      "{\\fldrslt {the site}}}.\\par}")
        << QStringLiteral("See the site.");
    // Each \cell ends a line, and \row adds none of its own, so no empty line appears between the
    // rows.
    QTest::newRow("table cells row by row")
        << QByteArray("{\\rtf1\\ansi\\trowd\\cellx1000\\cellx2000\\pard\\intbl A1\\cell B1\\cell\\row"
                      "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A2\\cell B2\\cell\\row\\pard after\\par}")
        << QStringLiteral("A1\nB1\nA2\nB2\nafter");
    // \chftn yields the number both at the mark and inside the note. The note itself waits until
    // the whole body is out, past the second paragraph.
    QTest::newRow("footnote after the body, numbered at its mark")
        << QByteArray("{\\rtf1\\ansi Body text\\chftn{\\footnote\\pard\\plain{\\chftn} The note.} continues.\\par"
                      " Second.\\par}")
        << QStringLiteral("Body text1 continues.\nSecond.\n1 The note.");
    // Hiding ends either with its group or with \v0. The space after \v0 only ends the control
    // word, so the full stop follows "kept" directly.
    QTest::newRow("hidden and deleted text left out")
        << QByteArray("{\\rtf1\\ansi Seen {\\v hidden }and{\\deleted  gone} kept\\v  secret\\v0 .}")
        << QStringLiteral("Seen and kept.");
    // After the space that ends \bin5, exactly 5 bytes are skipped: }{\x}. The next brace then
    // closes the group. In the same way \bin3 swallows }}} and leaves the b.
    QTest::newRow("\\bin skipped by its length, braces and all")
        << QByteArray("{\\rtf1\\ansi before {\\*\\blipdata\\bin5 }{\\x}}after a\\bin3 }}}b}")
        << QStringLiteral("before after ab");
    // The header is repeated word for word and appears once. The footers differ only in their page
    // number; with the PAGE fields left out, both are "Page " and appear once as well.
    QTest::newRow("distinct headers before the body, footers after, no page numbers") << QByteArray(
        "{\\rtf1\\ansi{\\header\\pard Company\\par}{\\footer\\pard Page "
        "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}\\pard Body\\sect"
        "{\\header\\pard Company\\par}{\\footer\\pard Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 2}}\\par}"
        "Second\\par}") << QStringLiteral("Company\nBody\nSecond\nPage ");
    // \listtext holds the label as the writer displayed it, and it is used as it stands when the
    // paragraph names no list. Each level indents by four spaces, and the tab after the label
    // becomes one space.
    QTest::newRow("list labels as the writer rendered them")
        << QByteArray("{\\rtf1\\ansi{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'02\\'00.;}}\\listid1}}"
                      "{\\listtext 1.\\tab}First\\par{\\pard\\ilvl1{\\listtext\\tab\\u8226 ?\\tab}Nested\\par}}")
        << QStringLiteral("    1. First\n        • Nested");
    // \ls2 leads through the override table to list 7, whose own count beats the stale "9." in
    // \listtext. In \leveltext the first byte is the length, and \'00 and \'02 stand for the
    // numbers of levels 0 and 2: "3." and then "i)". Level 0 starts at 3 and goes on to 4 after
    // the nested items. -3913 + 65536 is F0B7, a bullet in the symbol font.
    QTest::newRow("list labels from the list table, counted by level")
        << QByteArray(
               "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\*\\listtable{\\list"
               "{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
               "{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1}"
               "{\\listlevel\\levelnfc2{\\leveltext\\'04\\'00.\\'02);}}\\listid7}}"
               "{\\*\\listoverridetable{\\listoverride\\listid7\\ls2}}"
               "\\pard\\ls2{\\listtext 9.\\tab}First\\par\\pard\\ls2\\ilvl1 Sub\\par"
               "\\pard\\ls2\\ilvl2 Deep\\par\\pard\\ls2\\ilvl2 Deeper\\par\\pard\\ls2 Second\\par\\pard Plain\\par}")
        << QStringLiteral(
               "    3. First\n        • Sub\n            3.i) Deep\n            3.ii) Deeper\n    4. Second\nPlain");
    // \shpinst and \shprslt describe the same box for newer and older readers, so only one of them
    // may give text. The box comes after its anchor paragraph, not in the middle of it.
    QTest::newRow("text box after its paragraph, its fallback drawing once")
        << QByteArray(
               "{\\rtf1\\ansi Anchor{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt \\pard Box\\par}}"
               "{\\shprslt{\\*\\do\\dobxcolumn{\\dptxbx{\\pard Box\\par}}}}} text\\par Next\\par}")
        << QStringLiteral("Anchor text\nBox\nNext");
    // The open groups are closed by the end of the file, which is no error here, unlike a \bin
    // that runs past it.
    QTest::newRow("a file cut short gives what it holds")
        << QByteArray("{\\rtf1\\ansi Cut {\\b short") << QStringLiteral("Cut short");
    // Without the {\rtf opening, the bytes are taken as text: CRLF becomes \n and the last line
    // end is dropped.
    QTest::newRow("plain text named .rtf is read as text")
        << QByteArray("Just some text.\r\nSecond line\r\n") << QStringLiteral("Just some text.\nSecond line");
}

void TestRtfToText::text()
{
    QFETCH(QByteArray, rtf);
    const QString path = write(rtf);
    QVERIFY(!path.isEmpty());
    // QTEST fetches the "expected" column of the current row by itself and names the row when the
    // comparison fails.
    QTEST(convert_rtf_to_txt(path), "expected");
}

void TestRtfToText::readByExtensionWithProgress()
{
    // Three megabytes of picture data: a sign of life for each megabyte begun.
    const QByteArray rtf = "{\\rtf1\\ansi Before{\\pict " + QByteArray(3 << 20, 'a') + "} after}";
    // The upper-case suffix shows that the format is chosen without regard to case.
    const QString path = write(rtf, QStringLiteral(".RTF"));
    QVERIFY(DocumentFormats::accepts(path));
    int reports = 0;
    // Each report overwrites the last, so `reports` ends as the highest megabyte begun if the
    // numbers rise.
    const std::optional<QString> text = documentTextIfAny(
        read_document(path, path, [&](const ExtractionProgress& progress) { reports = progress.current; }));
    QVERIFY(text.has_value());
    QCOMPARE(*text, QStringLiteral("Before after"));
    // The file is 3 MiB of picture data and a few bytes more: the shift gives 3, and the fourth
    // megabyte has been begun, so 4 is expected.
    QCOMPARE(reports, int(rtf.size() >> 20) + 1);
}

void TestRtfToText::metadata_data()
{
    QTest::addColumn<QByteArray>("rtf");
    // title, author, subject, keywords, creator, created, modified
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("rawCreated");

    // The creator comes from \generator, not from \operator, and the print time and page count
    // show up nowhere. Numbers are padded, and missing seconds become 00: \hr9\min5 gives
    // 09:05:00. Formatting inside a property, as in "On bold things", is dropped and its words
    // kept.
    QTest::newRow("every property, code page and \\u as in the body")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\uc1{\\*\\generator Riched20 10.0.19041;}"
                      "{\\info{\\title \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}{\\subject On {\\b bold} things}"
                      "{\\author Ren\\u233?e}{\\operator Someone else}{\\keywords a, b}"
                      "{\\creatim\\yr2024\\mo1\\dy31\\hr9\\min5}{\\revtim\\yr2024\\mo2\\dy1\\hr23\\min59\\sec7}"
                      "{\\printim\\yr1999\\mo1\\dy1\\hr0\\min0}{\\nofpages3}}"
                      "\\pard Body\\par}")
        << QStringList{QStringLiteral("Привет"),
                       QStringLiteral("Renée"),
                       QStringLiteral("On bold things"),
                       QStringLiteral("a, b"),
                       QStringLiteral("Riched20 10.0.19041"),
                       QStringLiteral("2024-01-31T09:05:00"),
                       QStringLiteral("2024-02-01T23:59:07")}
        << QString();
    // `created` stays empty, and its control words are kept in `raw` instead. The second date has
    // no hour or minute and so comes out as a date alone.
    QTest::newRow("a month that does not exist is no date, kept as written")
        << QByteArray("{\\rtf1\\ansi{\\info{\\title T}{\\creatim\\yr2024\\mo13\\dy1\\hr0\\min0}"
                      "{\\revtim\\yr2023\\mo12\\dy24}}Body}")
        << QStringList{QStringLiteral("T"),         QString(), QString(), QString(), QString(), QString(),
                       QStringLiteral("2023-12-24")}
        << QStringLiteral("\\yr2024\\mo13\\dy1\\hr0\\min0");
    // A \title outside \info is no property, but it is not body text either.
    QTest::newRow("no info: nothing made up")
        << QByteArray("{\\rtf1\\ansi{\\title Not in info}Body}")
        << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), QString()} << QString();
}

void TestRtfToText::metadata()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, expected);
    QFETCH(QString, rawCreated);
    const QString path = write(rtf);
    QVERIFY(!path.isEmpty());
    const Document document = read_document(path, path);
    // The properties are no part of the text.
    QCOMPARE(documentText(document), QStringLiteral("Body"));
    const Document::Metadata& metadata = document.metadata;
    // The order must match that of the `expected` column. QCOMPARE treats a null and an empty
    // string as equal, so QString() stands for a property that is not set.
    QCOMPARE(QStringList({metadata.title, metadata.author, metadata.subject, metadata.keywords, metadata.creator,
                          metadata.created, metadata.modified}),
             expected);
    // value returns an empty string for a missing key, so rows with a good date or none also check
    // that nothing was stored as raw.
    QCOMPARE(metadata.raw.value(QStringLiteral("created")), rawCreated);
    QVERIFY(metadata.producer.isNull());
}

void TestRtfToText::failures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // The braces balance, so the depth alone is the reason for refusing the file.
    QTest::newRow("nested far beyond any document")
        << "{\\rtf1 " + QByteArray(2000, '{') + "x" + QByteArray(2000, '}') + "}"
        << QStringLiteral("nested too deeply");
    // The length is given because the data contains zero bytes: without it the array would end
    // after the first 5 bytes. There are 10 bytes before the text and 11 in it.
    QTest::newRow("binary data, not RTF")
        << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00 not a text", 21) << QStringLiteral("not an RTF file");
    // 1000 bytes are announced, but only "abc}}" is left.
    QTest::newRow("\\bin beyond the end of the file")
        << QByteArray("{\\rtf1 {\\pict\\bin1000 abc}}") << QStringLiteral("damaged RTF file");
    // A negative length must be refused rather than used to move the reading position.
    QTest::newRow("\\bin of negative length")
        << QByteArray("{\\rtf1 a\\bin-5 bcdefg}") << QStringLiteral("damaged RTF file");
    // Writing nothing still creates the file, so the path is valid and the converter meets a file
    // of length 0.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("empty file");
}

void TestRtfToText::failures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = write(content);
    QVERIFY(!path.isEmpty());
    try {
        const QString text = convert_rtf_to_txt(path);
        // Reached only if nothing was thrown: input that should be refused but converts fails the
        // test and shows how much text came out.
        QFAIL(qPrintable(QStringLiteral("converted to %1 characters").arg(text.size())));
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

QTEST_GUILESS_MAIN(TestRtfToText)
#include "tst_rtftotext.moc"
