/*
 * Works out list labels and heading levels of paragraphs from style and numbering definitions. The
 * definitions come from XML parts or are added one by one, and end up in lists sorted by id that
 * are searched by halving. For a paragraph, nextLabel() follows its style to a list instance and
 * from there to the abstract list, advances that list's counters and fills in the label pattern;
 * nextPrefix() makes an indented line start of it. Counters belong to the abstract list and are
 * shared by its instances, so paragraphs have to be passed once each, in document order, after the
 * definitions they use.
 */
#include "helper_DOCXtoText_numbering.h"

#include "helper_DOCXtoText_package.h"

#include <algorithm>
#include <limits>

namespace {

// The Symbol font's codes 0x20..0x7E and 0xA0..0xFF in Unicode (0: no glyph).
constexpr char16_t kSymbolLow[] = u" !∀#∃%&∋()∗+,−./0123456789:;<=>?≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_‾"
                                  u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ{|}∼";
constexpr char16_t kSymbolHigh[] = u"€ϒ′≤⁄∞ƒ♣♦♥♠↔←↑→↓°±″≥×∝∂•÷≠≡≈…⏐⎯↵ℵℑℜ℘⊗⊕∅∩∪⊃⊇⊄⊂⊆∈∉∠∇®©™∏√⋅¬∧∨⇔⇐⇑⇒⇓"
                                   u"◊〈®©™∑⎛⎜⎝⎡⎢⎣⎧⎨⎩⎪\0〉∫⌠⎮⌡⎞⎟⎠⎤⎥⎦⎫⎬⎭\0";
// One entry per code and the literal's closing zero: 0x20 to 0x7E are 95 codes, 0xA0 to 0xFF are
// 96. A character lost from or added to a table would shift all those after it, so the sizes are
// checked at compile time.
static_assert(sizeof(kSymbolLow) / sizeof(char16_t) == 95 + 1, "Symbol table 0x20..0x7E");
static_assert(sizeof(kSymbolHigh) / sizeof(char16_t) == 96 + 1, "Symbol table 0xA0..0xFF");

// A missing attribute arrives as an empty value, fails to convert and gives the fallback too.
int toInt(QStringView value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

// Takes the largest value that fits, again and again, so the table has to run downwards with pairs
// such as "cm" among the digits: 1994 is m, cm, xc, iv. Zero and negative values give empty text.
QString roman(int value, bool upper)
{
    static const struct
    {
        int value;
        const char* text;
    } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                   {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString text;
    for (const auto& digit : kDigits) {
        for (; value >= digit.value; value -= digit.value)
            text += QLatin1String(digit.text);
    }
    return upper ? text.toUpper() : text;
}

// Moves `part` to the next start or end of a Word element, reading the
// chosen branch of mc:AlternateContent and passing over the others and the
// elements of other vocabularies. False at the end of the part.
bool nextWordElement(XmlPart& part, AlternateContent& alternatives)
{
    // Counts the open elements of a skipped branch. Neither their starts nor their ends are shown
    // to `alternatives`, so what it sees stays in pairs.
    int skipDepth = 0;
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            if (skipDepth > 0 || alternatives.start(part) == AlternateContent::Role::Skipped) {
                ++skipDepth;
                continue;
            }
        } else if (xml.isEndElement()) {
            if (skipDepth > 0) {
                --skipDepth;
                continue;
            }
            if (alternatives.end(xml))
                continue;
        } else {
            continue;
        }
        // A foreign element is passed over by itself, not with its content: Word elements inside
        // it are still returned.
        if (isWordNamespace(xml.namespaceUri()))
            return true;
    }
    return false;
}

// The width of a custom format such as "001, 002, 003, ..." (Word's only
// custom formats are zero-padded numbers); 0 for any other.
int zeroPadding(QStringView format)
{
    // Only the first entry counts: "001, 002, 003" gives "001" and so 3. "1, 2, 3" gives 0, and
    // the label then follows the format's name.
    const QStringView first = format.left(format.indexOf(QLatin1Char(','))).trimmed();
    if (first.size() < 2 || first.size() > 9 || !first.endsWith(QLatin1Char('1')))
        return 0;
    for (int i = 0; i + 1 < first.size(); ++i) {
        if (first.at(i) != QLatin1Char('0'))
            return 0;
    }
    return first.size();
}

// The sort has to be stable: records with the same id stay in the order they were defined, and
// lastWithId() relies on that to find the latest.
template <typename Record>
void sortById(std::vector<Record>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
}

// The last of `records` (sorted by id) with this id; null when there is none.
template <typename Record>
const Record* lastWithId(const std::vector<Record>& records, int id)
{
    // The search ends just past the wanted id, so the candidate is the record before. With ids 1,
    // 3, 3, 5, both 3 and 4 end at the 5; the record before it is the second 3, a match for 3 and
    // null for 4.
    const auto after = std::upper_bound(records.cbegin(), records.cend(), id,
                                        [](int wanted, const Record& record) { return wanted < record.id; });
    return after == records.cbegin() || (after - 1)->id != id ? nullptr : &*(after - 1);
}

// Adds `record` after those with its id or a lower one, keeping `records`
// sorted and the last definition of an id last.
template <typename Record>
void insertById(std::vector<Record>& records, Record record)
{
    const auto after = std::upper_bound(records.begin(), records.end(), record.id,
                                        [](int wanted, const Record& other) { return wanted < other.id; });
    records.insert(after, std::move(record));
}

} // namespace

