/*
 * Checks how NaturalOrder sorts lists of strings, compares their keys and drops repeated entries.
 * Each data function fills a table of rows for the test body of the same name, and the rows share
 * no state and touch no files. The three tables belong together: strings with equal keys keep
 * their incoming order when sorted, yet count as different entries when duplicates are removed.
 */
#include "helpers/helper_NaturalOrder.h"

#include <QtTest>

class TestNaturalOrder : public QObject
{
    Q_OBJECT
private slots:
    void sorted_data();
    void sorted();
    void equalKeys_data();
    void equalKeys();
    void uniqueEntries_data();
    void uniqueEntries();
};

void TestNaturalOrder::sorted_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    // Makes the UTF-8 reading explicit, also for characters written as byte escapes.
    const auto u = [](const char* utf8) { return QString::fromUtf8(utf8); };

    QTest::newRow("empty") << QStringList() << QStringList();
    // Plain text order would put file10 before file2, since "1" is less than "2".
    QTest::newRow("numbers by value, letters without case")
        << QStringList{"file10.pdf", "file2.pdf", "File1.pdf"} << QStringList{"File1.pdf", "file2.pdf", "file10.pdf"};
    // This row and the next give the same two names in both orders. Together they show a true tie
    // and a stable sort; a tie-break on length or spelling would fail one of them.
    QTest::newRow("leading zeros do not count, a7 first") << QStringList{"a7", "a007"} << QStringList{"a7", "a007"};
    QTest::newRow("leading zeros do not count, a007 first") << QStringList{"a007", "a7"} << QStringList{"a007", "a7"};
    // "x" ends before any number and goes first. Both zero runs have the value 0, so they tie and
    // x00 stays ahead of x0.
    QTest::newRow("zero runs") << QStringList{"x00", "x0", "x"} << QStringList{"x", "x00", "x0"};
    // "x1.pdf" starts with the text piece "x", "x.pdf" with the longer piece "x.pdf". Comparing
    // character by character would give the opposite, as "." is less than "1".
    QTest::newRow("shorter text piece first") << QStringList{"x.pdf", "x1.pdf"} << QStringList{"x1.pdf", "x.pdf"};
    QTest::newRow("9 before 10") << QStringList{"9.pdf", "10.pdf"} << QStringList{"9.pdf", "10.pdf"};
    QTest::newRow("case ignored") << QStringList{"b.pdf", "A.pdf"} << QStringList{"A.pdf", "b.pdf"};
    QTest::newRow("equal keys keep incoming order")
        << QStringList{"a.pdf", "A.pdf", "a.PDF"} << QStringList{"a.pdf", "A.pdf", "a.PDF"};
    // b2 against b10 decides before the file names are looked at, although z comes after a.
    QTest::newRow("folders count") << QStringList{"/d/b10/a.pdf", "/d/b2/z.pdf"}
                                   << QStringList{"/d/b2/z.pdf", "/d/b10/a.pdf"};
    QTest::newRow("whole path, not the file name")
        << QStringList{"/z/1.pdf", "/a/9.pdf"} << QStringList{"/a/9.pdf", "/z/1.pdf"};
    // The separators are compared as ordinary characters, U+002F before U+005C, and not treated as
    // the same.
    QTest::newRow("slash before backslash")
        << QStringList{"C:/docs\\a.pdf", "C:/docs/a.pdf"} << QStringList{"C:/docs/a.pdf", "C:/docs\\a.pdf"};
    QTest::newRow("empty string first") << QStringList{"a", "1", ""} << QStringList{"", "1", "a"};
    // Beyond 64 bits: a run converted to a fixed-width or floating number would
    // tie or wrap here.
    QTest::newRow("30-digit runs differing in the last digit")
        << QStringList{"r123456789012345678901234567891", "r123456789012345678901234567890"}
        << QStringList{"r123456789012345678901234567890", "r123456789012345678901234567891"};
    // The larger number starts with 1 and the smaller with 9, so length must be compared before
    // digits.
    QTest::newRow("longer run is larger")
        << QStringList{"r100000000000000000000000000000", "r99999999999999999999999999999"}
        << QStringList{"r99999999999999999999999999999", "r100000000000000000000000000000"};
    // The zeros must go before the length is taken: this run is the longer one as written, but its
    // value is 2.
    QTest::newRow("long run with leading zeros") << QStringList{"r0000000000000000000000000000000002", "r10"}
                                                 << QStringList{"r0000000000000000000000000000000002", "r10"};
    // Runs longer than 254 digits take another length encoding; they must still
    // order by length against shorter ones and digit by digit among themselves.
    const QString nines254(254, QLatin1Char('9'));
    const QString ones300(300, QLatin1Char('1'));
    // The 254 nines come first as the shortest run. The other three have 301 digits each and
    // differ at the second digit or only at the last.
    QTest::newRow("runs of hundreds of digits")
        << QStringList{"n" + ones300 + "2", "n1" + QString(300, QLatin1Char('0')), "n" + ones300 + "1", "n" + nines254}
        << QStringList{"n" + nines254, "n1" + QString(300, QLatin1Char('0')), "n" + ones300 + "1", "n" + ones300 + "2"};
    // The final capital sigma lowers to the final small sigma (U+03C2), which
    // sorts before the ordinary small sigma (U+03C3).
    QTest::newRow("final sigma") << QStringList{u("οδοσ"), u("ΟΔΟΣ")} << QStringList{u("ΟΔΟΣ"), u("οδοσ")};
    // A capital sigma followed by a letter lowers to the ordinary small sigma, so here the capital
    // spelling sorts last, the reverse of the row above.
    QTest::newRow("sigma inside a word") << QStringList{u("ΣΑ"), u("ςα")} << QStringList{u("ςα"), u("ΣΑ")};
    // Capital I with dot above lowers to i + U+0307, so it sorts after "ib".
    QTest::newRow("dotted capital I") << QStringList{u("İa"), "ib"} << QStringList{"ib", u("İa")};
    // By UTF-16 unit the surrogate 0xD83D would sort before 0xFFFD.
    QTest::newRow("supplementary plane after U+FFFD") << QStringList{u("x\xF0\x9F\x98\x80"), u("x\xEF\xBF\xBD")}
                                                      << QStringList{u("x\xEF\xBF\xBD"), u("x\xF0\x9F\x98\x80")};
    // U+10000 is the first character written with surrogates, and its first unit 0xD800 is less
    // than 0xE000.
    QTest::newRow("supplementary plane after U+E000") << QStringList{u("\xF0\x90\x80\x80"), u("\xEE\x80\x80")}
                                                      << QStringList{u("\xEE\x80\x80"), u("\xF0\x90\x80\x80")};
    // Digits of other scripts are text: "x" alone is shorter than "x２".
    QTest::newRow("fullwidth digits are text") << QStringList{u("x２"), "x10"} << QStringList{"x10", u("x２")};
    // QChar::isDigit accepts these digits too. Taken as a number, this one would be 2 and sort
    // before 10, so only 0 to 9 may form a number.
    QTest::newRow("Arabic-Indic digits are text") << QStringList{u("x٢"), "x10"} << QStringList{"x10", u("x٢")};
    QTest::newRow("superscript digits are text") << QStringList{u("x²"), "x10"} << QStringList{"x10", u("x²")};
}

