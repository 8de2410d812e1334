/*
 * Writes small sample books into one temporary folder and checks the text, progress reports or
 * error reason that read_document gives for them. The sample files come from the data functions or
 * the test body, and the bodies reach the converter through read(), which replaces one shared
 * "pinned" copy on each call. Successful cases look at the returned text and the reports heard on
 * the way, while refusals expect a ConversionError to come out of read(). Since the cases share
 * the folder, each sample needs a name of its own.
 */
#include "PackageFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"

#include <QTemporaryDir>
#include <QtTest>

// FB2 and MOBI books, XPS and comic books go through the PDF path: the same pages,
// progress, limits and OCR. The worker hands readers a pinned path without an
// extension, so each case reads through such a copy and the user's name.
class TestMuPdfFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsByTheNamedKind_data();
    void readsByTheNamedKind();
    void picturesAreRecognised();
    void refusals_data();
    void refusals();

private:
    // Reads `name` as the worker does: through a copy with no extension.
    std::optional<QString> read(const QString& name, const ProgressCallback& progress = {},
                                const ExtractOptions& options = {});

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestMuPdfFormats::initTestCase()
{
    // A failure here makes Qt Test skip the other test functions, which all write into this
    // folder.
    QVERIFY(dir.isValid());
}

std::optional<QString> TestMuPdfFormats::read(const QString& name, const ProgressCallback& progress,
                                              const ExtractOptions& options)
{
    const QString pinned = path(QStringLiteral("pinned"));
    // QFile::copy does not overwrite, so without this the second call would read the book left by
    // the first.
    QFile::remove(pinned);
    // A failed copy can only warn: QVERIFY returns without a value, which does not compile in a
    // function that returns one.
    if (QFileInfo(path(name)).isFile() && !QFile::copy(path(name), pinned))
        qWarning() << "cannot copy" << name;
    return documentTextIfAny(read_document(path(name), pinned, progress, options));
}

void TestMuPdfFormats::readsByTheNamedKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("inOrder");

    // A failed write leaves the function here, before a row for the absent file is added.
    QVERIFY(TestFiles::writeFile(
        path(QStringLiteral("tale.fb2")),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>"
        "<book-title>A tale</book-title></title-info></description><body><section><title><p>Opening</p></title>"
        "<p>Once upon a time.</p></section><section><p>The end came.</p></section></body></FictionBook>"));
    QTest::newRow("FB2") << QStringLiteral("tale.fb2")
                         << QStringList{QStringLiteral("Opening"), QStringLiteral("Once upon a time."),
                                        QStringLiteral("The end came.")};
}

void TestMuPdfFormats::readsByTheNamedKind()
{
    QFETCH(QString, name);
    QFETCH(QStringList, inOrder);

    QStringList heard;
    const std::optional<QString> text = read(name, [&](const ExtractionProgress& progress) {
        heard << QStringLiteral("%1/%2").arg(progress.current).arg(progress.total);
    });
    QVERIFY(text);
    // Each search starts behind the previous match, so order counts. With "Opening" found at 0,
    // from becomes 7 and the next text is looked for from there.
    int from = 0;
    for (const QString& expected : qAsConst(inOrder)) {
        const int at = text->indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("\"%1\" missing or out of order in:\n%2").arg(expected, *text)));
        from = at + expected.size();
    }
    // Laid out into pages, and each page announced as PDF pages are.
    QVERIFY(!heard.isEmpty());
    // The number of reports must equal the total they name: three pages must begin with "1/3" and
    // end with "3/3". A page announced twice would make the list longer than the total and fail.
    QCOMPARE(heard.first(), QStringLiteral("1/%1").arg(heard.size()));
    QCOMPARE(heard.last(), QStringLiteral("%1/%1").arg(heard.size()));
}

void TestMuPdfFormats::picturesAreRecognised()
{
    QVERIFY(PackageFixtures::writeCbz(
        path(QStringLiteral("comic.cbz")),
        {QStringLiteral("Hello from the first panel"), QStringLiteral("Goodbye from the second panel")}));
    ExtractOptions options;
    options.ocrThreads = 1;
    QStringList recognising;
    const std::optional<QString> text = read(
        QStringLiteral("comic.cbz"),
        [&](const ExtractionProgress& progress) {
            // Reports of the reading stage carry the same kind of counts and would mix with those
            // of OCR.
            if (progress.stage == ExtractionProgress::Stage::Recognising)
                recognising << QStringLiteral("%1/%2").arg(progress.current).arg(progress.total);
        },
        options);
    QVERIFY(text);
    // Signs of life repeat the latest report.
    recognising.removeDuplicates();
    QCOMPARE(recognising, QStringList({QStringLiteral("1/2"), QStringLiteral("2/2")}));
    // Only part of each panel's text is asked for, as OCR may misread the rest. The form feed
    // shows that the panels stayed separate pages.
    QVERIFY2(text->contains(QStringLiteral("first panel")) && text->contains(QStringLiteral("second panel"))
                 && text->contains(QLatin1Char('\f')),
             qPrintable(*text));

    // The pictures hold no text of their own, so with OCR off the result is no text at all, not an
    // empty string.
    options.ocr = false;
    QCOMPARE(read(QStringLiteral("comic.cbz"), {}, options), std::nullopt);
}

void TestMuPdfFormats::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    const QByteArray words = "just some words\n";
    // The same plain text gets five extensions, so only the name can decide which kind the reason
    // speaks of.
    for (const char* name : {"words.fb2", "words.mobi", "words.xps", "words.oxps", "words.cbz"})
        QVERIFY(TestFiles::writeFile(path(QLatin1String(name)), words));
    QTest::newRow("text as FB2") << QStringLiteral("words.fb2") << QStringLiteral("not an FB2 file");
    QTest::newRow("text as MOBI") << QStringLiteral("words.mobi") << QStringLiteral("not a MOBI file");
    QTest::newRow("text as XPS") << QStringLiteral("words.xps") << QStringLiteral("not an XPS file");
    QTest::newRow("text as OXPS") << QStringLiteral("words.oxps") << QStringLiteral("not an XPS file");
    QTest::newRow("text as CBZ") << QStringLiteral("words.cbz") << QStringLiteral("not a CBZ file");

    // A ZIP package that holds none of the parts the kind needs.
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("other.xps")),
                                   {{QStringLiteral("readme.txt"), QByteArrayLiteral("nothing here")}}));
    // Being a real ZIP, this file gets past the check that plain text fails, so the reason is
    // "damaged" and not "not an XPS file".
    QTest::newRow("ZIP without XPS parts") << QStringLiteral("other.xps") << QStringLiteral("damaged XPS file");
}

void TestMuPdfFormats::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    try {
        read(name);
        // Reached only if read() returns normally. QFAIL records the failure and leaves the
        // function, so the handler below does not take it for a refusal.
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

QTEST_MAIN(TestMuPdfFormats)
#include "tst_mupdfformats.moc"