QString symbolFontText(const QString& font, uint code)
{
    // Outside the range that symbol fonts use, the code is plain Unicode whatever the font. Zero,
    // surrogates and values past 0x10FFFF are no characters and give empty text.
    if (code < 0xF020 || code > 0xF0FF) {
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
            return QString();
        return QString::fromUcs4(&code, 1);
    }
    // The low byte is the glyph's code in the font: in Symbol, 0xF061 becomes 0x61, entry 65 of
    // the low table, which is α.
    const uint byte = code - 0xF000;
    if (font.contains(QLatin1String("symbol"), Qt::CaseInsensitive)) {
        // Codes 0x7F to 0x9F are in neither table and stay 0, which gives empty text like the gaps
        // within the tables.
        char16_t mapped = 0;
        if (byte >= 0x20 && byte <= 0x7E)
            mapped = kSymbolLow[byte - 0x20];
        else if (byte >= 0xA0)
            mapped = kSymbolHigh[byte - 0xA0];
        return mapped ? QString(QChar(mapped)) : QString();
    }
    // Only common bullets and marks are known here. Empty text for the others lets bulletText()
    // choose a bullet instead.
    if (font.contains(QLatin1String("wingdings"), Qt::CaseInsensitive)
        || font.contains(QLatin1String("webdings"), Qt::CaseInsensitive)) {
        switch (byte) {
        case 0x6C:
            return QStringLiteral("●");
        case 0x6E:
            return QStringLiteral("■");
        case 0x71:
            return QStringLiteral("❑");
        case 0x76:
            return QStringLiteral("❖");
        case 0xA7:
            return QStringLiteral("▪");
        case 0xA8:
            return QStringLiteral("◻");
        case 0xD8:
            return QStringLiteral("➢");
        case 0xFB:
            return QStringLiteral("✗");
        case 0xFC:
            return QStringLiteral("✓");
        default:
            return QString();
        }
    }
    // In any other font the byte is read as the character with that code, so 0xF041 gives "A".
    return QString(QChar(ushort(byte)));
}

