/*
 * Builds small EPUB packages in a temporary directory and checks what the reader makes of them:
 * plain text, metadata, progress reports and error reasons. The data-driven tests take their rows
 * from the function of the same name ending in _data; the test body then reads the package and
 * compares the outcome with the row's expected columns. Packages for failing input are written
 * while the rows are added, the others by the test body itself. They all land in one directory
 * that lives as long as the test object, so a file stays there while later tests run.
 */
#include "PackageFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DocumentFormats.h"
#include "helpers/helper_EPUBtoText.h"

#include <QTemporaryDir>
#include <QtTest>

// Test data columns are stored by meta type, so the vector has to be declared as one before
// addColumn and QFETCH use it. The macro specialises a global template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<DocxFixtures::Part>)

namespace {

// Names only the first chapter as encrypted. The number of chapters in a book thus decides the
// outcome: with two, one stays readable; with one, nothing does.
const QByteArray kEncryptedChapters =
    "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
    "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData><enc:CipherData>"
    "<enc:CipherReference URI=\"OEBPS/text/chapter1.xhtml\"/></enc:CipherData></enc:EncryptedData>"
    "</encryption>";

} // namespace

class TestEpubToText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so the tests can
    // rely on the directory being there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void chapters_data();
    void chapters();
    void readThroughTheFormatTable();
    void packageMetadata_data();
    void packageMetadata();
    void failures_data();
    void failures();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestEpubToText::chapters_data()
{
    QTest::addColumn<QStringList>("chapters");
    QTest::addColumn<QVector<DocxFixtures::Part>>("extraParts");
    QTest::addColumn<QString>("expected");

    // Headings and paragraphs each end a line, while the inline em element does not: "Second words
    // there." stays in one piece.
    QTest::newRow("two chapters in spine order, navigation left out")
        << QStringList{QStringLiteral("<h1>Chapter one</h1><p>First words here.</p>"),
                       QStringLiteral("<h1>Chapter two</h1><p>Second <em>words</em> there.</p>")}
        << QVector<DocxFixtures::Part>()
        << QStringLiteral("Chapter one\nFirst words here.\nChapter two\nSecond words there.");
    // XML itself does not define eacute, nbsp or mdash, so the reader has to resolve them. &#233;
    // and &#xE9; are the same character, in decimal and in hex. The no-break space must survive as
    // U+00A0, the br splits its block in two, and the title and style text must not show up.
    QTest::newRow("HTML entities and a DOCTYPE, as EPUB 2 writes them")
        << QStringList{QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
               "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
               "<head><title>T</title><style>p { margin: 0 }</style></head><body><p>Caf&eacute;&nbsp;au "
               "lait &mdash; s&#233;r&#xE9;</p><div>Block<br/>broken</div></body></html>")}
        << QVector<DocxFixtures::Part>() << QStringLiteral("Café\u00A0au lait — séré\nBlock\nbroken");
    // The URI in the encryption part matches the first chapter, so "Locked" is dropped and only
    // the second chapter's text is left.
    QTest::newRow("encrypted fonts do not stop the book, an encrypted chapter is left out")
        << QStringList{QStringLiteral("<p>Locked</p>"), QStringLiteral("<p>Open</p>")}
        << QVector<DocxFixtures::Part>{{QStringLiteral("META-INF/encryption.xml"), kEncryptedChapters}}
        << QStringLiteral("Open");
}

void TestEpubToText::chapters()
{
    QFETCH(QStringList, chapters);
    QFETCH(QVector<DocxFixtures::Part>, extraParts);
    // The row's tag becomes the file name, so a tag must not contain a slash and should differ
    // from the tags of packageMetadata, which names its files the same way.
    const QString file = path(QStringLiteral("%1.epub").arg(QTest::currentDataTag()));
    QVERIFY(PackageFixtures::writeEpub(file, chapters, extraParts));
    QTEST(convert_epub_to_txt(file), "expected");
}

void TestEpubToText::readThroughTheFormatTable()
{
    const QString file = path(QStringLiteral("book.epub"));
    QVERIFY(PackageFixtures::writeEpub(file, {QStringLiteral("<p>One</p>"), QStringLiteral("<p>Two</p>")}));
    // The copy has the same bytes but a name without an extension, so that path gives no hint of
    // the format.
    const QString pinned = path(QStringLiteral("pinned"));
    QVERIFY(QFile::copy(file, pinned));
    QStringList heard;
    const std::optional<QString> text =
        documentTextIfAny(read_document(file, pinned, [&](const ExtractionProgress& progress) {
            // Called during the read, once per chapter with a count that starts at 1: two chapters
            // give "1/2" and then "2/2".
            heard << QStringLiteral("%1/%2").arg(progress.current).arg(progress.total);
        }));
    QCOMPARE(text, std::optional<QString>(QStringLiteral("One\nTwo")));
    QCOMPARE(heard, QStringList({QStringLiteral("1/2"), QStringLiteral("2/2")}));
}