void TestNaturalOrder::sorted()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QCOMPARE(NaturalOrder::sorted(input), expected);
}

void TestNaturalOrder::equalKeys_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    QTest::newRow("leading zeros") << QString("a007b") << QString("A7B");
    // The literal is split before "1" because a hex escape takes in every hex digit that follows:
    // "\x871" would be read as one escape.
    QTest::newRow("dotted capital I is i + combining dot") << QString::fromUtf8("İ1")
                                                           << QString::fromUtf8("i\xCC\x87"
                                                                                "1");
    // The sigma before 2 ends its text piece and lowers to the final form; the one after 2 has a
    // letter behind it and lowers to the ordinary form.
    QTest::newRow("final sigma per piece") << QString::fromUtf8("ΟΔΟΣ2ΣΑ") << QString::fromUtf8("οδος2σα");
}

void TestNaturalOrder::equalKeys()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(NaturalOrder::key(a), NaturalOrder::key(b));
    // Sorting needs a strict order, in which a key is never less than its equal.
    QVERIFY(!NaturalOrder::keyLess(NaturalOrder::key(a), NaturalOrder::key(b)));
}

void TestNaturalOrder::uniqueEntries_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << QStringList() << QStringList();
    QTest::newRow("first occurrence kept")
        << QStringList{"text_1.txt", "text_2.txt", "text_1.txt"} << QStringList{"text_1.txt", "text_2.txt"};
    QTest::newRow("incoming order, not sorted") << QStringList{"b", "a", "b", "a", "c"} << QStringList{"b", "a", "c"};
    // Entries are compared exactly as spelled, unlike in sorting, where the three spellings with a
    // slash would tie.
    QTest::newRow("case and separators count") << QStringList{"C:/a.pdf", "C:\\a.pdf", "c:/a.pdf", "C:/A.pdf"}
                                               << QStringList{"C:/a.pdf", "C:\\a.pdf", "c:/a.pdf", "C:/A.pdf"};
    // The second "a7" goes because its spelling repeats, while "a007" stays despite its equal key.
    QTest::newRow("equal keys are not duplicates") << QStringList{"a7", "a007", "a7"} << QStringList{"a7", "a007"};
    QTest::newRow("empty strings") << QStringList{"", "x", ""} << QStringList{"", "x"};
}

void TestNaturalOrder::uniqueEntries()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QCOMPARE(NaturalOrder::uniqueEntries(input), expected);
}

// Only strings are handled, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