// One pass over the styles that keeps the open style and the open property elements as state.
// Number, level and outline are left at -1 when their value is no number, which the lookups take
// as not set and go on to the style this one is based on.
void ListNumbering::readStyles(XmlPart& part)
{
    Style* style = nullptr;
    QString styleId;
    // Outline level and numbering count only inside paragraph properties; these flags tell where
    // the reader is.
    bool inParagraphProperties = false;
    bool inNumbering = false;
    AlternateContent alternatives;
    while (nextWordElement(part, alternatives)) {
        QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView value = wordAttribute(attributes, QLatin1String("val"));
            if (name == QLatin1String("style")) {
                styleId = wordAttribute(attributes, QLatin1String("styleId")).toString();
                // The pointer is used only until the next style begins, so adding entries to the
                // map cannot leave it dangling.
                style = &m_styles[styleId];
                const QStringView type = wordAttribute(attributes, QLatin1String("type"));
                // A style without this attribute must not become the default, hence the test for
                // an empty value before isOn().
                const QStringView isDefault = wordAttribute(attributes, QLatin1String("default"));
                if (type == QLatin1String("paragraph") && !isDefault.isEmpty() && isOn(isDefault))
                    m_defaultParagraphStyle = styleId;
            } else if (!style)
                continue;
            else if (name == QLatin1String("basedOn"))
                style->basedOn = value.toString();
            else if (name == QLatin1String("name")) {
                const QString styleName = value.toString().toLower();
                // "Heading 2" gives 2. "heading 1 char" does not convert and "heading 12" is out
                // of range, so both end as 0, no heading.
                const int number = styleName.startsWith(QLatin1String("heading ")) ? styleName.mid(8).toInt() : 0;
                style->namedHeading = styleName == QLatin1String("title") ? 1 : number >= 1 && number <= 9 ? number : 0;
            } else if (inParagraphProperties && name == QLatin1String("outlineLvl"))
                style->outline = toInt(value, -1);
            else if (name == QLatin1String("pPr"))
                inParagraphProperties = true;
            else if (name == QLatin1String("numPr"))
                inNumbering = inParagraphProperties;
            else if (inNumbering && name == QLatin1String("numId"))
                style->numId = toInt(value, -1);
            else if (inNumbering && name == QLatin1String("ilvl"))
                style->level = toInt(value, -1);
        } else {
            const QStringView name = xml.name();
            if (name == QLatin1String("style"))
                style = nullptr;
            else if (name == QLatin1String("pPr"))
                inParagraphProperties = false;
            else if (name == QLatin1String("numPr"))
                inNumbering = false;
        }
    }
}

// Levels and overrides of all lists lie in two shared vectors, and each list holds the index of
// its first entry and a count. This works because a list's entries are appended one after another
// while it is the open one. The pointers held here lead into those vectors and are set anew
// whenever an entry is added to the vector they point into.
void ListNumbering::readNumbering(XmlPart& part)
{
    Abstract* abstract = nullptr;
    int abstractId = -1;
    bool inInstance = false;
    Level* level = nullptr;
    Override* change = nullptr;
    AlternateContent alternatives;
    while (nextWordElement(part, alternatives)) {
        QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView value = wordAttribute(attributes, QLatin1String("val"));
            if (name == QLatin1String("abstractNum")) {
                abstractId = toInt(wordAttribute(attributes, QLatin1String("abstractNumId")), -1);
                // The levels of this list will start at the present end of m_levels; the count
                // grows as they are read.
                m_abstracts.push_back({abstractId, int(m_levels.size()), 0, QString()});
                abstract = &m_abstracts.back();
                inInstance = false;
            } else if (name == QLatin1String("num")) {
                // Until its abstractNumId is read the instance has -1 for its list; its overrides
                // start at the present end of m_overrides.
                m_instances.push_back(
                    {toInt(wordAttribute(attributes, QLatin1String("numId")), -1), -1, int(m_overrides.size()), 0});
                inInstance = true;
                abstract = nullptr;
            } else if (name == QLatin1String("lvl")) {
                const int index = toInt(wordAttribute(attributes, QLatin1String("ilvl")), -1);
                level = nullptr;
                // A level inside an override is stored whole with the override, under the
                // override's own level number. hasLevel makes levelOf() use it instead of the
                // abstract list's.
                if (change) {
                    change->hasLevel = true;
                    level = &change->definition;
                } else if (abstract && index >= 0 && index < kLevels) {
                    // A level defined again replaces the first definition: at most nine per list.
                    DefinedLevel* defined = nullptr;
                    for (int i = 0; i < abstract->levels && !defined; ++i) {
                        DefinedLevel& earlier = m_levels[size_t(abstract->firstLevel + i)];
                        defined = earlier.index == index ? &earlier : nullptr;
                    }
                    if (!defined) {
                        m_levels.push_back({index, Level()});
                        ++abstract->levels;
                        // Taken after the push, which may have moved the vector's content.
                        defined = &m_levels.back();
                    }
                    level = &defined->definition;
                }
                // Reset before its settings are read, so nothing of an earlier definition shows
                // through.
                if (level)
                    *level = Level();
            } else if (inInstance && name == QLatin1String("abstractNumId"))
                m_instances.back().abstractId = toInt(value, -1);
            else if (inInstance && name == QLatin1String("lvlOverride")) {
                const int index = toInt(wordAttribute(attributes, QLatin1String("ilvl")), -1);
                change = nullptr;
                Instance& instance = m_instances.back();
                // An override for a level already overridden in this instance is reused and
                // cleared, so there is at most one per level.
                for (int i = 0; i < instance.overrides && !change; ++i) {
                    Override& earlier = m_overrides[size_t(instance.firstOverride + i)];
                    change = earlier.level == index ? &earlier : nullptr;
                }
                if (change)
                    *change = Override();
                else if (index >= 0 && index < kLevels) {
                    m_overrides.emplace_back();
                    change = &m_overrides.back();
                    ++instance.overrides;
                }
                if (change)
                    change->level = index;
            } else if (change && name == QLatin1String("startOverride"))
                change->start = toInt(value, 0);
            else if (abstract && !level && name == QLatin1String("numStyleLink"))
                abstract->numStyleLink = value.toString();
            else if (abstract && !level && name == QLatin1String("styleLink"))
                m_styleLinks.insert(value.toString(), abstractId);
            else if (!level)
                continue;
            else if (name == QLatin1String("start"))
                level->start = toInt(value, 0);
            else if (name == QLatin1String("numFmt")) {
                level->format = value.toString();
                // Padding comes from a separate attribute of the same element; 0 leaves the number
                // to formatNumber().
                level->zeroPadding = zeroPadding(wordAttribute(attributes, QLatin1String("format")));
            } else if (name == QLatin1String("lvlText"))
                level->text = value.toString();
            else if (name == QLatin1String("lvlRestart"))
                level->restartAfter = toInt(value, -1);
            else if (name == QLatin1String("isLgl"))
                level->legal = isOn(value);
            else if (name == QLatin1String("pStyle"))
                level->styleId = value.toString();
            else if (name == QLatin1String("rFonts")) {
                // bulletText() needs the font to tell which sign a symbol code stands for.
                level->font = wordAttribute(attributes, QLatin1String("ascii")).toString();
                if (level->font.isEmpty())
                    level->font = wordAttribute(attributes, QLatin1String("hAnsi")).toString();
            }
        } else {
            const QStringView name = xml.name();
            if (name == QLatin1String("lvl"))
                level = nullptr;
            else if (name == QLatin1String("lvlOverride"))
                change = nullptr;
            else if (name == QLatin1String("abstractNum"))
                abstract = nullptr;
            else if (name == QLatin1String("num"))
                inInstance = false;
        }
    }
    // The last definition of a list wins, as before any was used.
    sortById(m_abstracts);
    // Sorting moves only the list records. They refer to levels and overrides by index, and those
    // vectors keep their order.
    sortById(m_instances);
}

