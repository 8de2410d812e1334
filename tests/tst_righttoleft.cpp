/*
 * Checks two steps on right-to-left text: turning presentation forms back into base letters, and
 * dropping the unnamed glyphs that only stretch an Arabic word. Each test is a pair: the _data
 * function fills a table, and Qt Test runs the matching function once per row, which fetches its
 * columns by name and compares the result of one call.
 */
#include "helpers/helper_RightToLeft.h"

#include <QtTest>

class TestRightToLeft : public QObject
{
    Q_OBJECT

private slots:
    void baseLetters_data();
    void baseLetters();
    void stretches_data();
    void stretches();
};

void TestRightToLeft::baseLetters_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("letters");

    // Initial, medial and final forms of "مرحبا".
    QTest::newRow("Arabic forms") << QStringLiteral("\uFEE3\uFEAE\uFEA3\uFE92\uFE8E") << QStringLiteral("مرحبا");
    // One ligature glyph stands for two letters, so the result can be longer than the input: one
    // character goes in, two come out.
    QTest::newRow("lam-alef ligature") << QStringLiteral("\uFEFB") << QStringLiteral("\u0644\u0627");
    // Persian letters, which Arabic unshaping leaves as they are.
    QTest::newRow("Persian forms") << QStringLiteral("\uFB8A\uFB58") << QStringLiteral("\u0698\u067E");
    // The compatibility decomposition of U+FE70 is a space and the mark, but only the mark may
    // come out, or a gap would follow the alef.
    QTest::newRow("spacing vowel mark") << QStringLiteral("\uFE8D\uFE70") << QStringLiteral("\u0627\u064B");
    QTest::newRow("Hebrew with its points")
        << QStringLiteral("\uFB2A\uFB4B") << QStringLiteral("\u05E9\u05C1\u05D5\u05B9");
    QTest::newRow("Hebrew wide letter") << QStringLiteral("\uFB21") << QStringLiteral("\u05D0");
    // Everything else is the file's own, compatibility characters included.
    QTest::newRow("other text") << QStringLiteral("ﬁ ½ ① שלום abc") << QStringLiteral("ﬁ ½ ① שלום abc");
}

void TestRightToLeft::baseLetters()
{
    QFETCH(QString, shown);
    QFETCH(QString, letters);
    QCOMPARE(RightToLeft::withBaseLetters(shown), letters);
}

void TestRightToLeft::stretches_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kept");

    // Takes the place of %1 in the rows below. One arg call replaces both places in the first row,
    // giving two unnamed glyphs in a row that must both go.
    const QChar unnamed = QChar::ReplacementCharacter;
    QTest::newRow("inside a word") << QStringLiteral("ب%1%1ود").arg(unnamed) << QStringLiteral("بود");
    QTest::newRow("several words") << QStringLiteral("ق%1رآن و پ%1یروزی").arg(unnamed)
                                   << QStringLiteral("قرآن و پیروزی");
    // Unknown glyphs elsewhere are the file's own, and show that it lacks
    // a map.
    QTest::newRow("at a word's end") << QStringLiteral("بود%1 كلمة").arg(unnamed)
                                     << QStringLiteral("بود%1 كلمة").arg(unnamed);
    QTest::newRow("in Hebrew") << QStringLiteral("של%1ום").arg(unnamed) << QStringLiteral("של%1ום").arg(unnamed);
    QTest::newRow("in Latin") << QStringLiteral("ab%1cd").arg(unnamed) << QStringLiteral("ab%1cd").arg(unnamed);
}

void TestRightToLeft::stretches()
{
    QFETCH(QString, line);
    QFETCH(QString, kept);
    QCOMPARE(RightToLeft::withoutStretches(line), kept);
}

QTEST_GUILESS_MAIN(TestRightToLeft)
#include "tst_righttoleft.moc"
