#include "helper_DOCXtoText_numbering.h"

#include "helper_DOCXtoText_package.h"

#include <limits>

namespace {

constexpr int kUnset = std::numeric_limits<int>::min();

// The Symbol font's codes 0x20..0x7E and 0xA0..0xFF in Unicode (0: no glyph).
constexpr char16_t kSymbolLow[] = u" !∀#∃%&∋()∗+,−./0123456789:;<=>?≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_‾"
                                  u"αβχδεφγηιϕκλμνοπθρστυϖωξψζ{|}∼";
constexpr char16_t kSymbolHigh[] = u"€ϒ′≤⁄∞ƒ♣♦♥♠↔←↑→↓°±″≥×∝∂•÷≠≡≈…⏐⎯↵ℵℑℜ℘⊗⊕∅∩∪⊃⊇⊄⊂⊆∈∉∠∇®©™∏√⋅¬∧∨⇔⇐⇑⇒⇓"
                                   u"◊〈®©™∑⎛⎜⎝⎡⎢⎣⎧⎨⎩⎪\0〉∫⌠⎮⌡⎞⎟⎠⎤⎥⎦⎫⎬⎭\0";
static_assert(sizeof(kSymbolLow) / sizeof(char16_t) == 95 + 1, "Symbol table 0x20..0x7E");
static_assert(sizeof(kSymbolHigh) / sizeof(char16_t) == 96 + 1, "Symbol table 0xA0..0xFF");

int toInt(QStringView value, int fallback)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

bool isOn(QStringView value)
{
    return value.isEmpty() || value == QLatin1String("1") || value == QLatin1String("true")
           || value == QLatin1String("on");
}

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

// Moves `part` to the next start or end of a Word element, passing over
// mc:Choice branches (their mc:Fallback holds the same settings) and the
// elements of other vocabularies. False at the end of the part.
bool nextWordElement(XmlPart& part)
{
    int skipDepth = 0;
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            if (skipDepth > 0 || (isMarkupCompatibility(xml.namespaceUri()) && xml.name() == QLatin1String("Choice"))) {
                ++skipDepth;
                continue;
            }
        } else if (xml.isEndElement()) {
            if (skipDepth > 0) {
                --skipDepth;
                continue;
            }
        } else {
            continue;
        }
        if (isWordNamespace(xml.namespaceUri()))
            return true;
    }
    return false;
}

} // namespace

QString symbolFontText(const QString& font, uint code)
{
    if (code < 0xF020 || code > 0xF0FF) {
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
            return QString();
        return QString::fromUcs4(&code, 1);
    }
    const uint byte = code - 0xF000;
    if (font.contains(QLatin1String("symbol"), Qt::CaseInsensitive)) {
        char16_t mapped = 0;
        if (byte >= 0x20 && byte <= 0x7E)
            mapped = kSymbolLow[byte - 0x20];
        else if (byte >= 0xA0)
            mapped = kSymbolHigh[byte - 0xA0];
        return mapped ? QString(QChar(mapped)) : QString();
    }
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
    return QString(QChar(ushort(byte)));
}