// Adds a list outside the XML reading. It goes straight to its sorted place, so it can be looked
// up at once, and it wins over an earlier list with the same id. Levels out of range are left out
// and not counted.
void ListNumbering::defineAbstract(int id, const std::vector<std::pair<int, Level>>& levels)
{
    Abstract abstract{id, int(m_levels.size()), 0, QString()};
    for (const auto& [index, definition] : levels) {
        if (index < 0 || index >= kLevels)
            continue;
        m_levels.push_back({index, definition});
        ++abstract.levels;
    }
    insertById(m_abstracts, std::move(abstract));
}

// Like defineAbstract(), for an instance: overrides of levels out of range are dropped, the rest
// are stored side by side, as overrideOf() expects.
void ListNumbering::defineInstance(int numId, int abstractId, const std::vector<Override>& overrides)
{
    Instance instance{numId, abstractId, int(m_overrides.size()), 0};
    for (const Override& change : overrides) {
        if (change.level < 0 || change.level >= kLevels)
            continue;
        m_overrides.push_back(change);
        ++instance.overrides;
    }
    insertById(m_instances, instance);
}

// Turns a numeric code into the format name that formatNumber() and nextLabel() compare with, so
// both kinds of source share one path. Codes not listed count as decimal.
QString ListNumbering::formatName(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("upperRoman");
    case 2:
        return QStringLiteral("lowerRoman");
    case 3:
        return QStringLiteral("upperLetter");
    case 4:
        return QStringLiteral("lowerLetter");
    case 5:
        return QStringLiteral("ordinal");
    case 22:
        return QStringLiteral("decimalZero");
    case 23:
        return QStringLiteral("bullet");
    case 255:
        return QStringLiteral("none");
    default:
        return QStringLiteral("decimal");
    }
}

// The pointer leads into the vector and holds only until another list is added.
const ListNumbering::Abstract* ListNumbering::abstractOf(int id) const
{
    return lastWithId(m_abstracts, id);
}

