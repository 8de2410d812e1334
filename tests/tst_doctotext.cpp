/*
 * Builds Word binary files, encrypted packages and a few foreign files in memory, writes them to a
 * temporary directory and checks what the converter makes of them. A data slot fills a table of
 * inputs and expected results, and Qt Test runs the slot of the same name once for each row. Most
 * inputs begin as a document description that is adjusted field by field and then turned into
 * bytes by the fixtures. What comes back is compared as text, pages, list labels, metadata or the
 * reason carried by a ConversionError. Tests share only the directory, and several reuse one file
 * name for all their rows.
 */
#include "DocFixtures.h"
#include "DocxFixtures.h"
#include "OfficeCryptoFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCtoText.h"
#include "helpers/helper_DocumentFormats.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using DocFixtures::Damage;
using WordFile = DocFixtures::Document;
using DocFixtures::ListLevel;
using DocFixtures::Piece;
using DocFixtures::Run;
using OfficeCryptoFixtures::Scheme;
// Table columns travel through QVariant, so both types must be known to the meta-type system
// before a data slot names them in addColumn. The WordFile alias is the same type and needs no
// declaration of its own.
Q_DECLARE_METATYPE(DocFixtures::Document)
Q_DECLARE_METATYPE(OfficeCryptoFixtures::Scheme)

namespace {

// Gives the property `code` a one-byte operand of 1, which switches it on. The result serves
// paragraph runs (0x2417) as well as character runs (0x0800, 0x083C).
QByteArray flag(quint16 code)
{
    return DocFixtures::sprm(code, QByteArray(1, '\x01'));
}

// The main text alone, in one piece.
WordFile plain(const QString& text, bool compressed = true)
{
    // The text has to bring its own closing '\r', as nothing is added here. Callers change the
    // returned value further, for instance its version or flags, before it is turned into bytes.
    WordFile document;
    document.pieces = {{text, compressed}};
    return document;
}

// A paragraph and its properties.
struct Item
{
    QString text;
    // When this is empty and the style is 0, listDocument records no run, and the paragraph stays
    // outside any list.
    QByteArray grpprl;
    quint16 style = 0;
};

// `list` counts the entries of listOverrides from 1, and 0 means no list; `level` counts from 0.
Item item(const QString& text, int list, int level)
{
    return {text, DocFixtures::listProperties(list, level)};
}

// The paragraphs in one piece, with lists of `levels` (nine, the ones not
// given "%N.") used by list override 1.
WordFile listDocument(const QVector<Item>& items, QVector<ListLevel> levels = {})
{
    WordFile document;
    QString text;
    for (const Item& paragraph : items) {
        // A run covers the paragraph and its closing '\r', with the end exclusive. For the items
        // "a" and "b" the runs are {0, 2} and {2, 4}, so `from` must be taken before the text
        // grows.
        const int from = text.size();
        text += paragraph.text + QLatin1Char('\r');
        if (!paragraph.grpprl.isEmpty() || paragraph.style != 0)
            document.paragraphRuns.push_back({from, int(text.size()), paragraph.grpprl, paragraph.style});
    }
    document.pieces = {{text, true}};
    // In a label's text, a character whose code is a level's index stands for that level's current
    // number. The first level added to an empty vector therefore gets the text "\x00.", the next
    // one "\x01.", each decimal (0) and starting at 1.
    while (levels.size() < 9)
        levels.push_back({0, 1, QString(QChar(ushort(levels.size()))) + QLatin1Char('.')});
    // The number 42 ties the list to its override below; a test that appends overrides has to
    // repeat it to reach the same list.
    document.lists = {{42, levels, {}}};
    document.listOverrides = {{42, {}}};
    return document;
}

} // namespace

// Qt Test finds the private slots through the meta-object and leaves those ending in _data out of
// the tests it runs.
class TestDocToText : public QObject
{
    Q_OBJECT

private slots:
    // When this fails, Qt Test runs none of the tests, so the others can rely on the directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void text_data();
    void text();
    void refusals_data();
    void refusals();
    void listLabels_data();
    void listLabels();
    void readByContent_data();
    void readByContent();
    void wordExtensionsAreListed();
    void encryptedPackages_data();
    // Data slots are matched to their tests by name, so the order of these declarations does not
    // affect the pairing.
    void summaryInformation_data();
    void summaryInformation();
    void encryptedPackages();

private:
    // Returns an empty path when writing fails and leaves the check to the caller, since QVERIFY
    // returns only from the function it stands in and would not end the test from here.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        return TestFiles::writeFile(path, bytes) ? path : QString();
    }

    // Lives as long as the test object and removes its files when it is destroyed.
    QTemporaryDir m_dir;
};

