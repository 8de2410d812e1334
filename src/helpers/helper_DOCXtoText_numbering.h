#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <limits>
#include <vector>

class XmlPart;

// The labels of numbered and bulleted paragraphs ("1.", "2.1.", "a)", "•"),
// computed from the package's numbering and styles parts in document order.
// Holds the list counters of one conversion; not shared between threads.
class ListNumbering
{
public:
    static constexpr int kLevels = 9;
    // Longer labels are cut: a hostile start value or level text could
    // otherwise make one label of billions of characters.
    static constexpr int kMaxLabel = 64;

    // Either part may be absent; read styles before numbering. Throw
    // ConversionError when a part is malformed.
    void readStyles(XmlPart& part);
    void readNumbering(XmlPart& part);

    // The label of the next paragraph ("1.", "a)", "•"), its list level
    // (from 0; -1 outside lists, the label then empty) and whether its level
    // is bulleted rather than numbered. `numId` and `level` are the
    // paragraph's own (-1 when not given). Advances the list's counters as
    // Word does: they belong to the abstract numbering and are shared by
    // every list instance that uses it.
    struct Label
    {
        QString text;
        int level = -1;
        bool bullet = false;
    };
    Label nextLabel(const QString& styleId, int numId, int level);

    // The next paragraph's prefix: its label as linePrefix writes it; empty
    // outside lists.
    QString nextPrefix(const QString& styleId, int numId, int level);

    // The heading level (1 to 9) of a paragraph of style `styleId` whose own
    // outline level (0 to 9, -1 when not given) is `outline`: the outline
    // level, the paragraph's or its style's, else a style named "heading N"
    // or "Title"; 0 for body text.
    int headingLevel(const QString& styleId, int outline) const;

    // A paragraph's prefix for `label` at list level `level` (from 0):
    // indentation by level, the label cut at kMaxLabel and a space, as
    // LibreOffice's text export writes it; empty for a blank label. Other
    // readers' lists look the same.
    static QString linePrefix(int level, QString label);

    static constexpr int kNoStart = std::numeric_limits<int>::min();

    // One level of a list: its number format, label pattern ("%1.%2."), start.
    struct Level
    {
        int start = 0;
        int restartAfter = -1; // 1-based level whose use restarts this one; -1: the one above
        int zeroPadding = 0;   // digits of a custom "001, 002, ..." format
        bool legal = false;
        QString format = QStringLiteral("decimal");
        QString text;
        QString font;
        QString styleId;
    };
    // What a w:lvlOverride changes for one list instance.
    struct Override
    {
        int level = -1;
        int start = kNoStart;
        bool hasLevel = false;
        Level definition;
    };
    // Lists described by other means than a numbering part (the binary Word
    // format's list tables): abstract numbering `id` with its `levels` (level
    // index, definition), and list instance `numId` of it with `overrides`.
    // Later definitions of an id win, as in a numbering part.
    void defineAbstract(int id, const std::vector<std::pair<int, Level>>& levels);
    void defineInstance(int numId, int abstractId, const std::vector<Override>& overrides);

    // The name of a binary list number format code (0 decimal, 1 upper and 2
    // lower Roman, 3 upper and 4 lower letter, 5 ordinal, 22 leading zero,
    // 23 bullet, 255 none) as numbering parts name it; others give decimal.
    static QString formatName(int code);

    // `value` in a numbering format ("decimal", "lowerRoman", ...; unknown
    // formats give decimal), at most kMaxLabel characters.
    static QString formatNumber(int value, const QString& format);

private:
    // A w:abstractNum; its levels are m_levels[firstLevel, firstLevel + levels).
    // Like list instances, kept small and in one array.
    struct Abstract
    {
        int id;
        int firstLevel;
        int levels;
        QString numStyleLink;
    };
    struct DefinedLevel
    {
        int index;
        Level definition;
    };
    // One w:num, kept small: documents may hold very many of them, and only
    // those the paragraphs use get counters.
    struct Instance
    {
        int id; // w:numId
        int abstractId;
        int firstOverride; // its overrides are m_overrides[firstOverride, firstOverride + overrides)
        int overrides;
    };
    struct Style
    {
        QString basedOn;
        int numId = -1;
        int level = -1;
        int outline = -1;     // w:outlineLvl
        int namedHeading = 0; // 1 to 9 for "heading N", 1 for "Title"
    };
    using Counters = std::array<int, kLevels>;

    const Abstract* abstractOf(int id) const;
    const Instance* instanceOf(int numId) const;
    int abstractIdOf(const Instance& instance) const;
    const Override* overrideOf(const Instance& instance, int level) const;
    const Level& levelOf(const Instance& instance, const Abstract& abstract, int level) const;
    int startOf(const Instance& instance, const Abstract& abstract, int level) const;
    static QString bulletText(const Level& level, int index);

    QHash<QString, Style> m_styles;
    QString m_defaultParagraphStyle;
    std::vector<Abstract> m_abstracts; // sorted by id once read
    std::vector<DefinedLevel> m_levels;
    QHash<QString, int> m_styleLinks;  // numbering style -> the abstract numbering it defines
    std::vector<Instance> m_instances; // sorted by numId once read
    std::vector<Override> m_overrides;
    QHash<int, Counters> m_counters; // by abstract numbering, once used
    QSet<int> m_usedInstances;
};

// The Unicode text of character `code` in `font`. Word writes the glyphs of
// symbol fonts in the private-use range U+F020..U+F0FF (the font's own code
// plus F000): Symbol's map to Unicode through its standard table, a few common
// Wingdings glyphs to look-alikes, other fonts' drop the offset. Unknown
// symbol-font glyphs give an empty string; other codes are taken as they are.
QString symbolFontText(const QString& font, uint code);