const ListNumbering::Instance* ListNumbering::instanceOf(int numId) const
{
    return lastWithId(m_instances, numId);
}

// The result is also the key of the counters, so lists reached through a style and directly count
// together. If list 5 links to style S and list 2 declares itself the definition of S, an instance
// of 5 gives 2.
int ListNumbering::abstractIdOf(const Instance& instance) const
{
    int id = instance.abstractId;
    // A list defined by a numbering style takes that style's list: the one
    // whose abstract numbering names the style, else the style's own list
    // (bounded: links may form a loop).
    for (int hops = 0; hops < 4; ++hops) {
        const Abstract* found = abstractOf(id);
        if (!found || found->numStyleLink.isEmpty())
            break;
        const auto defining = m_styleLinks.constFind(found->numStyleLink);
        // A list that names itself as the definition brings nothing new, so the style's own
        // numbering is tried instead.
        if (defining != m_styleLinks.constEnd() && *defining != id) {
            id = *defining;
            continue;
        }
        const auto style = m_styles.constFind(found->numStyleLink);
        const Instance* linked = style == m_styles.constEnd() ? nullptr : instanceOf(style->numId);
        if (!linked)
            break;
        id = linked->abstractId;
    }
    return id;
}

const ListNumbering::Override* ListNumbering::overrideOf(const Instance& instance, int level) const
{
    for (int i = 0; i < instance.overrides; ++i) {
        const Override& candidate = m_overrides[size_t(instance.firstOverride + i)];
        if (candidate.level == level)
            return &candidate;
    }
    return nullptr;
}

// Looks in the instance's override first, then in the abstract list, and otherwise gives a default
// level, so callers always get something to read.
const ListNumbering::Level& ListNumbering::levelOf(const Instance& instance, const Abstract& abstract, int level) const
{
    const Override* change = overrideOf(instance, level);
    if (change && change->hasLevel)
        return change->definition;
    for (int i = 0; i < abstract.levels; ++i) {
        const DefinedLevel& defined = m_levels[size_t(abstract.firstLevel + i)];
        if (defined.index == level)
            return defined.definition;
    }
    static const Level kUndefined;
    return kUndefined;
}

// A start override beats the start of the level in force, even when the same override also
// redefines that level.
int ListNumbering::startOf(const Instance& instance, const Abstract& abstract, int level) const
{
    const Override* change = overrideOf(instance, level);
    return change && change->start != kNoStart ? change->start : levelOf(instance, abstract, level).start;
}

// Values a format cannot show, such as 0 as a letter or 4000 as a Roman numeral, fall through to
// plain digits at the end, as do unknown formats.
QString ListNumbering::formatNumber(int value, const QString& format)
{
    if (format == QLatin1String("none"))
        return QString();
    if (value > 0 && (format == QLatin1String("lowerLetter") || format == QLatin1String("upperLetter"))) {
        // a..z, then aa..zz, then aaa..: the letter repeats.
        const QChar letter(ushort((format.at(0) == QLatin1Char('l') ? 'a' : 'A') + (value - 1) % 26));
        return QString(qMin((value - 1) / 26 + 1, kMaxLabel), letter);
    }
    if (value > 0 && value < 4000 && format == QLatin1String("lowerRoman"))
        return roman(value, false);
    if (value > 0 && value < 4000 && format == QLatin1String("upperRoman"))
        return roman(value, true);
    if (format == QLatin1String("decimalZero") && value >= 0 && value < 10)
        return QLatin1Char('0') + QString::number(value);
    if (format == QLatin1String("decimalEnclosedParen"))
        return QLatin1Char('(') + QString::number(value) + QLatin1Char(')');
    if (format == QLatin1String("ordinal")) {
        static const char* const kSuffixes[] = {"th", "st", "nd", "rd"};
        // 21 gives "21st", but 11, 12 and 13 take "th" in every hundred, so 112 gives "112th".
        const int last = value % 10;
        const bool teen = value % 100 >= 11 && value % 100 <= 13;
        const char* suffix = !teen && last >= 1 && last <= 3 ? kSuffixes[last] : kSuffixes[0];
        return QString::number(value) + QLatin1String(suffix);
    }
    return QString::number(value);
}