// Each row streams its values in the order of the columns, and their types must match. Expected
// texts lack the last paragraph's '\r', because paragraph marks come out as separators between
// lines.
void TestDocToText::text_data()
{
    QTest::addColumn<WordFile>("document");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("pages"); // of the body; none: one, the whole text

    // Both quotes and the euro sign lie in the range 0x80 to 0x9F of Windows-1252, where Latin-1
    // has control characters, so decoding the piece as Latin-1 would fail this row.
    QTest::newRow("8-bit piece, Windows-1252 quotes")
        << plain(QStringLiteral("\u201cHello\u201d world \u20ac5\r"))
        << QStringLiteral("\u201cHello\u201d world \u20ac5") << QStringList();
    QTest::newRow("16-bit piece") << plain(QStringLiteral("Gr\u00fc\u00dfe \u6f22\u5b57\r"), false)
                                  << QStringLiteral("Gr\u00fc\u00dfe \u6f22\u5b57") << QStringList();
    WordFile mixed;
    // The middle piece holds a character that has no 8-bit form. Pieces are joined without a
    // separator, so the spaces in the result come from the pieces themselves.
    mixed.pieces = {
        {QStringLiteral("one "), true}, {QStringLiteral("two \u6f22"), false}, {QStringLiteral(" three\r"), true}};
    QTest::newRow("pieces of both widths") << mixed << QStringLiteral("one two \u6f22 three") << QStringList();
    // The literals are split because a hex escape takes every hex digit after it: "\x0bc" would be
    // one character. A page break inside a paragraph gives a line break, but the new page begins
    // only with the next paragraph, so "e" stays on the first page.
    QTest::newRow("paragraphs and special characters") << plain(QStringLiteral("a\tb\x0b"
                                                                               "c\x1e\x1f"
                                                                               "d\x0c"
                                                                               "e\rnext\r"))
                                                       << QStringLiteral("a\tb\nc\u2011\u00ad"
                                                                         "d\ne\nnext")
                                                       << QStringList{QStringLiteral("a\tb\nc\u2011\u00ad"
                                                                                     "d\ne"),
                                                                      QStringLiteral("next")};
    // A page break before a paragraph's text begins a page with it.
    QTest::newRow("a page break begins a paragraph")
        << plain(QStringLiteral("one\r\x0ctwo\rthree\r")) << QStringLiteral("one\n\ntwo\nthree")
        << QStringList{QStringLiteral("one"), QStringLiteral("\ntwo\nthree")};
    // A field runs from 0x13 to 0x15, and 0x14 divides its instruction from its result. The DATE
    // field stands in the instruction of the IF field, so its result "today" goes too and only
    // "yes" is left.
    QTest::newRow("fields give their results, nested too")
        << plain(QStringLiteral("See \x13 HYPERLINK \"http://x\" \x14link\x15 and "
                                "\x13IF \x13 DATE \x14today\x15 = 1 \x14yes\x15.\r"))
        << QStringLiteral("See link and yes.") << QStringList();
    // Without a 0x14 the whole field is instruction and leaves nothing behind.
    QTest::newRow("field without a result") << plain(QStringLiteral("a\x13 TC \"entry\" \x15"
                                                                    "b\r"))
                                            << QStringLiteral("ab") << QStringList();

    // Cells end with 0x07; a row ends with its own 0x07 in a paragraph marked as the row's end.
    WordFile table = plain(QStringLiteral("a1\x07"
                                          "b1\x07\x07"
                                          "a2\x07\x07\x07"
                                          "after\r"));
    // Runs are given in character positions. The 0x07 at 2 and 5 end the cells a1 and b1; the one
    // at 6 is marked as the row's end and adds no line, so a2 follows directly on the line after
    // b1.
    table.paragraphRuns = {{6, 7, flag(0x2417)}, {10, 11, flag(0x2417)}};
    QTest::newRow("table cells and rows") << table << QStringLiteral("a1\nb1\na2\n\nafter") << QStringList();

    // The note's text follows the body's in the same sequence of pieces. A 0x02 marks the
    // reference in the body and again at the head of the note, and both come out as the number 1.
    WordFile footnote;
    footnote.pieces = {{QStringLiteral("Text\x02 more\r"), true}, {QStringLiteral("\x02 The note.\r\r"), false}};
    footnote.footnoteChars = 13;
    footnote.footnoteReferences = {4};
    // Positions count from the start of the note text: the note takes 0 to 12 with its '\r', and
    // one more '\r' closes the 13 characters. The reference above is a body position, 4, where the
    // 0x02 stands after "Text".
    footnote.footnoteStarts = {0, 12, 13};
    QTest::newRow("footnote after the body") << footnote << QStringLiteral("Text1 more\n1 The note.") << QStringList();

    WordFile boxes = footnote;
    boxes.pieces += {QStringLiteral("Box A\rBox B\r"), true};
    boxes.textBoxChars = 12;
    boxes.textBoxStarts = {0, 6, 12};
    // One anchor for each box: 2 falls in the body's first paragraph, so Box A follows that
    // paragraph, while -1 means no anchor and sends Box B to the end. The boxes take 6 characters
    // each.
    boxes.textBoxAnchors = {2, -1};
    QTest::newRow("a text box after its anchor's paragraph, one without a shape after the notes")
        << boxes << QStringLiteral("Text1 more\nBox A\n1 The note.\nBox B") << QStringList();

    // Six separator stories, then even header, header, even footer, footer, first header, first footer.
    WordFile heads;
    const QString header = QStringLiteral("Running head\r");
    const QString footer = QStringLiteral("Page \x13 PAGE \x14"
                                          "3\x15 of \x13 NUMPAGES \x14"
                                          "9\x15\r");
    QString stories = header;
    stories.append(footer).append(QLatin1Char('\r'));
    heads.pieces = {{QStringLiteral("Body\r"), true}, {stories, true}};
    // The extra character is the lone '\r' appended after the footer.
    heads.headerChars = header.size() + footer.size() + 1;
    const quint32 h = quint32(header.size());
    const quint32 f = h + quint32(footer.size());
    // Story i runs from entry i to entry i + 1, and equal entries make it empty. Story 7, the
    // header, runs from 0 to h, and story 9, the footer, from h to f. The stories between and
    // after them are empty, and the last step to f + 1 covers the closing '\r'.
    heads.headerStarts = {0, 0, 0, 0, 0, 0, 0, 0, h, h, f, f, f, f + 1};
    // PAGE and NUMPAGES lose their results, unlike other fields, which leaves the two spaces in
    // "Page  of ". Header and footer belong to the whole text but not to the body's pages.
    QTest::newRow("header before the body, footer after, no page digits")
        << heads << QStringLiteral("Running head\nBody\nPage  of ") << QStringList{QStringLiteral("Body")};
    WordFile headBox = heads;
    const QString box = QStringLiteral("Boxed \x13 PAGE \x14"
                                       "2\x15\r");
    headBox.pieces += {box, true};
    headBox.headerTextBoxChars = box.size();
    headBox.headerTextBoxStarts = {0, quint32(box.size())};
    // Position 0 counts within the header text, so the box is anchored in the running head and
    // comes right after it, before the body.
    headBox.headerTextBoxAnchors = {0};
    QTest::newRow("a text box in the running head it is anchored in")
        << headBox << QStringLiteral("Running head\nBoxed \nBody\nPage  of ") << QStringList{QStringLiteral("Body")};

    // Word 6 and 95: the text saved whole, in the code page of its language.
    WordFile word95 = footnote;
    word95.ident = 0xA5DC;
    word95.version = 104;
    // The footnote piece was 16-bit; here the text is one 8-bit run in the language's code page.
    word95.pieces[1].compressed = true;
    QTest::newRow("Word 95 with a footnote") << word95 << QStringLiteral("Text1 more\n1 The note.") << QStringList();
    WordFile word6 = plain(QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442\r"));
    word6.ident = 0xA5DC;
    word6.version = 101;
    // Language 0x0419 is Russian, which means code page 1251. Read as Windows-1252, the same bytes
    // would give accented Latin letters.
    word6.language = 0x0419;
    QTest::newRow("Word 6 in Russian") << word6 << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")
                                       << QStringList();
    // The Far East editions of Word 95 flag "extended characters": their
    // text is 16-bit where a piece says so, with pieces as Word 97 writes them.
    WordFile farEast;
    farEast.ident = 0xA5DC;
    farEast.version = 104;
    farEast.language = 0x0404;
    farEast.flags = 0x1000 | 0x0004; // extended characters, saved fast
    farEast.pieces = {{QStringLiteral("\u4e2d\u6587 "), false}, {QStringLiteral("text\r"), true}};
    QTest::newRow("Word 95 Far East, pieces of both widths")
        << farEast << QStringLiteral("\u4e2d\u6587 text") << QStringList();
    WordFile farEastWhole = farEast;
    // Without the 0x0004 bit the text counts as saved whole, so it is given as one 16-bit piece,
    // Latin letters included.
    farEastWhole.flags = 0x1000;
    farEastWhole.pieces = {{QStringLiteral("\u4e2d\u6587 text\r"), false}};
    QTest::newRow("Word 95 Far East saved whole")
        << farEastWhole << QStringLiteral("\u4e2d\u6587 text") << QStringList();

    WordFile revisions = plain(QStringLiteral("keep gone kept hidden.\rjoined\rline\r"));
    // The runs cover "gone " with its space, the word "hidden" without its full stop, and the '\r'
    // after "joined". Deleting a paragraph mark merges the two paragraphs, which gives
    // "joinedline".
    revisions.characterRuns = {{5, 10, flag(0x0800)}, {15, 21, flag(0x083C)}, {29, 30, flag(0x0800)}};
    QTest::newRow("deleted and hidden text left out")
        << revisions << QStringLiteral("keep kept .\njoinedline") << QStringList();
}

void TestDocToText::text()
{
    QFETCH(WordFile, document);
    QFETCH(QString, expected);
    const QString path = write(QStringLiteral("text.doc"), DocFixtures::wordFile(document));
    QVERIFY(!path.isEmpty());
    QCOMPARE(convert_doc_to_txt(path), expected);
    // The dispatch reads it by its extension and by its bytes alike.
    QCOMPARE(documentTextIfAny(read_document(path, path)).value_or(QString()), expected);

    // Pages begin at paragraphs where a page break stands.
    QFETCH(QStringList, pages);
    QStringList texts;
    for (const Document::Page& page : read_doc(path).pages)
        texts << page.text;
    // A row without pages expects exactly one page holding the whole text, so an unwanted split
    // fails even where the text is right.
    QCOMPARE(texts, pages.isEmpty() ? QStringList{expected} : pages);
}

void TestDocToText::listLabels_data()
{
    QTest::addColumn<WordFile>("document");
    QTest::addColumn<QString>("expected");

    const QVector<Item> nested = {item(QStringLiteral("a"), 1, 0), item(QStringLiteral("b"), 1, 1),
                                  item(QStringLiteral("c"), 1, 1), item(QStringLiteral("d"), 1, 0),
                                  item(QStringLiteral("e"), 1, 1), {QStringLiteral("after"), {}}};
    // Labels are indented by four spaces for each level, beginning with four at level 0. Paragraph
    // d raises level 0 to 2, so e counts from 1 again and shows 2.1, not 2.3. The literals keep
    // their embedded nulls because QStringLiteral takes its length from the array.
    QTest::newRow("decimal nested; a level restarts when the one above advances")
        << listDocument(nested, {{0, 1, QStringLiteral("\x00.")}, {0, 1, QStringLiteral("\x00.\x01.")}})
        << QStringLiteral("    1. a\n        1.1. b\n        1.2. c\n    2. d\n        2.1. e\nafter");

    // The first value of each level picks the number format: 1 capital Roman, 4 small letters, 2
    // small Roman, 3 capital letters. The levels use them in that order.
    QTest::newRow("Roman numerals and letters")
        << listDocument({item(QStringLiteral("x"), 1, 0), item(QStringLiteral("y"), 1, 0),
                         item(QStringLiteral("z"), 1, 1), item(QStringLiteral("w"), 1, 2),
                         item(QStringLiteral("v"), 1, 3)},
                        {{1, 1, QStringLiteral("\x00.")},
                         {4, 1, QStringLiteral("\x01)")},
                         {2, 1, QStringLiteral("(\x02)")},
                         {3, 1, QStringLiteral("\x03.")}})
        << QStringLiteral("    I. x\n    II. y\n        a) z\n            (i) w\n                A. v");

    WordFile bullets = listDocument(
        {item(QStringLiteral("x"), 1, 0), item(QStringLiteral("y"), 1, 1), item(QStringLiteral("z"), 1, 2)},
        {{23, 1, QStringLiteral("\uf0b7"), 0}, {23, 1, QStringLiteral("o"), 1}, {23, 1, QStringLiteral("\uf0a7"), 2}});
    // The last value of each level above is an index into this list, so its order matters. The
    // bullet characters get their look from the font: an "o" in Courier New becomes a hollow
    // bullet, and the other two are private-use codes.
    bullets.fonts = QStringList{QStringLiteral("Symbol"), QStringLiteral("Courier New"), QStringLiteral("Wingdings")};
    QTest::newRow("bullets as their fonts draw them")
        << bullets << QStringLiteral("    \u2022 x\n        \u25e6 y\n            \u25aa z");

    WordFile simple = listDocument({item(QStringLiteral("a"), 1, 0), item(QStringLiteral("b"), 1, 0)});
    // Replaces the nine levels that listDocument fills in, leaving a list of one level that starts
    // at 5.
    simple.lists[0].levels = {{0, 5, QStringLiteral("\x00)")}};
    QTest::newRow("a simple list's start-at value") << simple << QStringLiteral("    5) a\n    6) b");

    WordFile overrides = listDocument({item(QStringLiteral("a"), 1, 0), item(QStringLiteral("b"), 1, 0),
                                       item(QStringLiteral("c"), 2, 0), item(QStringLiteral("d"), 2, 0),
                                       item(QStringLiteral("e"), 1, 0), item(QStringLiteral("f"), 3, 0)});
    // Both overrides act on level 0 and join override 1 on list 42, so all three share its
    // counter. After 1 and 2, c restarts at 10 and d takes 11; e, back under override 1, goes on
    // with 12. The second override also swaps the format, so f shows "a)".
    DocFixtures::LevelOverride restart{0, true, 10};
    DocFixtures::LevelOverride letters{0, true, 1, true, {4, 1, QStringLiteral("\x00)")}};
    overrides.listOverrides += {{42, {restart}}, {42, {letters}}};
    QTest::newRow("overrides restart the list once, and change a level's format")
        << overrides << QStringLiteral("    1. a\n    2. b\n    10. c\n    11. d\n    12. e\n    a) f");

    // Property 0x460B holds the list override's number in two bytes, and 0 takes the paragraph out
    // of its list. Skipping b does not advance or reset the counter, so c gets 2.
    WordFile styled = listDocument({{QStringLiteral("a"), {}, 2},
                                    {QStringLiteral("b"), DocFixtures::sprm(0x460B, QByteArray(2, '\0')), 2},
                                    {QStringLiteral("c"), {}, 2}});
    // Style 2 has no properties of its own but is based on style 1, which gives it list 1 at level
    // 0.
    styled.styles = {{}, {DocFixtures::listProperties(1, 0)}, {{}, 1}};
    QTest::newRow("from the style's base; the paragraph's own list 0 removes it")
        << styled << QStringLiteral("    1. a\nb\n    2. c");

    WordFile linked = listDocument({{QStringLiteral("a"), {}, 1}});
    linked.styles = {{}, {DocFixtures::sprm(0x460B, QByteArray("\x01\x00", 2))}};
    // One entry for each level from 0 up, with 0x0FFF for no style. Style 1 names a list but no
    // level, so the link puts the paragraph on level 1, hence the indent of eight spaces and the
    // label "1.".
    linked.lists[0].styles = {0x0FFF, 1};
    QTest::newRow("the level linked to the paragraph's style") << linked << QStringLiteral("        1. a");

    ListLevel legal{0, 1, QStringLiteral("\x00.\x01")};
    // A legal level writes the numbers of the levels above it in decimal too, so b shows 1.1
    // although its parent shows I. With a restart limit of 0, level 1 keeps counting past c, and d
    // becomes 2.2, not 2.1.
    legal.legal = true;
    legal.restartLimit = 0;
    QTest::newRow("legal numbers; a level that never restarts")
        << listDocument({item(QStringLiteral("a"), 1, 0), item(QStringLiteral("b"), 1, 1),
                         item(QStringLiteral("c"), 1, 0), item(QStringLiteral("d"), 1, 1)},
                        {{1, 1, QStringLiteral("\x00.")}, legal})
        << QStringLiteral("    I. a\n        1.1 b\n    II. c\n        2.2 d");

    // A damaged list table costs the labels, not the text.
    for (const auto damage : {DocFixtures::ListDamage::LevelsCut, DocFixtures::ListDamage::OverridesCount}) {
        WordFile damaged = listDocument({item(QStringLiteral("a"), 1, 0), item(QStringLiteral("b"), 1, 1)});
        // Neither label nor indent is expected here, since both come from the list table.
        damaged.listDamage = damage;
        QTest::newRow(damage == DocFixtures::ListDamage::LevelsCut ? "levels cut short" : "overrides miscounted")
            << damaged << QStringLiteral("a\nb");
    }
}

void TestDocToText::listLabels()
{
    QFETCH(WordFile, document);
    QFETCH(QString, expected);
    const QString path = write(QStringLiteral("list.doc"), DocFixtures::wordFile(document));
    QVERIFY(!path.isEmpty());
    QCOMPARE(convert_doc_to_txt(path), expected);
}

void TestDocToText::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    WordFile encrypted = plain(QStringLiteral("secret\r"));
    encrypted.flags = 0x0100;
    QTest::newRow("encrypted") << DocFixtures::wordFile(encrypted) << QStringLiteral("password protected");
    WordFile obfuscated = encrypted;
    // Assigned rather than added, so the 0x0100 bit is gone and 0x8000 alone has to bring the same
    // reason.
    obfuscated.flags = 0x8000;
    QTest::newRow("obfuscated") << DocFixtures::wordFile(obfuscated) << QStringLiteral("password protected");
    WordFile word2 = plain(QStringLiteral("old\r"));
    // Inside a container this identifier is refused, while readByContent_data has a bare file with
    // the same identifier and version that is read.
    word2.ident = 0xA5DB;
    word2.version = 45;
    QTest::newRow("Word 2 in a container")
        << DocFixtures::wordFile(word2) << QStringLiteral("Word 2 or older is not supported");
    QTest::newRow("Word 1") << QByteArray("\x9B\xA5\x21\x00", 4) + QByteArray(300, '\0')
                            << QStringLiteral("Word 2 or older is not supported");
    WordFile loop = plain(QStringLiteral("text\r"));
    // The reader has to notice that the chain comes back on itself and report damage; following it
    // blindly would not end.
    loop.damage = Damage::ChainLoop;
    QTest::newRow("sector chain loop") << DocFixtures::wordFile(loop) << QStringLiteral("damaged Word file");
    WordFile pastEnd = loop;
    pastEnd.damage = Damage::SectorPastEnd;
    QTest::newRow("sector past the end") << DocFixtures::wordFile(pastEnd) << QStringLiteral("damaged Word file");
    QByteArray truncated = DocFixtures::wordFile(plain(QStringLiteral("text\r")));
    // The signature at the start survives the cut, so the file is still known as a compound file
    // and reported as damaged, not as something other than Word.
    truncated.truncate(1536);
    QTest::newRow("truncated") << truncated << QStringLiteral("damaged Word file");
    QTest::newRow("not a compound file") << QByteArray("plain words, not a document\n")
                                         << QStringLiteral("not a Word document");
    QTest::newRow("no WordDocument stream")
        << DocFixtures::compoundFile({{QStringLiteral("Book"), QByteArray(100, 'x')}})
        << QStringLiteral("not a Word document");
    // The streams hold only filler, so the reason has to be found without usable encryption data
    // in them.
    QTest::newRow("encrypted OOXML package")
        << DocFixtures::compoundFile({{QStringLiteral("EncryptionInfo"), QByteArray(200, 'i')},
                                      {QStringLiteral("EncryptedPackage"), QByteArray(5000, 'p')}})
        << QStringLiteral("password protected");
    WordFile pieces = plain(QStringLiteral("text\r"));
    QByteArray spoilt = DocFixtures::wordFile(pieces);
    // The piece table's one piece points far beyond the document stream.
    const int clx = spoilt.indexOf(QByteArray("\x02\x10\x00\x00\x00", 5));
    // A miss would give -1, and the write below would then change byte 16 of the file's header,
    // still producing an error but for another cause.
    QVERIFY(clx > 0);
    // Five bytes pass the tag and the length of 16, eight pass the two character positions, and
    // four more reach the third byte of the piece's 32-bit file offset. That makes the offset at
    // least 0x7F0000, which is halved for an 8-bit piece but still lies far outside this small
    // file.
    spoilt[clx + 5 + 8 + 4] = '\x7f';
    QTest::newRow("piece beyond its stream") << spoilt << QStringLiteral("damaged Word file");
}

