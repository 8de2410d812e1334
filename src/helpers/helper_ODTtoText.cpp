#include "helper_ODTtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <vector>

namespace {

const QLatin1String kTextNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QLatin1String kOfficeNs("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QLatin1String kStyleNs("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QLatin1String kDrawNs("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QLatin1String kSvgNs("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QLatin1String kXmlNs("http://www.w3.org/XML/1998/namespace");
const QLatin1String kLibreOfficeNs("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");

// OpenDocument lists have ten levels.
constexpr int kLevels = 10;
constexpr int kNotCounted = -1;
// Real documents hold a few dozen lists; a hostile one could make a counter
// set per list.
constexpr int kMaxListInstances = 100000;

struct ListLevel
{
    bool bullet = false;
    QString bulletChar;
    QString format; // OpenDocument's: "1", "a", "A", "i", "I", "" (no number)
    QString prefix;
    QString suffix;
    int displayLevels = 1;
    int start = 1;
};

using ListStyle = std::array<ListLevel, kLevels>;
using Counters = std::array<int, kLevels>;

struct ParagraphStyle
{
    QString parent;
    QString listStyle;
};

// OpenDocument's number formats in the Word reader's names.
QString wordFormat(const QString& format)
{
    if (format == QLatin1String("a"))
        return QStringLiteral("lowerLetter");
    if (format == QLatin1String("A"))
        return QStringLiteral("upperLetter");
    if (format == QLatin1String("i"))
        return QStringLiteral("lowerRoman");
    if (format == QLatin1String("I"))
        return QStringLiteral("upperRoman");
    return QStringLiteral("decimal");
}

int levelAttribute(const QXmlStreamAttributes& attributes, const QString& name)
{
    return qBound(1, attributes.value(kTextNs, name).toInt(), kLevels) - 1;
}

// One walk over a part (styles.xml, then content.xml) collecting what it
// defines and the text it holds.
class Collector
{
public:
    void read(XmlPart& part)
    {
        m_kinds.clear();
        m_paragraphs.clear();
        m_lists.clear();
        int skipDepth = 0;
        while (part.next()) {
            QXmlStreamReader& xml = part.xml();
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (skipDepth > 0)
                    ++skipDepth;
                else if (skipped(xml))
                    skipDepth = 1;
                else
                    startElement(xml);
                break;
            case QXmlStreamReader::EndElement:
                if (skipDepth > 0)
                    --skipDepth;
                else
                    endElement();
                break;
            case QXmlStreamReader::Characters:
                if (skipDepth == 0 && !m_paragraphs.empty() && m_citationDepth == 0)
                    appendCollapsed(xml.text());
                else if (skipDepth == 0 && m_citationDepth > 0)
                    m_citation += xml.text();
                break;
            default:
                break;
            }
        }
    }

    bool hasBody() const { return m_bodyFound; }

    // The headers, the body, the notes, the footers.
    QString takeText()
    {
        Lines all;
        for (const QString& header : qAsConst(m_headers))
            all.add(header);
        if (m_body.any)
            all.add(m_body.text);
        for (const QString& note : qAsConst(m_notes))
            all.add(note);
        for (const QString& footer : qAsConst(m_footers))
            all.add(footer);
        return all.text;
    }

private:
    enum class Kind : quint8 {
        Other,
        Paragraph,
        List,
        ListItem,
        ListHeader,
        Note,
        NoteBody,
        NoteCitation,
        Body,
        HeaderOrFooter,
        MasterPage,
        ListStyle,
        OutlineStyle,
    };

    struct Paragraph
    {
        QString text;
        bool collapsible = true; // a space here would be collapsed: at the start or after a space
        Lines anchored;          // text boxes and frames anchored here, placed after the paragraph
    };

    struct OpenList
    {
        QString style;
        int counters; // index into m_counters
        int level;
    };

    struct OpenItem
    {
        int start = kNotCounted; // text:start-value
        bool labelled = false;
    };

    Kind parent() const { return m_kinds.empty() ? Kind::Other : m_kinds.back(); }

    // Content that is not the visible text: tracked deletions, comments,
    // alternative texts, the templates of indexes, embedded pictures' bytes
    // and ruby annotations; in headers and footers, page numbers.
    bool skipped(const QXmlStreamReader& xml) const
    {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        if (ns == kTextNs)
            return name == QLatin1String("tracked-changes") || name == QLatin1String("ruby-text")
                   || name.endsWith(QLatin1String("-source")) || name == QLatin1String("sequence-decls")
                   || name == QLatin1String("variable-decls") || name == QLatin1String("user-field-decls")
                   || (m_inHeaderOrFooter
                       && (name == QLatin1String("page-number") || name == QLatin1String("page-count")));
        if (ns == kOfficeNs)
            return name == QLatin1String("annotation") || name == QLatin1String("binary-data")
                   || name == QLatin1String("forms") || name == QLatin1String("scripts");
        if (ns == kSvgNs)
            return name == QLatin1String("title") || name == QLatin1String("desc");
        return false;
    }

    Lines* sink()
    {
        if (!m_paragraphs.empty())
            return &m_paragraphs.back().anchored;
        return m_sinks.empty() ? nullptr : m_sinks.back();
    }

    void appendText(const QString& text, bool collapsibleAfter)
    {
        if (m_paragraphs.empty())
            return;
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size());
        paragraph.text += text;
        paragraph.collapsible = collapsibleAfter;
    }

    // Runs of white space in OpenDocument text are one space, and none at
    // the start of a paragraph; text:s, text:tab and text:line-break stand
    // for what collapses.
    void appendCollapsed(QStringView text)
    {
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size());
        for (const QChar c : text) {
            const bool space =
                c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
            if (space && paragraph.collapsible)
                continue;
            paragraph.text += space ? QChar(QLatin1Char(' ')) : c;
            paragraph.collapsible = space;
        }
    }