void ListNumbering::readStyles(XmlPart& part)
{
    Style* style = nullptr;
    QString styleId;
    bool inParagraphProperties = false;
    bool inNumbering = false;
    while (nextWordElement(part)) {
        QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView value = wordAttribute(attributes, QLatin1String("val"));
            if (name == QLatin1String("style")) {
                styleId = wordAttribute(attributes, QLatin1String("styleId")).toString();
                style = &m_styles[styleId];
                const QStringView type = wordAttribute(attributes, QLatin1String("type"));
                const QStringView isDefault = wordAttribute(attributes, QLatin1String("default"));
                if (type == QLatin1String("paragraph") && !isDefault.isEmpty() && isOn(isDefault))
                    m_defaultParagraphStyle = styleId;
            } else if (!style)
                continue;
            else if (name == QLatin1String("basedOn"))
                style->basedOn = value.toString();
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

void ListNumbering::readNumbering(XmlPart& part)
{
    Abstract* abstract = nullptr;
    Instance* instance = nullptr;
    Level* level = nullptr;
    int overrideLevel = -1;
    while (nextWordElement(part)) {
        QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            const QStringView value = wordAttribute(attributes, QLatin1String("val"));
            if (name == QLatin1String("abstractNum")) {
                abstract = &m_abstracts[toInt(wordAttribute(attributes, QLatin1String("abstractNumId")), -1)];
                *abstract = Abstract();
                instance = nullptr;
            } else if (name == QLatin1String("num")) {
                instance = &m_instances[toInt(wordAttribute(attributes, QLatin1String("numId")), -1)];
                *instance = Instance();
                instance->startOverride.fill(kUnset);
                instance->counters.fill(kUnset);
                abstract = nullptr;
            } else if (name == QLatin1String("lvl")) {
                const int index = toInt(wordAttribute(attributes, QLatin1String("ilvl")), -1);
                level = nullptr;
                if (instance && overrideLevel >= 0) {
                    instance->hasLevelOverride[overrideLevel] = true;
                    level = &instance->levelOverride[overrideLevel];
                } else if (abstract && index >= 0 && index < kLevels)
                    level = &abstract->levels[index];
                if (level)
                    *level = Level();
            } else if (instance && name == QLatin1String("abstractNumId"))
                instance->abstractId = toInt(value, -1);
            else if (instance && name == QLatin1String("lvlOverride")) {
                overrideLevel = toInt(wordAttribute(attributes, QLatin1String("ilvl")), -1);
                if (overrideLevel >= kLevels)
                    overrideLevel = -1;
            } else if (instance && overrideLevel >= 0 && name == QLatin1String("startOverride"))
                instance->startOverride[overrideLevel] = toInt(value, 0);
            else if (abstract && !level && name == QLatin1String("numStyleLink"))
                abstract->numStyleLink = value.toString();
            else if (!level)
                continue;
            else if (name == QLatin1String("start"))
                level->start = toInt(value, 0);
            else if (name == QLatin1String("numFmt"))
                level->format = value.toString();
            else if (name == QLatin1String("lvlText"))
                level->text = value.toString();
            else if (name == QLatin1String("lvlRestart"))
                level->restartAfter = toInt(value, -1);
            else if (name == QLatin1String("isLgl"))
                level->legal = isOn(value);
            else if (name == QLatin1String("pStyle"))
                level->styleId = value.toString();
            else if (name == QLatin1String("rFonts")) {
                level->font = wordAttribute(attributes, QLatin1String("ascii")).toString();
                if (level->font.isEmpty())
                    level->font = wordAttribute(attributes, QLatin1String("hAnsi")).toString();
            }
        } else {
            const QStringView name = xml.name();
            if (name == QLatin1String("lvl"))
                level = nullptr;
            else if (name == QLatin1String("lvlOverride"))
                overrideLevel = -1;
            else if (name == QLatin1String("abstractNum"))
                abstract = nullptr;
            else if (name == QLatin1String("num"))
                instance = nullptr;
        }
    }
}

const ListNumbering::Abstract* ListNumbering::abstractOf(const Instance& instance) const
{
    auto found = m_abstracts.constFind(instance.abstractId);
    // A list defined by a numbering style links to that style's own list
    // (bounded: links may form a loop).
    for (int hops = 0; found != m_abstracts.constEnd() && !found->numStyleLink.isEmpty() && hops < 4; ++hops) {
        const auto style = m_styles.constFind(found->numStyleLink);
        const auto linked = style == m_styles.constEnd() ? m_instances.constEnd() : m_instances.constFind(style->numId);
        if (linked == m_instances.constEnd())
            break;
        found = m_abstracts.constFind(linked->abstractId);
    }
    return found == m_abstracts.constEnd() ? nullptr : &*found;
}

const ListNumbering::Level& ListNumbering::levelOf(const Instance& instance, const Abstract& abstract, int level) const
{
    return instance.hasLevelOverride[level] ? instance.levelOverride[level] : abstract.levels[level];
}

QString ListNumbering::formatNumber(int value, const QString& format)
{
    if (format == QLatin1String("none"))
        return QString();
    if (value > 0 && (format == QLatin1String("lowerLetter") || format == QLatin1String("upperLetter"))) {
        // a..z, then aa..zz, then aaa..: the letter repeats.
        const QChar letter(ushort((format.at(0) == QLatin1Char('l') ? 'a' : 'A') + (value - 1) % 26));
        return QString((value - 1) / 26 + 1, letter);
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
    const QString& fallback = kLevelBullets[index % 3];
    const QString text = level.text.trimmed();
    if (text.isEmpty())
        return fallback;
    // Word's second-level bullet is a Courier "o"; it reads as a hollow bullet.
    if (text == QLatin1String("o"))
        return QStringLiteral("◦");
    const uint code = text.at(0).unicode();
    if (code < 0xF000 || code > 0xF0FF)
        return text;
    const QString mapped = symbolFontText(level.font, code);
    return mapped.isEmpty() || mapped.at(0).unicode() >= 0xF000 ? fallback : mapped;
}

QString ListNumbering::nextPrefix(const QString& styleId, int numId, int level)
{
    const QString paragraphStyle = styleId.isEmpty() ? m_defaultParagraphStyle : styleId;
    QString styleName = paragraphStyle;
    // Numbering set on a style applies to its paragraphs and to styles based
    // on it (bounded: basedOn chains may loop).
    for (int hops = 0; (numId < 0 || level < 0) && !styleName.isEmpty() && hops < 32; ++hops) {
        const auto style = m_styles.constFind(styleName);
        if (style == m_styles.constEnd())
            break;
        if (numId < 0)
            numId = style->numId;
        if (level < 0)
            level = style->level;
        styleName = style->basedOn;
    }
    if (numId <= 0)
        return QString();
    const auto found = m_instances.find(numId);
    if (found == m_instances.end())
        return QString();
    Instance& instance = *found;
    const Abstract* abstract = abstractOf(instance);
    if (!abstract)
        return QString();
    if (level < 0) {
        level = 0;
        for (int index = 0; index < kLevels; ++index) {
            if (!paragraphStyle.isEmpty() && levelOf(instance, *abstract, index).styleId == paragraphStyle)
                level = index;
        }
    }
    level = qBound(0, level, kLevels - 1);

    auto startOf = [&](int index) {
        return instance.startOverride[index] != kUnset ? instance.startOverride[index]
                                                       : levelOf(instance, *abstract, index).start;
    };
    std::array<int, kLevels>& counters = instance.counters;
    counters[level] = counters[level] == kUnset ? startOf(level) : counters[level] + 1;
    for (int deeper = level + 1; deeper < kLevels; ++deeper) {
        const int restartAfter = levelOf(instance, *abstract, deeper).restartAfter;
        if (level < (restartAfter < 0 ? deeper : restartAfter))
            counters[deeper] = kUnset;
    }

    const Level& current = levelOf(instance, *abstract, level);
    QString label;
    if (current.format == QLatin1String("bullet"))
        label = bulletText(current, level);
    else {
        const QString& pattern = current.text;
        for (int i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern.at(i);
            const int digit = i + 1 < pattern.size() ? pattern.at(i + 1).digitValue() : -1;
            if (c != QLatin1Char('%') || digit < 1 || digit > kLevels) {
                label += c;
                continue;
            }
            const int index = digit - 1;
            const int value = counters[index] == kUnset ? startOf(index) : counters[index];
            label += formatNumber(value, current.legal ? QStringLiteral("decimal")
                                                       : levelOf(instance, *abstract, index).format);
            ++i;
        }
    }
    if (label.trimmed().isEmpty())
        return QString();
    return QString(4 * (level + 1), QLatin1Char(' ')) + label + QLatin1Char(' ');
}