void TestDocToText::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString path = write(QStringLiteral("refused.doc"), bytes);
    QVERIFY(!path.isEmpty());
    try {
        convert_doc_to_txt(path);
        // Reached only when the conversion returned normally. The reason itself is compared below,
        // so failing for the wrong cause does not pass.
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), reason);
    }
}

void TestDocToText::readByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("DOCX named .doc") << QStringLiteral(
        "renamed.doc") << DocxFixtures::docxBytes(DocxFixtures::wrapBody("<w:p><w:r><w:t>from docx</w:t></w:r></w:p>"))
                                     << QStringLiteral("from docx");
    // The extension is in capitals as well. The page's title stays out of the text, and the entity
    // is decoded.
    QTest::newRow("web page named .doc")
        << QStringLiteral("page.DOC")
        << QByteArray("<html><head><title>t</title></head><body><p>Saved &amp; renamed</p><p>two</p></body></html>")
        << QStringLiteral("Saved & renamed\ntwo");
    QTest::newRow("Word 97 file named .docx")
        << QStringLiteral("old.docx") << DocFixtures::wordFile(plain(QStringLiteral("binary inside\r")))
        << QStringLiteral("binary inside");
    // Word 2: no container, the FIB at the start, the text saved whole after it.
    QByteArray word2(0x180, '\0');
    word2.replace(0, 4, QByteArray("\xDB\xA5\x2D\x00", 4));
    // Little-endian values: the text starts at 0x180, right after the zero-filled head, and the
    // field at 0x34 gives its length of 12, which is "Old\tletter" with its "\r\n". Changing the
    // text means changing that length.
    word2.replace(0x18, 4, QByteArray("\x80\x01\x00\x00", 4));
    word2.replace(0x34, 4, QByteArray("\x0C\x00\x00\x00", 4));
    word2 += QByteArray("Old\tletter\r\n");
    QTest::newRow("Word 2 saved whole") << QStringLiteral("old.doc") << word2 << QStringLiteral("Old\tletter");
    QTest::newRow("template") << QStringLiteral("letter.dot") << DocFixtures::wordFile(plain(QStringLiteral("Dear\r")))
                              << QStringLiteral("Dear");
}