    void startElement(const QXmlStreamReader& xml)
    {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        Kind kind = Kind::Other;
        if (ns == kTextNs) {
            if (name == QLatin1String("p") || name == QLatin1String("h")) {
                kind = Kind::Paragraph;
                startParagraph(name == QLatin1String("h"), attributes);
            } else if (name == QLatin1String("s")) {
                const int count = attributes.value(kTextNs, QStringLiteral("c")).toInt();
                appendText(QString(qBound(1, count, 1024), QLatin1Char(' ')), false);
            } else if (name == QLatin1String("tab"))
                appendText(QStringLiteral("\t"), false);
            else if (name == QLatin1String("line-break"))
                appendText(QStringLiteral("\n"), true);
            else if (name == QLatin1String("list")) {
                kind = Kind::List;
                startList(attributes);
            } else if (name == QLatin1String("list-item") && parent() == Kind::List) {
                kind = Kind::ListItem;
                OpenItem item;
                const QStringView start = attributes.value(kTextNs, QStringLiteral("start-value"));
                if (!start.isEmpty())
                    item.start = qMax(0, start.toInt());
                m_items.push_back(item);
            } else if (name == QLatin1String("list-header") && parent() == Kind::List) {
                kind = Kind::ListHeader;
                m_items.push_back({kNotCounted, true});
            } else if (name == QLatin1String("note")) {
                kind = Kind::Note;
                m_citation.clear();
            } else if (name == QLatin1String("note-citation") && parent() == Kind::Note) {
                kind = Kind::NoteCitation;
                ++m_citationDepth;
            } else if (name == QLatin1String("note-body") && parent() == Kind::Note) {
                kind = Kind::NoteBody;
                // The note's paragraphs are its own, whatever paragraph holds it.
                m_held.push_back(std::move(m_paragraphs));
                m_paragraphs.clear();
                m_noteLines.emplace_back();
                m_sinks.push_back(&m_noteLines.back());
            } else if (name == QLatin1String("list-style") && parent() != Kind::Paragraph) {
                kind = Kind::ListStyle;
                m_definedStyle = &m_listStyles[attributes.value(kStyleNs, QStringLiteral("name")).toString()];
                *m_definedStyle = ListStyle();
            } else if (name == QLatin1String("outline-style")) {
                kind = Kind::OutlineStyle;
                m_definedStyle = &m_outline;
            } else if ((parent() == Kind::ListStyle && name.startsWith(QLatin1String("list-level-style-")))
                       || (parent() == Kind::OutlineStyle && name == QLatin1String("outline-level-style")))
                defineLevel(name, attributes);
        } else if (ns == kOfficeNs && name == QLatin1String("text") && m_sinks.empty()) {
            kind = Kind::Body;
            m_bodyFound = true;
            m_sinks.push_back(&m_body);
        } else if ((ns == kStyleNs || ns == kLibreOfficeNs) && isRunningHead(name)
                   && attributes.value(kStyleNs, QStringLiteral("display")) != QLatin1String("false")
                   && m_sinks.empty()) {
            kind = Kind::HeaderOrFooter;
            m_inHeaderOrFooter = true;
            m_running = Lines();
            m_runningIsFooter = name.startsWith(QLatin1String("footer"));
            m_runningPlace = name.endsWith(QLatin1String("-first")) ? 0 : name.endsWith(QLatin1String("-left")) ? 1 : 2;
            m_sinks.push_back(&m_running);
        } else if (ns == kStyleNs && name == QLatin1String("master-page")) {
            kind = Kind::MasterPage;
        } else if (ns == kStyleNs && name == QLatin1String("style")
                   && attributes.value(kStyleNs, QStringLiteral("family")) == QLatin1String("paragraph")) {
            ParagraphStyle& style = m_paragraphStyles[attributes.value(kStyleNs, QStringLiteral("name")).toString()];
            style.parent = attributes.value(kStyleNs, QStringLiteral("parent-style-name")).toString();
            style.listStyle = attributes.value(kStyleNs, QStringLiteral("list-style-name")).toString();
        }
        m_kinds.push_back(kind);
    }

