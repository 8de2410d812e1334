#include "PdfFixtures.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_PDFtoText.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PdfFixtures::GlyphOrder)
Q_DECLARE_METATYPE(PdfFixtures::TextLayout)

class TestPdfToText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesInOrder();
    void blankPagesGiveNoText();
    void rightToLeftInReadingOrder_data();
    void rightToLeftInReadingOrder();
    void bracketsNamedAsMeant_data();
    void bracketsNamedAsMeant();
    void glyphsNamingSeveralLetters_data();
    void glyphsNamingSeveralLetters();
    void verticalColumns_data();
    void verticalColumns();
    void refusals_data();
    void refusals();
    void damagedButReadable_data();
    void damagedButReadable();
    void formFieldValues_data();
    void formFieldValues();

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestPdfToText::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestPdfToText::pagesInOrder()
{
    const QString pdf = path(QStringLiteral("three.pdf"));
    QVERIFY(PdfFixtures::writePdf(pdf, {QStringLiteral("First page"), QStringLiteral("Second page\nstill second"),
                                        QStringLiteral("Third page")}));

    // Each block ends with a blank line and the pages are divided by a form
    // feed, as mutool prints them; nothing follows the last page.
    const std::optional<QString> text = convert_pdf_to_txt(pdf);
    QVERIFY(text);
    QCOMPARE(*text, QStringLiteral("First page\n\n\f\nSecond page\nstill second\n\n\f\nThird page"));

    // Every page is announced as it begins, with the count, in order.
    QStringList heard;
    convert_pdf_to_txt(pdf, [&](const ExtractionProgress& progress) {
        heard << QStringLiteral("%1/%2").arg(progress.current).arg(progress.total);
    });
    QCOMPARE(heard, QStringList({QStringLiteral("1/3"), QStringLiteral("2/3"), QStringLiteral("3/3")}));
}

void TestPdfToText::blankPagesGiveNoText()
{
    const QString pdf = path(QStringLiteral("blank.pdf"));
    QVERIFY(PdfFixtures::writePdf(pdf, {QString(), QString(), QString()}));
    QCOMPARE(convert_pdf_to_txt(pdf), std::nullopt);
}

void TestPdfToText::rightToLeftInReadingOrder_data()
{
    QTest::addColumn<PdfFixtures::GlyphOrder>("order");
    QTest::addColumn<QString>("line");

    const QString arabic = QStringLiteral("مرحبا بالعالم");
    const QString hebrew = QStringLiteral("שלום עולם");
    for (const auto order : {PdfFixtures::GlyphOrder::Visual, PdfFixtures::GlyphOrder::Reading}) {
        const char* drawn = order == PdfFixtures::GlyphOrder::Visual ? "drawn left to right" : "drawn as read";
        QTest::addRow("Arabic, %s", drawn) << order << arabic;
        QTest::addRow("Hebrew, %s", drawn) << order << hebrew;
        // The font joins lam and alef into one glyph.
        QTest::addRow("ligature, %s", drawn) << order << QStringLiteral("لا إله إلا سلام");
        // Brackets are drawn mirrored, and their glyphs name the mirrored
        // bracket.
        QTest::addRow("brackets, %s", drawn) << order << QStringLiteral("كلمة (قوس) سلام");
    }
    for (const auto order : {PdfFixtures::GlyphOrder::Visual, PdfFixtures::GlyphOrder::Reading}) {
        const char* drawn = order == PdfFixtures::GlyphOrder::Visual ? "drawn left to right" : "drawn as read";
        // Digits and Latin words keep their own order inside the line, and
        // a line that changes direction stays one line.
        QTest::addRow("Arabic with a number and a Latin word, %s", drawn)
            << order << QStringLiteral("في عام 2024 استخدمنا Linux كثيرا");
        QTest::addRow("Hebrew with a decimal and Latin, %s", drawn) << order << QStringLiteral("שלום (עולם) 3.14 abc!");
        QTest::addRow("Latin between Hebrew words, %s", drawn)
            << order << QStringLiteral("הספר Plain Text Tools נמצא בספרייה");
        QTest::addRow("Latin words in an Arabic line, %s", drawn)
            << order << QStringLiteral("قال the end ثم ذهب إلى البيت");
    }
}

void TestPdfToText::rightToLeftInReadingOrder()
{
    QFETCH(PdfFixtures::GlyphOrder, order);
    QFETCH(QString, line);
    const QString pdf = path(QStringLiteral("rtl-%1.pdf").arg(QTest::currentDataTag()));
    QVERIFY(PdfFixtures::writeRightToLeftPdf(pdf, {line}, order));

    // The letters people type and search for, in the order they are read,
    // however the file drew the glyphs.
    QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()), line);
}