void TestDocToText::readByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QVERIFY(!bytes.isEmpty());
    const QString path = write(name, bytes);
    QVERIFY(!path.isEmpty());
    // An absent text becomes an empty string here, which fails the comparison because every row
    // expects some words.
    QCOMPARE(documentTextIfAny(read_document(path, path)).value_or(QString()), expected);
}

void TestDocToText::wordExtensionsAreListed()
{
    // Judged by the name alone, with or without a directory and in either case; the test creates
    // no such files.
    QVERIFY(DocumentFormats::accepts(QStringLiteral("/a/b/Report.DOC")));
    QVERIFY(DocumentFormats::accepts(QStringLiteral("letter.dot")));
    QVERIFY(DocumentFormats::extensions().contains(QStringLiteral(".doc")));
}

void TestDocToText::encryptedPackages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Scheme>("scheme");
    QTest::addColumn<bool>("upperCase");
    QTest::addColumn<QList<QByteArray>>("passwords");
    QTest::addColumn<QString>("expected"); // the text, or the reason

    // The wrong password comes first, so the reader must go on to the next one. The right one has
    // a letter outside ASCII, which has to be encoded the same way on both sides.
    const QList<QByteArray> right{"wrong", "Pässwort 1"};
    QTest::newRow("agile, .docx") << QStringLiteral("a.docx") << Scheme::Agile << false << right
                                  << QStringLiteral("Sealed words");
    QTest::newRow("agile, .doc, names in capitals")
        << QStringLiteral("b.doc") << Scheme::Agile << true << right << QStringLiteral("Sealed words");
    QTest::newRow("standard") << QStringLiteral("c.docx") << Scheme::Standard << false << right
                              << QStringLiteral("Sealed words");
    QTest::newRow("agile, wrong password")
        << QStringLiteral("d.docx") << Scheme::Agile << false << QList<QByteArray>{"wrong", "Pässwort"}
        << QStringLiteral("password protected");
    // Differs from the right password only in the case of its first letter.
    QTest::newRow("standard, wrong password")
        << QStringLiteral("e.docx") << Scheme::Standard << false << QList<QByteArray>{"pässwort 1"}
        << QStringLiteral("password protected");
    QTest::newRow("no password, names in capitals") << QStringLiteral("f.docx") << Scheme::Agile << true
                                                    << QList<QByteArray>() << QStringLiteral("password protected");
}