QString ListNumbering::bulletText(const Level& level, int index)
{
    // A blank bullet or a symbol-font glyph without a Unicode look-alike gets
    // the customary bullet of its level, as LibreOffice shows them.
    static const QString kLevelBullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
    // The three signs repeat down the levels, so the fourth level has the first sign again. The
    // index must not be negative; nextLabel() bounds it.
    const QString& fallback = kLevelBullets[index % 3];
    const QString text = level.text.trimmed();
    if (text.isEmpty())
        return fallback;
    // Word's second-level bullet is a Courier "o"; it reads as a hollow bullet.
    if (text == QLatin1String("o"))
        return QStringLiteral("◦");
    // The first character alone decides: ordinary text is kept whole, a symbol code is replaced by
    // one sign.
    const uint code = text.at(0).unicode();
    if (code < 0xF000 || code > 0xF0FF)
        return text;
    // Other symbol fonts' glyphs (dingbats) would read as the letter or digit
    // of their code: the level's bullet stands in.
    const QString mapped = symbolFontText(level.font, code);
    // In Symbol 0xF0B7 maps to "•" and is kept. Codes 0xF000 to 0xF01F come back unchanged from
    // symbolFontText() and are caught by the second test.
    return mapped.isEmpty() || mapped.at(0).unicode() >= 0xF000 || mapped.at(0).isLetterOrNumber() ? fallback : mapped;
}

// This advances the counters just as nextLabel() does, so a paragraph must go through only one of
// the two.
QString ListNumbering::nextPrefix(const QString& styleId, int numId, int level)
{
    const Label label = nextLabel(styleId, numId, level);
    return label.level < 0 ? QString() : linePrefix(label.level, label.text);
}

// Gives 1 to 9, or 0 for text that is no heading. A negative `outline` means the paragraph sets
// none itself; one that it does set is used without a look at the styles.
int ListNumbering::headingLevel(const QString& styleId, int outline) const
{
    QString styleName = styleId.isEmpty() ? m_defaultParagraphStyle : styleId;
    int named = 0;
    // The nearest outline level wins, then the nearest heading name
    // (bounded: basedOn chains may loop).
    for (int hops = 0; outline < 0 && !styleName.isEmpty() && hops < 32; ++hops) {
        const auto style = m_styles.constFind(styleName);
        if (style == m_styles.constEnd())
            break;
        outline = style->outline;
        // The nearest name is remembered while the climb goes on, since an outline level further
        // up still comes first.
        if (named == 0)
            named = style->namedHeading;
        styleName = style->basedOn;
    }
    // Outline levels count from 0, so 1 is heading level 2.
    if (outline >= 0 && outline <= 8)
        return outline + 1;
    // Level 9 stands for body text and overrules even a style named as a heading.
    return outline == 9 ? 0 : named;
}

