#pragma once

#include <QHash>
#include <QString>
#include <QVector>

#include <array>

class XmlPart;

// The labels of numbered and bulleted paragraphs ("1.", "2.1.", "a)", "•"),
// computed from the package's numbering and styles parts in document order.
// Holds the list counters of one conversion; not shared between threads.
class ListNumbering
{
public:
    static constexpr int kLevels = 9;

    // Either part may be absent; read styles before numbering. Throw
    // ConversionError when a part is malformed.
    void readStyles(XmlPart& part);
    void readNumbering(XmlPart& part);

    // The prefix of the next paragraph: indentation by list level, the label
    // and a space, as LibreOffice's text export writes it; empty outside lists.
    // `numId` and `level` are the paragraph's own (-1 when not given). Advances
    // the list's counters.
    QString nextPrefix(const QString& styleId, int numId, int level);

    // `value` in a numbering format ("decimal", "lowerRoman", ...; unknown
    // formats give decimal).
    static QString formatNumber(int value, const QString& format);

private:
    struct Level
    {
        int start = 0;
        int restartAfter = -1; // 1-based level whose use restarts this one; -1: the one above
        bool legal = false;
        QString format = QStringLiteral("decimal");
        QString text;
        QString font;
        QString styleId;
    };
    struct Abstract
    {
        std::array<Level, kLevels> levels;
        QString numStyleLink;
    };
    struct Instance
    {
        int abstractId = -1;
        std::array<int, kLevels> startOverride;
        std::array<bool, kLevels> hasLevelOverride{};
        std::array<Level, kLevels> levelOverride;
        std::array<int, kLevels> counters;
    };
    struct Style
    {
        QString basedOn;
        int numId = -1;
        int level = -1;
    };

    const Abstract* abstractOf(const Instance& instance) const;
    const Level& levelOf(const Instance& instance, const Abstract& abstract, int level) const;
    static QString bulletText(const Level& level, int index);

    QHash<QString, Style> m_styles;
    QString m_defaultParagraphStyle;
    QHash<int, Abstract> m_abstracts;
    QHash<int, Instance> m_instances;
};

// The Unicode text of character `code` in `font`. Word writes the glyphs of
// symbol fonts in the private-use range U+F020..U+F0FF (the font's own code
// plus F000): Symbol's map to Unicode through its standard table, a few common
// Wingdings glyphs to look-alikes, other fonts' drop the offset. Unknown
// symbol-font glyphs give an empty string; other codes are taken as they are.
QString symbolFontText(const QString& font, uint code);