// A package Word saved with a password, whatever its name, opens with it and
// says "password protected" without it.
void TestDocToText::encryptedPackages()
{
    QFETCH(QString, name);
    QFETCH(Scheme, scheme);
    QFETCH(bool, upperCase);
    QFETCH(QList<QByteArray>, passwords);
    QFETCH(QString, expected);
    // Text that compresses badly, so the package spans several 4096-byte
    // segments.
    QByteArray body = "<w:p><w:r><w:t>Sealed words</w:t></w:r></w:p>";
    // Hashing the counter gives 40 varied hex digits for each paragraph and the same bytes on
    // every run.
    for (int i = 0; i < 300; ++i)
        body += "<w:p><w:r><w:t>" + QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha1).toHex()
                + "</w:t></w:r></w:p>";
    const QByteArray package = DocxFixtures::docxBytes(DocxFixtures::wrapBody(body));
    const QString path = write(name, DocFixtures::compoundFile(OfficeCryptoFixtures::encryptedStreams(
                                         package, "Pässwort 1", scheme, upperCase)));
    QVERIFY(!path.isEmpty());
    ExtractOptions options;
    options.passwords = passwords;
    // Both outcomes are held against the same column. If a row expecting text throws, its reason
    // fails the comparison, and if a row expecting a refusal returns text, the first line fails
    // it.
    try {
        const QString text = documentTextIfAny(read_document(path, path, {}, options)).value_or(QString());
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), expected);
        // One line break for each of the 300 hash paragraphs after the first line, which shows
        // that the package was read to its end and not just in its first segment.
        QCOMPARE(text.count(QLatin1Char('\n')), 300);
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), expected);
    }
}