void TestPdfToText::bracketsNamedAsMeant_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("Hebrew") << QStringLiteral("היום (ד') אישרה");
    QTest::newRow("Arabic") << QStringLiteral("كلمة [قوس] سلام");
}

// Some producers draw a right-to-left line from the left and name each
// bracket glyph by the bracket meant, not by the mirrored one it shows.
void TestPdfToText::bracketsNamedAsMeant()
{
    QFETCH(QString, line);
    QString visual = line;
    std::reverse(visual.begin(), visual.end());
    const QString pdf = path(QStringLiteral("named.pdf"));
    QVERIFY(PdfFixtures::writeMappedTextPdf(pdf, {visual}));
    QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()), line);
}

void TestPdfToText::glyphsNamingSeveralLetters_data()
{
    QTest::addColumn<QStringList>("glyphs");
    QTest::addColumn<QString>("text");

    const QString word = QStringLiteral("حَبيبي");
    // The Latin word's first glyph names the Arabic word before its own
    // letter; the Arabic word's glyphs name nothing but one, which names it.
    QStringList twice{word + QStringLiteral(" h")};
    for (const QChar c : QStringLiteral("abibi"))
        twice << QString(c);
    twice << QString() << QString() << QString() << QString() << word + QLatin1Char(' ');
    QTest::newRow("a word named by two glyphs") << twice << word + QStringLiteral(" habibi");
    // A ligature, one glyph for two letters, drawn twice is no repetition.
    const QString lamAlef = QStringLiteral("لا");
    QTest::newRow("a ligature twice") << QStringList{lamAlef, QStringLiteral(" "), lamAlef}
                                      << lamAlef + QLatin1Char(' ') + lamAlef;
    // Drawn from the left, the ligature's letters still read from the right.
    QTest::newRow("a ligature drawn from the left")
        << QStringList{QStringLiteral("م"), QStringLiteral("ح"), lamAlef, QStringLiteral("ل"), QStringLiteral("ا")}
        << QStringLiteral("اللاحم");
}

// A glyph that names several right-to-left letters gives them in reading
// order, and a word a producer names twice, once with a glyph of the word
// before it, comes out once.
void TestPdfToText::glyphsNamingSeveralLetters()
{
    QFETCH(QStringList, glyphs);
    QFETCH(QString, text);
    const QString pdf = path(QStringLiteral("twice.pdf"));
    QVERIFY(PdfFixtures::writeGlyphTextPdf(pdf, glyphs));
    QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()), text);
}

void TestPdfToText::verticalColumns_data()
{
    using PdfFixtures::TextLayout;
    QTest::addColumn<TextLayout>("layout");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");

    const QStringList japanese{QStringLiteral("縦書きの文章です"), QStringLiteral("二行目も縦書き")};
    QTest::newRow("Japanese columns") << TextLayout::ColumnsFromRight << japanese
                                      << QStringLiteral("縦書きの文章です\n\n二行目も縦書き");
    // Drawn from the left, read from the right.
    QTest::newRow("columns drawn from the left")
        << TextLayout::ColumnsFromLeft << japanese << QStringLiteral("二行目も縦書き\n\n縦書きの文章です");
    QTest::newRow("Chinese column") << TextLayout::ColumnsFromRight << QStringList{QStringLiteral("竖排的中文。")}
                                    << QStringLiteral("竖排的中文。");
    // Lines of one character each, one below the other, are lines.
    QTest::newRow("horizontal lines of one character")
        << TextLayout::Lines << QStringList{QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("是")}
        << QStringLiteral("是\n\n否\n\n是");
}

// A column of vertical text is one line (a block of its own, as MuPDF gives
// the columns it sees), whether MuPDF sees it as vertical or gets its glyphs
// one by one; columns come from the right, whatever order the page draws
// them in.
void TestPdfToText::verticalColumns()
{
    QFETCH(PdfFixtures::TextLayout, layout);
    QFETCH(QStringList, lines);
    QFETCH(QString, text);
    const QString pdf = path(QStringLiteral("columns.pdf"));
    QVERIFY(PdfFixtures::writeMappedTextPdf(pdf, lines, layout));
    QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()), text);
}