    // A master page's headers and footers: first page, left pages, all.
    static bool isRunningHead(QStringView name)
    {
        static const QLatin1String kNames[] = {QLatin1String("header"),       QLatin1String("header-left"),
                                               QLatin1String("header-first"), QLatin1String("footer"),
                                               QLatin1String("footer-left"),  QLatin1String("footer-first")};
        return std::any_of(std::begin(kNames), std::end(kNames), [&](QLatin1String known) { return name == known; });
    }

    void defineLevel(QStringView name, const QXmlStreamAttributes& attributes)
    {
        ListLevel& level = (*m_definedStyle)[levelAttribute(attributes, QStringLiteral("level"))];
        level = ListLevel();
        level.bullet = name == QLatin1String("list-level-style-bullet");
        level.bulletChar = attributes.value(kTextNs, QStringLiteral("bullet-char")).toString();
        // An image bullet shows no letter: the customary bullet stands for it.
        if (name == QLatin1String("list-level-style-image"))
            level.bullet = true;
        level.format = attributes.value(kStyleNs, QStringLiteral("num-format")).toString();
        level.prefix = attributes.value(kStyleNs, QStringLiteral("num-prefix")).toString();
        level.suffix = attributes.value(kStyleNs, QStringLiteral("num-suffix")).toString();
        level.displayLevels = qBound(1, attributes.value(kTextNs, QStringLiteral("display-levels")).toInt(), kLevels);
        const QStringView start = attributes.value(kTextNs, QStringLiteral("start-value"));
        level.start = start.isEmpty() ? 1 : qMax(0, start.toInt());
    }

    void startList(const QXmlStreamAttributes& attributes)
    {
        QString style = attributes.value(kTextNs, QStringLiteral("style-name")).toString();
        if (!m_lists.empty()) {
            // A list inside an item is that list's next level.
            const OpenList& outer = m_lists.back();
            m_lists.push_back(
                {style.isEmpty() ? outer.style : style, outer.counters, qMin(outer.level + 1, kLevels - 1)});
            return;
        }
        int counters = -1;
        const QString continued = attributes.value(kTextNs, QStringLiteral("continue-list")).toString();
        if (!continued.isEmpty()) {
            // The list continued lends its style too.
            const auto found = m_listsById.constFind(continued);
            if (found != m_listsById.constEnd()) {
                counters = found->counters;
                if (style.isEmpty())
                    style = found->style;
            }
        } else if (attributes.value(kTextNs, QStringLiteral("continue-numbering")) == QLatin1String("true"))
            counters = m_lastListByStyle.value(style, -1);
        if (counters < 0) {
            if (int(m_counters.size()) >= kMaxListInstances)
                throw ConversionError(QStringLiteral("too many lists"));
            Counters fresh;
            fresh.fill(kNotCounted);
            m_counters.push_back(fresh);
            counters = int(m_counters.size()) - 1;
        }
        const QString id = attributes.value(kXmlNs, QStringLiteral("id")).toString();
        if (!id.isEmpty())
            m_listsById.insert(id, {style, counters, 0});
        m_lastListByStyle.insert(style, counters);
        m_lists.push_back({style, counters, 0});
    }