// Gives the label of the next paragraph and counts it. A negative `numId` or `level` means the
// paragraph does not set it. An empty label comes back when the paragraph is in no list, the list
// is not defined, or the label would be blank.
ListNumbering::Label ListNumbering::nextLabel(const QString& styleId, int numId, int level)
{
    const QString paragraphStyle = styleId.isEmpty() ? m_defaultParagraphStyle : styleId;
    QString styleName = paragraphStyle;
    // Numbering set on a style applies to its paragraphs and to styles based
    // on it (bounded: basedOn chains may loop).
    for (int hops = 0; (numId < 0 || level < 0) && !styleName.isEmpty() && hops < 32; ++hops) {
        const auto style = m_styles.constFind(styleName);
        if (style == m_styles.constEnd())
            break;
        // Number and level are inherited separately and may come from different styles in the
        // chain.
        if (numId < 0)
            numId = style->numId;
        if (level < 0)
            level = style->level;
        styleName = style->basedOn;
    }
    // Zero turns numbering off. As it is not negative it also ends the climb above, so a style can
    // switch off the list of the style it is based on.
    if (numId <= 0)
        return Label();
    const Instance* instance = instanceOf(numId);
    if (!instance)
        return Label();
    // Resolved before counting, because the counters are kept under the final list.
    const int abstractId = abstractIdOf(*instance);
    const Abstract* found = abstractOf(abstractId);
    if (!found)
        return Label();
    const Abstract& abstract = *found;
    // With no level given, the level tied to the paragraph's style is used, the last one if
    // several are, and the first level if none is.
    if (level < 0) {
        level = 0;
        for (int index = 0; index < kLevels; ++index) {
            if (!paragraphStyle.isEmpty() && levelOf(*instance, abstract, index).styleId == paragraphStyle)
                level = index;
        }
    }
    level = qBound(0, level, kLevels - 1);

    auto counters = m_counters.find(abstractId);
    if (counters == m_counters.end()) {
        counters = m_counters.insert(abstractId, Counters());
        // kNoStart marks a level that has not begun, so its next item takes the start value
        // instead of counting on.
        counters->fill(kNoStart);
    }
    // An instance that overrides a start restarts those levels where it is
    // first used; later it counts on with the other instances.
    if (instance->overrides > 0 && !m_usedInstances.contains(numId)) {
        m_usedInstances.insert(numId);
        for (int index = 0; index < kLevels; ++index) {
            const Override* change = overrideOf(*instance, index);
            // An override that only redefines the level leaves the count running.
            if (change && change->start != kNoStart)
                (*counters)[index] = kNoStart;
        }
    }
    // A level numbered before the levels above it have begun counts them as
    // begun: their next item is their second.
    for (int index = 0; index <= level; ++index) {
        // If a list starting at 1 begins on its second level, both counters become 1 and the label
        // may read "1.1"; the next first-level item is then 2. Levels above that have begun stay
        // as they are, and a counter at the largest int stays there instead of overflowing.
        int& counter = (*counters)[index];
        if (counter == kNoStart)
            counter = startOf(*instance, abstract, index);
        else if (index == level && counter < std::numeric_limits<int>::max())
            ++counter;
    }
    for (int deeper = level + 1; deeper < kLevels; ++deeper) {
        // Unset, a level restarts after any item above it. With the value 1, the third level
        // restarts after a first-level item (0 < 1) but counts on after a second-level one (1 < 1
        // fails). With 0 it never restarts here.
        const int restartAfter = levelOf(*instance, abstract, deeper).restartAfter;
        if (level < (restartAfter < 0 ? deeper : restartAfter))
            (*counters)[deeper] = kNoStart;
    }

    const Level& current = levelOf(*instance, abstract, level);
    QString label;
    if (current.format == QLatin1String("bullet"))
        label = bulletText(current, level);
    else {
        // "%1" to "%9" stand for the numbers of levels one to nine: with counters 3 and 2,
        // "%1.%2)" gives "3.2)". A "%" before anything else is copied as it is.
        const QString& pattern = current.text;
        for (int i = 0; i < pattern.size() && label.size() < kMaxLabel; ++i) {
            const QChar c = pattern.at(i);
            const int digit = i + 1 < pattern.size() ? pattern.at(i + 1).digitValue() : -1;
            if (c != QLatin1Char('%') || digit < 1 || digit > kLevels) {
                label += c;
                continue;
            }
            // Passes over the digit, which the loop would otherwise copy into the label.
            ++i;
            const int index = digit - 1;
            const Level& shown = levelOf(*instance, abstract, index);
            // A bullet level gives no number to the labels below it.
            if (shown.format == QLatin1String("bullet"))
                continue;
            // Levels down to the current one have begun by now, so the start value is needed only
            // when a pattern names a deeper level.
            const int value = (*counters)[index] == kNoStart ? startOf(*instance, abstract, index) : (*counters)[index];
            // Legal numbering shows digits whatever the format of the level: 2, not "II".
            // Otherwise padding comes before the format, so 7 with width 3 gives "007".
            if (current.legal)
                label += QString::number(value);
            else if (shown.zeroPadding > 0 && value >= 0)
                label += QString::number(value).rightJustified(shown.zeroPadding, QLatin1Char('0'));
            else
                label += formatNumber(value, shown.format);
        }
    }
    // The loop tests the length before each piece, so the last piece can run past the limit.
    label.truncate(kMaxLabel);
    // The counters have moved on even when nothing is shown, so deeper levels still get the right
    // number.
    if (label.trimmed().isEmpty())
        return Label();
    return Label{label, level, current.format == QLatin1String("bullet")};
}

// Indents by four spaces for each level, the first included: "1." on level 1 gets eight spaces
// before it and one after. Level and label are bounded here as well, as they may come straight
// from a caller.
QString ListNumbering::linePrefix(int level, QString label)
{
    label.truncate(kMaxLabel);
    if (label.trimmed().isEmpty())
        return QString();
    return QString(4 * (qBound(0, level, kLevels - 1) + 1), QLatin1Char(' ')) + label + QLatin1Char(' ');
}