void TestPdfToText::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    const QString good = path(QStringLiteral("good.pdf"));
    QVERIFY(PdfFixtures::writePdf(good, {QStringLiteral("Some text"), QStringLiteral("More text")}));

    QTest::newRow("missing") << QStringLiteral("missing.pdf") << QStringLiteral("file not found");

    QFile text(path(QStringLiteral("text.pdf")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("just some words, not a PDF\n");
    text.close();
    QTest::newRow("plain text") << QStringLiteral("text.pdf") << QStringLiteral("not a PDF file");

    QVERIFY(QFile(path(QStringLiteral("empty.pdf"))).open(QIODevice::WriteOnly));
    QTest::newRow("empty file") << QStringLiteral("empty.pdf") << QStringLiteral("not a PDF file");

    QFile source(good);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile truncated(path(QStringLiteral("truncated.pdf")));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(source.read(64));
    truncated.close();
    QTest::newRow("truncated") << QStringLiteral("truncated.pdf") << QStringLiteral("damaged PDF");

    QVERIFY(PdfFixtures::writeLockedCopy(good, path(QStringLiteral("password.pdf")), PdfFixtures::Lock::UserPassword));
    QTest::newRow("password") << QStringLiteral("password.pdf") << QStringLiteral("password protected");

    QVERIFY(PdfFixtures::writeLockedCopy(good, path(QStringLiteral("nocopy.pdf")), PdfFixtures::Lock::CopyForbidden));
    QTest::newRow("copy forbidden") << QStringLiteral("nocopy.pdf")
                                    << QStringLiteral("text extraction not permitted by the document");

    QVERIFY(PdfFixtures::writePagelessPdf(path(QStringLiteral("pageless.pdf"))));
    QTest::newRow("no pages") << QStringLiteral("pageless.pdf") << QStringLiteral("the document has no pages");

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    QTest::newRow("folder") << QStringLiteral("folder.pdf") << QStringLiteral("is a folder, not a file");
}

void TestPdfToText::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    try {
        convert_pdf_to_txt(path(name));
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

void TestPdfToText::damagedButReadable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray content = "BT /F1 12 Tf 20 100 Td (Mended words) Tj ET";
    const QByteArray attachmentsOnly =
        "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <" + QByteArray(32, '\x11').toHex() + "> /U <"
        + QByteArray(32, '\x22').toHex()
        + "> /CF << /StdCF << /AuthEvent /EFOpen /CFM /AESV2 /Length 16 >> >> /StmF /Identity /StrF /Identity "
          "/EFF /StdCF >>";
    const QByteArray sound = PdfFixtures::handWrittenPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
         ">>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         attachmentsOnly});
    QVERIFY(sound.startsWith("%PDF-1.4\n"));
    const QByteArray id = QByteArray(16, '\xab').toHex();
    QTest::newRow("encryption of attachments only")
        << QByteArray(sound).replace("/Root 1 0 R >>",
                                     QByteArray("/Root 1 0 R /Encrypt 6 0 R /ID [<" + id + "> <" + id + ">] >>"));
    QTest::newRow("no header line") << sound.mid(9);
    // An update whose previous section is itself: the sections name no object.
    const QByteArray at = QByteArray::number(sound.size());
    QTest::newRow("cross-reference sections in a loop")
        << sound + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 7 /Root 1 0 R /Prev " + at + " >>\nstartxref\n"
               + at + "\n%%EOF\n";
}

// Files other readers open are opened: damage MuPDF can mend is mended, and
// encryption that guards only attachments asks no password for the pages.
void TestPdfToText::damagedButReadable()
{
    QFETCH(QByteArray, bytes);
    const QString pdf = path(QStringLiteral("mended.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QCOMPARE(convert_pdf_to_txt(pdf).value_or(QString()), QStringLiteral("Mended words"));
}

void TestPdfToText::formFieldValues_data()
{
    QTest::addColumn<bool>("staleAppearances");
    QTest::newRow("no appearance") << false;
    QTest::newRow("stale appearance, drawn anew") << true;
}

// A field's value shows where its widget sits, whether or not the producer
// stored an appearance for it.
void TestPdfToText::formFieldValues()
{
    QFETCH(bool, staleAppearances);
    const QString pdf = path(QStringLiteral("form.pdf"));
    QVERIFY(PdfFixtures::writeFormPdf(pdf, staleAppearances));
    const QStringList words = convert_pdf_to_txt(pdf).value_or(QString()).split(
        QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (const char* word : {"Name:", "Friend:", "Alice", "Bob"})
        QVERIFY2(words.contains(QLatin1String(word)), word);
}

QTEST_MAIN(TestPdfToText)
#include "tst_pdftotext.moc"