    // The list style a paragraph's own style names, through its parents.
    QString paragraphListStyle(QString styleName) const
    {
        for (int hops = 0; !styleName.isEmpty() && hops < 32; ++hops) {
            const auto style = m_paragraphStyles.constFind(styleName);
            if (style == m_paragraphStyles.constEnd())
                break;
            if (!style->listStyle.isEmpty())
                return style->listStyle;
            styleName = style->parent;
        }
        return QString();
    }

    void startParagraph(bool heading, const QXmlStreamAttributes& attributes)
    {
        Paragraph paragraph;
        if (parent() == Kind::ListItem && !m_items.back().labelled && !m_lists.empty()) {
            // The item's first paragraph carries its label.
            OpenItem& item = m_items.back();
            item.labelled = true;
            const OpenList& list = m_lists.back();
            const QString styleName =
                list.style.isEmpty()
                    ? paragraphListStyle(attributes.value(kTextNs, QStringLiteral("style-name")).toString())
                    : list.style;
            const auto style = m_listStyles.constFind(styleName);
            paragraph.text = label(style == m_listStyles.constEnd() ? ListStyle() : *style,
                                   m_counters[size_t(list.counters)], list.level, item.start);
        } else if (heading && m_definedOutline) {
            const int level = levelAttribute(attributes, QStringLiteral("outline-level"));
            if (!m_outline[level].format.isEmpty()) {
                paragraph.text = label(m_outline, m_outlineCounters, level, kNotCounted).trimmed();
                if (!paragraph.text.isEmpty())
                    paragraph.text += QLatin1Char(' ');
            }
        }
        m_paragraphs.push_back(std::move(paragraph));
    }

    // Counts the item and gives its prefix.
    static QString label(const ListStyle& style, Counters& counters, int level, int start)
    {
        const ListLevel& current = style[level];
        counters[level] = start != kNotCounted                                ? start
                          : counters[level] == kNotCounted                    ? current.start
                          : counters[level] < std::numeric_limits<int>::max() ? counters[level] + 1
                                                                              : counters[level];
        for (int deeper = level + 1; deeper < kLevels; ++deeper)
            counters[deeper] = kNotCounted;
        if (current.bullet) {
            static const QString kLevelBullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
            const QString shown = current.bulletChar.trimmed();
            // Symbol-font bullets have no letter of their own.
            const bool plain = !shown.isEmpty() && (shown.at(0).unicode() < 0xE000 || shown.at(0).unicode() > 0xF8FF);
            return ListNumbering::linePrefix(level, plain ? shown : kLevelBullets[level % 3]);
        }
        if (current.format.isEmpty())
            return ListNumbering::linePrefix(level, current.prefix + current.suffix);
        QString numbers;
        for (int shown = qMax(0, level - current.displayLevels + 1); shown <= level; ++shown) {
            const int value = counters[shown] == kNotCounted ? style[shown].start : counters[shown];
            if (!numbers.isEmpty())
                numbers += QLatin1Char('.');
            numbers += ListNumbering::formatNumber(value, wordFormat(style[shown].format));
            if (numbers.size() > ListNumbering::kMaxLabel)
                break;
        }
        return ListNumbering::linePrefix(level, current.prefix + numbers + current.suffix);
    }

    void endElement()
    {
        const Kind kind = parent();
        if (!m_kinds.empty())
            m_kinds.pop_back();
        switch (kind) {
        case Kind::Paragraph:
            endParagraph();
            break;
        case Kind::List:
            if (!m_lists.empty())
                m_lists.pop_back();
            break;
        case Kind::ListItem:
        case Kind::ListHeader:
            if (!m_items.empty())
                m_items.pop_back();
            break;
        case Kind::NoteCitation:
            --m_citationDepth;
            // The mark stands where the note is referred to.
            appendText(m_citation.trimmed(), false);
            break;
        case Kind::NoteBody: {
            m_paragraphs = std::move(m_held.back());
            m_held.pop_back();
            m_sinks.pop_back();
            const Lines note = std::move(m_noteLines.back());
            m_noteLines.pop_back();
            if (note.any) {
                const QString mark = m_citation.trimmed();
                m_notes.append(mark.isEmpty() ? note.text : mark + QLatin1Char(' ') + note.text);
            }
            break;
        }
        case Kind::Body:
            m_sinks.pop_back();
            break;
        case Kind::HeaderOrFooter: {
            m_sinks.pop_back();
            m_inHeaderOrFooter = false;
            if (m_running.any && !m_running.text.trimmed().isEmpty())
                m_pageRunning[m_runningIsFooter][m_runningPlace] = m_running.text;
            break;
        }
        case Kind::MasterPage:
            // A page's first-page text, then its left pages', then the one of
            // all pages; each text once in the document.
            for (const bool footer : {false, true}) {
                for (QString& text : m_pageRunning[footer]) {
                    if (!text.isEmpty() && !m_seenRunning[footer].contains(text)) {
                        m_seenRunning[footer].insert(text);
                        (footer ? m_footers : m_headers).append(text);
                    }
                    text.clear();
                }
            }
            break;
        case Kind::OutlineStyle:
            m_definedOutline = true;
            m_definedStyle = nullptr;
            break;
        case Kind::ListStyle:
            m_definedStyle = nullptr;
            break;
        default:
            break;
        }
    }