void TestEpubToText::packageMetadata_data()
{
    QTest::addColumn<QByteArray>("extraMetadata");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("rawCreated");
    // Later titles and languages (subtitles, a second language) leave the first.
    QTest::newRow("several of each") << QByteArray(
        "<dc:title>A subtitle</dc:title><dc:creator>Ann Lee</dc:creator><dc:creator> Bob </dc:creator>"
        "<dc:subject>Poetry</dc:subject><dc:subject>Modernism</dc:subject><dc:language>fr</dc:language>"
        "<dc:date>2001-05</dc:date><dc:date>2010-01-01</dc:date>")
                                     << QStringLiteral("Ann Lee; Bob") << QStringLiteral("Poetry, Modernism")
                                     << QStringLiteral("2001-05") << QString();
    // The first date decides even if it is unusable: the valid 2010 after it is not taken, created
    // stays empty, and the original wording is kept among the raw values.
    QTest::newRow("a date that is none") << QByteArray("<dc:date>spring 2001</dc:date><dc:date>2010</dc:date>")
                                         << QString() << QString() << QString() << QStringLiteral("spring 2001");
}

void TestEpubToText::packageMetadata()
{
    QFETCH(QByteArray, extraMetadata);
    const QString file = path(QStringLiteral("%1.epub").arg(QTest::currentDataTag()));
    QVERIFY(PackageFixtures::writeEpub(file, {QStringLiteral("<p>One</p>")}, {}, extraMetadata));
    const Document document = read_epub(file);
    QCOMPARE(document.format, QStringLiteral("epub"));
    QCOMPARE(documentText(document), QStringLiteral("One"));
    // No row supplies this title or language; they come from the fixture's own metadata. The first
    // row adds a second title and "fr", which must not replace them.
    QCOMPARE(document.metadata.title, QStringLiteral("Test book"));
    QCOMPARE(document.metadata.language, QStringLiteral("en"));
    QTEST(document.metadata.author, "author");
    QTEST(document.metadata.subject, "subject");
    QTEST(document.metadata.created, "created");
    QTEST(document.metadata.raw.value(QStringLiteral("created")), "rawCreated");
}

void TestEpubToText::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QVERIFY(TestFiles::writeFile(path(QStringLiteral("text.epub")), "just some words\n"));
    QTest::newRow("not a ZIP") << QStringLiteral("text.epub") << QStringLiteral("not a ZIP package");

    // A proper ZIP with the EPUB mimetype is still refused when the container file is absent.
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("nocontainer.epub")),
                                   {{QStringLiteral("mimetype"), QByteArrayLiteral("application/epub+zip"), true}}));
    QTest::newRow("no container.xml") << QStringLiteral("nocontainer.epub")
                                      << QStringLiteral("not an EPUB book (no container.xml)");

    // Points to content.opf in the package's root. The next package leaves that file out and the
    // one after supplies it with a DOCTYPE, so the same container leads to two different errors.
    const QByteArray container = "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                 "<rootfile full-path=\"content.opf\"/></rootfiles></container>";
    QVERIFY(DocxFixtures::writeZip(path(QStringLiteral("noopf.epub")),
                                   {{QStringLiteral("META-INF/container.xml"), container}}));
    QTest::newRow("no package document") << QStringLiteral("noopf.epub")
                                         << QStringLiteral("not an EPUB book (no package document)");

    // Expanding b would give three times "aaaa", 12 letters. The package document is refused for
    // its DOCTYPE, whereas a chapter may have one, as the chapters test shows.
    QVERIFY(DocxFixtures::writeZip(
        path(QStringLiteral("entities.epub")),
        {{QStringLiteral("META-INF/container.xml"), container},
         {QStringLiteral("content.opf"),
          "<?xml version=\"1.0\"?>\n<!DOCTYPE package [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]>"
          "<package xmlns=\"http://www.idpf.org/2007/opf\">&b;</package>"}}));
    QTest::newRow("entity declarations") << QStringLiteral("entities.epub") << QStringLiteral("DOCTYPE not allowed");

    // The only chapter is the encrypted one, so the result is an error and not an empty text.
    QVERIFY(PackageFixtures::writeEpub(path(QStringLiteral("locked.epub")), {QStringLiteral("<p>Locked</p>")},
                                       {{QStringLiteral("META-INF/encryption.xml"), kEncryptedChapters}}));
    QTest::newRow("every chapter encrypted") << QStringLiteral("locked.epub") << QStringLiteral("password protected");
}

void TestEpubToText::failures()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    try {
        convert_epub_to_txt(path(name));
        // Reached only if the conversion returned normally. An exception of another type is not
        // caught here.
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

// The .moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestEpubToText)
#include "tst_epubtotext.moc"