void TestDocToText::summaryInformation_data()
{
    using DocFixtures::Property;
    QTest::addColumn<QByteArray>("summary");
    // title, subject, author, keywords, creator, created, modified
    QTest::addColumn<QStringList>("expected");

    const auto text = [](const QByteArray& bytes) { return DocFixtures::lengthPrefixed(bytes); };
    const auto fileTime = [](quint64 value) {
        QByteArray bytes(8, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // The value is two bytes wide but takes a four-byte slot, with the rest left zero.
    const auto codePage = [](quint16 page) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(page, bytes.data());
        return bytes;
    };
    // 2024-01-31T12:00:00Z and 2024-02-01T08:30:15Z.
    const quint64 created = (1706702400ULL + 11644473600ULL) * 10000000ULL;
    // A file time counts steps of 100 nanoseconds from 1601, so the Unix seconds are shifted by
    // the 11644473600 seconds between 1601 and 1970 and multiplied by ten million.
    const quint64 saved = (1706776215ULL + 11644473600ULL) * 10000000ULL;
    // Each entry is a property number, a value type and the value's bytes: 0x1E for 8-bit text,
    // 0x40 for a file time. Property 1 sets code page 1251, in which the title's six bytes read
    // "Привет". Property 8, the last saver, has no place in the expected list and must not replace
    // the author.
    const QVector<Property> full{
        {1, 0x02, codePage(1251)},
        {2, 0x1E, text("\xcf\xf0\xe8\xe2\xe5\xf2")},
        {3, 0x1E, text("Subject")},
        {4, 0x1E, text("Ann Author")},
        {5, 0x1E, text("one two")},
        {8, 0x1E, text("Last Saver")},
        {10, 0x40, fileTime(123456789)}, // editing time, no date
        {12, 0x40, fileTime(created)},
        {13, 0x40, fileTime(saved)},
        {18, 0x1E, text("Microsoft Office Word")},
    };
    QTest::newRow("every field, 8-bit text in the set's code page")
        << DocFixtures::summaryInformation(full)
        << QStringList{QStringLiteral("Привет"),
                       QStringLiteral("Subject"),
                       QStringLiteral("Ann Author"),
                       QStringLiteral("one two"),
                       QStringLiteral("Microsoft Office Word"),
                       QStringLiteral("2024-01-31T12:00:00Z"),
                       QStringLiteral("2024-02-01T08:30:15Z")};
    QByteArray wide(8, '\0');
    // The count is in 16-bit units, not bytes: 3 for the six bytes after it. Both nulls have to be
    // gone from the title.
    qToLittleEndian<quint32>(3, wide.data());
    // Three units: "α", the closing null and one more after it.
    wide.replace(4, 4, QByteArray("\xb1\x03\x00\x00", 4));
    wide += QByteArray(2, '\0');
    // A file time of 0 stands for no date and must come out empty rather than as a day in 1601.
    QTest::newRow("UTF-16 text, no dates: none made up")
        << DocFixtures::summaryInformation({{2, 0x1F, wide}, {12, 0x40, fileTime(0)}})
        << QStringList{QStringLiteral("α"), QString(), QString(), QString(), QString(), QString(), QString()};

    QByteArray overlong = DocFixtures::summaryInformation(full);
    // The title's length claims more than the set holds: the set gives nothing.
    const int title = overlong.indexOf(QByteArray("\x07\x00\x00\x00\xcf", 5));
    // The pattern is the title's length, six letters and the closing null, followed by its first
    // letter 0xCF, which keeps it from matching another 7.
    QVERIFY(title > 0);
    // Only the length changes. It lies just under the signed 32-bit limit, so adding as little as
    // 16 to it in that type would overflow. The fields that are still intact are expected empty as
    // well.
    qToLittleEndian<quint32>(0x7FFFFFF0, overlong.data() + title);
    QTest::newRow("a length past the set's end")
        << overlong << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), QString()};
    QTest::newRow("not a property set") << QByteArray(
        64, 'x') << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), QString()};
}

void TestDocToText::summaryInformation()
{
    QFETCH(QByteArray, summary);
    WordFile document = plain(QStringLiteral("Body\r"));
    document.summaryInformation = summary;
    const QString path = write(QStringLiteral("summary.doc"), DocFixtures::wordFile(document));
    QVERIFY(!path.isEmpty());
    const Document read = read_document(path, path);
    // The summary is never part of the text, and never fails the file.
    QCOMPARE(documentText(read), QStringLiteral("Body"));
    const Document::Metadata& metadata = read.metadata;
    // The order must match the expected lists built in the data slot. QTEST fetches that column
    // itself, and a null string equals an empty one, so the rows can use QString() for a missing
    // field.
    QTEST(QStringList({metadata.title, metadata.subject, metadata.author, metadata.keywords, metadata.creator,
                       metadata.created, metadata.modified}),
          "expected");
}

// Runs under QCoreApplication, so no display is needed. The moc output is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDocToText)
#include "tst_doctotext.moc"