    void endParagraph()
    {
        Paragraph paragraph = std::move(m_paragraphs.back());
        m_paragraphs.pop_back();
        // White space at the end of a paragraph is dropped like that at its start.
        if (paragraph.collapsible && paragraph.text.endsWith(QLatin1Char(' ')))
            paragraph.text.chop(1);
        Lines* to = sink();
        if (!to)
            return;
        to->add(paragraph.text);
        if (paragraph.anchored.any)
            to->add(paragraph.anchored.text);
    }

    std::vector<Kind> m_kinds;
    std::vector<Paragraph> m_paragraphs;
    std::vector<std::vector<Paragraph>> m_held; // paragraphs around open notes
    std::vector<Lines*> m_sinks;
    std::deque<Lines> m_noteLines;
    Lines m_body;
    Lines m_running;
    bool m_runningIsFooter = false;
    bool m_inHeaderOrFooter = false;
    bool m_bodyFound = false;
    QStringList m_headers;
    QStringList m_footers;
    QSet<QString> m_seenRunning[2]; // headers, footers
    QString m_pageRunning[2][3];    // of the master page in hand: headers, footers by place
    int m_runningPlace = 2;         // 0: first page, 1: left pages, 2: all pages
    QStringList m_notes;
    QString m_citation;
    int m_citationDepth = 0;

    QHash<QString, ListStyle> m_listStyles;
    QHash<QString, ParagraphStyle> m_paragraphStyles;
    ListStyle m_outline;
    bool m_definedOutline = false;
    Counters m_outlineCounters = [] {
        Counters counters;
        counters.fill(kNotCounted);
        return counters;
    }();
    ListStyle* m_definedStyle = nullptr;
    std::vector<Counters> m_counters;
    QHash<QString, OpenList> m_listsById;
    QHash<QString, int> m_lastListByStyle;
    std::vector<OpenList> m_lists;
    std::vector<OpenItem> m_items;
};

// An encrypted package keeps its parts' bytes ciphered; its manifest says so.
bool isEncrypted(const DocxPackage& package)
{
    const zip_int64_t index = package.locate(QStringLiteral("META-INF/manifest.xml"));
    if (index < 0)
        return false;
    XmlPart manifest(package, zip_uint64_t(index));
    while (manifest.next()) {
        if (manifest.xml().isStartElement() && manifest.xml().name() == QLatin1String("encryption-data"))
            return true;
    }
    return false;
}

} // namespace

QString convert_odt_to_txt(const QString& path, const ProgressCallback& progress)
{
    int partsBegun = 0;
    const auto beginPart = [&] {
        if (progress)
            progress({++partsBegun, 0, ExtractionProgress::Stage::Reading});
    };
    beginPart();
    const DocxPackage package(path);
    const zip_int64_t content = package.locate(QStringLiteral("content.xml"));
    if (content < 0)
        throw ConversionError(QStringLiteral("not an OpenDocument text (no content.xml)"));
    if (isEncrypted(package))
        throw ConversionError(QStringLiteral("password protected"));

    Collector collector;
    if (const zip_int64_t styles = package.locate(QStringLiteral("styles.xml")); styles >= 0) {
        beginPart();
        XmlPart part(package, zip_uint64_t(styles));
        collector.read(part);
    }
    beginPart();
    XmlPart part(package, zip_uint64_t(content));
    collector.read(part);
    if (!collector.hasBody())
        throw ConversionError(QStringLiteral("not an OpenDocument text"));
    return collector.takeText();
}
