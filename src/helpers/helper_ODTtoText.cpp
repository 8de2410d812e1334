/*
 * Turns an OpenDocument text package into plain text or a Document with pages, headers, footers
 * and, when asked, blocks. One Collector walks styles.xml first and content.xml second, so the
 * shared styles and the outline numbering are known when paragraphs name them. Each element it
 * does not skip pushes a kind at its start tag, and endElement pops that kind and finishes what it
 * stands for. A finished paragraph gives its line to the innermost sink and its block to the
 * innermost block target, and a note sets both aside until its body ends. The results are moved
 * out after the walk, takeText before takePageEnds. Missing content, an encrypted package or a
 * part without a text body ends in a ConversionError.
 */
#include "helper_ODTtoText.h"

#include "helper_ConversionError.h"
#include "helper_DocumentMetadata.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <deque>
#include <iterator>
#include <type_traits>
#include <limits>
#include <vector>

namespace {

// Elements are told apart by namespace address and local name, since an XML document may bind
// these addresses to prefixes of its own choice.
const QLatin1String kTextNs("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QLatin1String kOfficeNs("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QLatin1String kStyleNs("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QLatin1String kDrawNs("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QLatin1String kSvgNs("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QLatin1String kXmlNs("http://www.w3.org/XML/1998/namespace");
// LibreOffice's extension namespace: headers and footers are accepted from it as well as from the
// style namespace.
const QLatin1String kLibreOfficeNs("urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0");
const QLatin1String kTableNs("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QLatin1String kFoNs("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QLatin1String kXlinkNs("http://www.w3.org/1999/xlink");

// OpenDocument lists have ten levels.
constexpr int kLevels = 10;
// Marks a counter that has not been used and an item without a start value. Start values are
// raised to 0 at least, so a real number cannot be taken for this mark.
constexpr int kNotCounted = -1;
// Real documents hold a few dozen lists; a hostile one could make a counter
// set per list.
constexpr int kMaxListInstances = 100000;

// One level of a list or outline style. The defaults describe a level with neither bullet nor
// number format, which is also what a list gets when its style is not defined.
struct ListLevel
{
    bool bullet = false;
    QString bulletChar;
    QString format; // OpenDocument's: "1", "a", "A", "i", "I", "" (no number)
    QString prefix;
    QString suffix;
    // How many levels the number shows, counting this one and those above it: 3 on the third level
    // gives "2.1.4", 1 gives only "4".
    int displayLevels = 1;
    int start = 1;
};

using ListStyle = std::array<ListLevel, kLevels>;
using Counters = std::array<int, kLevels>;

// What the text needs of a paragraph style. An empty list style or a page value of -1 is not an
// answer: the lookups then go on to the parent.
struct ParagraphStyle
{
    QString parent;
    QString listStyle;
    // fo:break-before and fo:break-after: 1 a page, 0 none, -1 its parent's.
    int pageBefore = -1;
    int pageAfter = -1;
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
    // "1" ends here, and so does an empty format. label returns early for an item whose own level
    // has no format, but an upper level without one that a deeper level displays is written in
    // decimal.
    return QStringLiteral("decimal");
}

// Gives a level as an index: the document counts from 1, the arrays from 0. An absent or
// unreadable value is read as 0 and raised to 1, so it gives index 0, and "12" is lowered to 10
// and gives 9. The result can therefore index a ListStyle or Counters directly.
int levelAttribute(const QXmlStreamAttributes& attributes, const QString& name)
{
    return qBound(1, attributes.value(kTextNs, name).toInt(), kLevels) - 1;
}

// One walk over a part (styles.xml, then content.xml) collecting what it
// defines and the text it holds.
class Collector
{
public:
    // Structure beside the lines: headings, list items, tables, styled and
    // linked spans, notes.
    void wantBlocks() { m_wantBlocks = true; }

    void read(XmlPart& part)
    {
        // Only the stacks of open elements start afresh for each part. Styles, outline and
        // counters stay, which is how content.xml comes to use what styles.xml defined.
        m_kinds.clear();
        m_paragraphs.clear();
        m_lists.clear();
        // Counts the open elements from the skipped one inwards. A skipped element holding one
        // child goes 1, 2, 1, 0, and reading resumes after its own end tag. startElement and
        // endElement see none of these, so the stack of kinds stays in balance.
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
                // Characters outside a paragraph are mostly the indentation of the XML and are
                // dropped. A note's mark is gathered apart because it may arrive in several
                // pieces; endElement trims it whole and writes it into the paragraph.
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

    // The body's blocks, then its notes.
    std::vector<Document::Block> takeBlocks()
    {
        // Moves the blocks out, so this serves once. A note whose body gave no block is left out,
        // but the labels of the others do not close up, since they must match the references
        // already placed in the text.
        std::vector<Document::Block> blocks = std::move(m_bodyBlocks);
        for (Document::Block& note : m_noteBlocks) {
            if (!note.children.empty())
                blocks.push_back(std::move(note));
        }
        return blocks;
    }

    QStringList takeHeaders() { return std::move(m_headers); }
    QStringList takeFooters() { return std::move(m_footers); }

    // Whether the body or its notes gave any line, if only an empty one.
    bool anyLine() const { return m_body.any || !m_notes.isEmpty(); }

    // The body, then the notes.
    QString takeText()
    {
        // takePageEnds compares with this offset, so takeText has to be called first: with the
        // initial 0 every page end would count as lying past the body and be dropped.
        m_bodyEnd = m_body.text.size();
        Lines all;
        if (m_body.any)
            all.add(m_body.text);
        for (const QString& note : qAsConst(m_notes))
            all.add(note);
        return all.text;
    }

    // Where the body's pages end, as offsets of line ends in takeText's
    // text; none at the body's end, where only its notes follow.
    std::vector<qsizetype> takePageEnds()
    {
        std::vector<qsizetype> ends = std::move(m_pageEnds);
        // A break after the body's last line is stored at exactly the body's length, hence the
        // comparison includes equality: without it the notes would begin a page of their own.
        ends.erase(std::remove_if(ends.begin(), ends.end(), [this](qsizetype end) { return end >= m_bodyEnd; }),
                   ends.end());
        return ends;
    }

private:
    // What the end tag of an open element has to do. Elements that need nothing are pushed as
    // Other, so that the stack is as deep as the elements read and a check of the parent means the
    // direct parent.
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
        ParagraphStyle,
        ListStyle,
        OutlineStyle,
        Span,
        Link,
        Table,
        TableRow,
        TableCell,
        TextStyle,
    };

    // A paragraph being read. They form a stack because a text box anchored in one paragraph holds
    // paragraphs of its own, which end first and leave their lines in the outer one.
    struct Paragraph
    {
        QString text;
        bool collapsible = true; // a space here would be collapsed: at the start or after a space
        Lines anchored;          // text boxes and frames anchored here, placed after the paragraph
        qsizetype labelEnd = 0;  // its text begins there, after its list label
        // A page break before any of its text: the paragraph begins a page;
        // after some: it stays on the page where it begins, the next begins one.
        bool pageBefore = false;
        bool pageAfter = false;
        // The same as a block, when blocks are wanted.
        Document::Block block;
        std::vector<Document::Block> anchoredBlocks;
    };
    // Open blocks point into paragraphs' anchored blocks, which a growing
    // m_paragraphs must move, not copy.
    static_assert(std::is_nothrow_move_constructible_v<Paragraph>);

    // Where blocks go: the body, a note, a table's cell.
    struct BlockTarget
    {
        // Points into a vector owned elsewhere. It stays valid because new blocks go only to the
        // innermost target: while a table is open, nothing is appended to the list that holds the
        // table itself.
        std::vector<Document::Block>* blocks;
        std::size_t paragraphs; // open when it was opened: deeper ones are frames
    };

    // A list being read. Nested lists share the outermost one's counter set and differ in level,
    // which is what lets an inner number show the numbers above it.
    struct OpenList
    {
        QString style;
        int counters; // index into m_counters
        int level;
    };

    struct OpenItem
    {
        int start = kNotCounted; // text:start-value
        // Set once the item has its label, so that further paragraphs of the same item are neither
        // counted nor labelled.
        bool labelled = false;
    };

    // In startElement this is the element around the new one, whose kind is not pushed yet; in
    // endElement, before the pop, it is the element that ends.
    Kind parent() const { return m_kinds.empty() ? Kind::Other : m_kinds.back(); }

    // Content that is not the visible text: tracked deletions, comments,
    // alternative texts, the templates of indexes, embedded pictures' bytes
    // and ruby annotations; in headers and footers, page numbers.
    bool skipped(const QXmlStreamReader& xml) const
    {
        const QStringView ns = xml.namespaceUri();
        const QStringView name = xml.name();
        // The ending "-source" takes in the templates of all kinds of index, such as
        // table-of-content-source. The generated entries of the index stand in another element and
        // are read as text. Page numbers are left out only in headers and footers, where they
        // would make otherwise equal texts differ.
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

    // Where a finished line goes: to the paragraph around it when one is open, otherwise to the
    // body, note or header being read. Null outside all of these, and such lines are dropped. The
    // address of a paragraph's lines must not be kept, since the stack of paragraphs may grow and
    // move them.
    Lines* sink()
    {
        if (!m_paragraphs.empty())
            return &m_paragraphs.back().anchored;
        return m_sinks.empty() ? nullptr : m_sinks.back();
    }

    // Adds text as it stands, without collapsing. collapsibleAfter says whether a space that
    // follows is to be dropped: it is after a line break, and it is not after a tab or counted
    // spaces. asRun is false for a note's mark, which the blocks hold as a reference run instead.
    void appendText(const QString& text, bool collapsibleAfter, bool asRun = true)
    {
        if (m_paragraphs.empty())
            return;
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size());
        paragraph.text += text;
        paragraph.collapsible = collapsibleAfter;
        if (asRun)
            addRun(paragraph, text);
    }

    void addRun(Paragraph& paragraph, QStringView text)
    {
        if (!m_wantBlocks || text.isEmpty())
            return;
        appendRunText(paragraph.block.runs, text, m_spanStyles.empty() ? 0 : m_spanStyles.back(), m_link);
    }

    // Where a finished paragraph's block goes; none when blocks are not
    // wanted here.
    std::vector<Document::Block>* blockTarget()
    {
        if (m_blockTargets.empty())
            return nullptr;
        const BlockTarget& target = m_blockTargets.back();
        // More paragraphs open than when the target was opened means a frame inside a paragraph. A
        // cell opened with none open takes a plain paragraph itself (0 is not more than 0), while
        // a text box paragraph ending inside that one finds 1 open, and its block waits with the
        // outer paragraph.
        return m_paragraphs.size() > target.paragraphs ? &m_paragraphs.back().anchoredBlocks : target.blocks;
    }

    // A table, row or cell begins: its content goes inside it. Nesting
    // deeper than the model holds is read into the cell it stands in.
    Kind openBlock(Document::Block::Kind blockKind, Kind kind)
    {
        // Returning Other when no target was opened matters at the end tag: endElement pops a
        // block target only for the table, row and cell kinds, so the pushes and pops stay paired
        // even past the depth limit.
        std::vector<Document::Block>* to = blockTarget();
        if (!to || m_blockTargets.size() >= std::size_t(Document::maxBlockDepth))
            return Kind::Other;
        to->emplace_back();
        to->back().kind = blockKind;
        m_blockTargets.push_back({&to->back().children, m_paragraphs.size()});
        return kind;
    }

    // Runs of white space in OpenDocument text are one space, and none at
    // the start of a paragraph; text:s, text:tab and text:line-break stand
    // for what collapses.
    void appendCollapsed(QStringView text)
    {
        // The flag outlives the call, so white space is collapsed across spans: "a " followed by "
        // b" in the next span gives "a b", because the first space leaves the flag set and the
        // second is dropped. Only these four characters collapse; a no-break space is kept.
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size());
        for (const QChar c : text) {
            const bool space =
                c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
            if (space && paragraph.collapsible)
                continue;
            paragraph.text += space ? QChar(QLatin1Char(' ')) : c;
            paragraph.collapsible = space;
            if (m_wantBlocks) {
                const QChar shown = space ? QChar(QLatin1Char(' ')) : c;
                addRun(paragraph, QStringView(&shown, 1));
            }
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
            } else if (name == QLatin1String("soft-page-break")) {
                pageBreak();
            } else if (name == QLatin1String("s")) {
                // An absent count reads as 0 and is raised to 1, so a bare element is one space
                // and a count of 3 is three. The upper bound keeps one small element from asking
                // for a huge string.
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
                // A negative start is raised to 0, as -1 would be taken for no start value.
                if (!start.isEmpty())
                    item.start = qMax(0, start.toInt());
                m_items.push_back(item);
            } else if (name == QLatin1String("list-header") && parent() == Kind::List) {
                kind = Kind::ListHeader;
                // Marked as labelled, since a list header carries no number. It still needs an
                // entry, because endElement pops one for a header just as for an item.
                m_items.push_back({kNotCounted, true});
            } else if (name == QLatin1String("span")) {
                kind = Kind::Span;
                // Each entry already includes the spans around it: an italic span inside a bold
                // one holds both flags, and popping it gives back bold alone. A style name that is
                // not known adds nothing.
                const quint8 outer = m_spanStyles.empty() ? 0 : m_spanStyles.back();
                m_spanStyles.push_back(
                    outer | m_textStyles.value(attributes.value(kTextNs, QStringLiteral("style-name")).toString()));
            } else if (name == QLatin1String("a")) {
                kind = Kind::Link;
                m_link = attributes.value(kXlinkNs, QStringLiteral("href")).left(8192).toString();
            } else if (name == QLatin1String("note")) {
                kind = Kind::Note;
                m_citation.clear();
                // Counts from 1 in the order the notes are met. The number joins the reference in
                // the text to the note's block, whatever mark the document shows.
                ++m_notesMet;
            } else if (name == QLatin1String("note-citation") && parent() == Kind::Note) {
                kind = Kind::NoteCitation;
                ++m_citationDepth;
            } else if (name == QLatin1String("note-body") && parent() == Kind::Note) {
                kind = Kind::NoteBody;
                // The note's paragraphs are its own, whatever paragraph holds it.
                m_held.push_back(std::move(m_paragraphs));
                m_paragraphs.clear();
                // A deque, because the sink points at its last entry: adding at the end does not
                // move the entries already there, as a vector might. Sink and entry are taken off
                // again together at the end of the note's body.
                m_noteLines.emplace_back();
                m_sinks.push_back(&m_noteLines.back());
                // The block targets are set aside with the paragraphs. The note's own target is
                // opened at 0 paragraphs, which fits only the emptied stack. A note met where no
                // blocks are gathered gets none either.
                m_noteTargets.push_back(m_blockTargets);
                m_blockTargets.clear();
                if (m_wantBlocks && !m_noteTargets.back().empty()) {
                    m_noteBlocks.emplace_back();
                    m_noteBlocks.back().kind = Document::Block::Kind::Note;
                    m_noteBlocks.back().label = QString::number(m_notesMet);
                    m_blockTargets.push_back({&m_noteBlocks.back().children, 0});
                }
            } else if (name == QLatin1String("list-style") && parent() != Kind::Paragraph) {
                kind = Kind::ListStyle;
                // The pointer serves only the levels inside this element and is cleared at its end
                // tag: adding another style to the hash may move the entries. The style is then
                // reset, so one in content.xml with the same name as one in styles.xml replaces it
                // whole.
                m_definedStyle = &m_listStyles[attributes.value(kStyleNs, QStringLiteral("name")).toString()];
                *m_definedStyle = ListStyle();
            } else if (name == QLatin1String("outline-style")) {
                kind = Kind::OutlineStyle;
                m_definedStyle = &m_outline;
            } else if ((parent() == Kind::ListStyle && name.startsWith(QLatin1String("list-level-style-")))
                       || (parent() == Kind::OutlineStyle && name == QLatin1String("outline-level-style")))
                defineLevel(name, attributes);
        } else if (ns == kTableNs) {
            // A table in a frame is no part of the body's flow.
            if (name == QLatin1String("table") && (!m_tableStarts.empty() || sink() == &m_body))
                m_tableStarts.push_back(m_kinds.size());
            if (name == QLatin1String("table"))
                kind = openBlock(Document::Block::Kind::Table, Kind::Table);
            else if (name == QLatin1String("table-row"))
                kind = openBlock(Document::Block::Kind::Row, Kind::TableRow);
            else if (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell"))
                // A cell spanning columns is followed by covered cells for
                // them: each is a cell of its own, left empty.
                kind = openBlock(Document::Block::Kind::Cell, Kind::TableCell);
        } else if (ns == kOfficeNs && name == QLatin1String("text") && m_sinks.empty()) {
            kind = Kind::Body;
            m_bodyFound = true;
            m_sinks.push_back(&m_body);
            if (m_wantBlocks)
                m_blockTargets.push_back({&m_bodyBlocks, 0});
        } else if ((ns == kStyleNs || ns == kLibreOfficeNs) && isRunningHead(name)
                   && attributes.value(kStyleNs, QStringLiteral("display")) != QLatin1String("false")
                   && m_sinks.empty()) {
            kind = Kind::HeaderOrFooter;
            m_inHeaderOrFooter = true;
            // The text is gathered afresh for each header or footer. No block target is open here,
            // so running heads give lines but no blocks.
            m_running = Lines();
            m_runningIsFooter = name.startsWith(QLatin1String("footer"));
            // The place is an index into m_pageRunning, so the master page's end can give the
            // texts in a fixed order, however the file orders them.
            m_runningPlace = name.endsWith(QLatin1String("-first")) ? 0 : name.endsWith(QLatin1String("-left")) ? 1 : 2;
            m_sinks.push_back(&m_running);
        } else if (ns == kStyleNs && name == QLatin1String("master-page")) {
            kind = Kind::MasterPage;
        } else if (ns == kStyleNs && name == QLatin1String("style")
                   && attributes.value(kStyleNs, QStringLiteral("family")) == QLatin1String("paragraph")) {
            // The name is kept because the page breaks stand in a child element, which has to find
            // this style again.
            m_definedParagraphStyle = attributes.value(kStyleNs, QStringLiteral("name")).toString();
            ParagraphStyle& style = m_paragraphStyles[m_definedParagraphStyle];
            style.parent = attributes.value(kStyleNs, QStringLiteral("parent-style-name")).toString();
            style.listStyle = attributes.value(kStyleNs, QStringLiteral("list-style-name")).toString();
            kind = Kind::ParagraphStyle;
        } else if (ns == kStyleNs && name == QLatin1String("paragraph-properties")
                   && parent() == Kind::ParagraphStyle) {
            ParagraphStyle& style = m_paragraphStyles[m_definedParagraphStyle];
            // An absent attribute gives -1 and leaves the answer to the parent style. Another
            // value, such as "auto" or "column", gives 0, which is an answer: it ends the search
            // and overrides a parent that breaks the page.
            const auto pageBreak = [&](const QString& attribute) {
                const QStringView value = attributes.value(kFoNs, attribute);
                return value.isEmpty() ? -1 : value == QLatin1String("page") ? 1 : 0;
            };
            style.pageBefore = pageBreak(QStringLiteral("break-before"));
            style.pageAfter = pageBreak(QStringLiteral("break-after"));
        } else if (ns == kStyleNs && name == QLatin1String("style") && m_wantBlocks
                   && attributes.value(kStyleNs, QStringLiteral("family")) == QLatin1String("text")) {
            kind = Kind::TextStyle;
            m_definedTextStyle = attributes.value(kStyleNs, QStringLiteral("name")).toString();
            // Entered as plain at once, so a style without text properties does not keep the flags
            // of an earlier one with the same name.
            m_textStyles.insert(m_definedTextStyle, 0);
        } else if (ns == kStyleNs && name == QLatin1String("text-properties") && parent() == Kind::TextStyle) {
            // Bold, italic and struck-through spans.
            const QStringView weight = attributes.value(kFoNs, QStringLiteral("font-weight"));
            const QStringView strike = attributes.value(kStyleNs, QStringLiteral("text-line-through-style"));
            // A weight may be a word or a number: "700" is bold, "500" is not, and "normal" reads
            // as 0.
            m_textStyles[m_definedTextStyle] =
                quint8((weight == QLatin1String("bold") || weight.toInt() >= 600 ? Document::Run::Bold : 0)
                       | (attributes.value(kFoNs, QStringLiteral("font-style")) == QLatin1String("italic")
                              ? Document::Run::Italic
                              : 0)
                       | (!strike.isEmpty() && strike != QLatin1String("none") ? Document::Run::Strike : 0));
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
        // Writes into the style whose start tag set m_definedStyle, and is called only for its
        // direct children. The level is reset first, so that a repeated definition takes nothing
        // over from the one before.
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
        // Absent display levels read as 0 and become 1: the item shows its own number only.
        level.displayLevels = qBound(1, attributes.value(kTextNs, QStringLiteral("display-levels")).toInt(), kLevels);
        const QStringView start = attributes.value(kTextNs, QStringLiteral("start-value"));
        // An absent start is 1, but an explicit 0 is kept, as a list may well begin at 0.
        level.start = start.isEmpty() ? 1 : qMax(0, start.toInt());
    }

    void startList(const QXmlStreamAttributes& attributes)
    {
        QString style = attributes.value(kTextNs, QStringLiteral("style-name")).toString();
        if (!m_lists.empty()) {
            // A list inside an item is that list's next level.
            const OpenList& outer = m_lists.back();
            // Past the tenth level the lists stay on the tenth, inside the counter array. The new
            // entry is built from `outer` before push_back may move the entries; `outer` must not
            // be used after it.
            m_lists.push_back(
                {style.isEmpty() ? outer.style : style, outer.counters, qMin(outer.level + 1, kLevels - 1)});
            return;
        }
        // -1 until a list to go on from is found. A named list to continue takes precedence over
        // continue-numbering, and if its id is unknown the numbering starts afresh. Continued
        // lists share one counter set: after an item 3, the first item of the next list is 4.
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
        // Continued lists are entered too, so a later list can go on from them by style or by id.
        // A later list of the same style takes the place of an earlier one.
        m_lastListByStyle.insert(style, counters);
        m_lists.push_back({style, counters, 0});
    }

    // A page break in the paragraph being read (before or after its text),
    // or between paragraphs: the next begins a page.
    void pageBreak()
    {
        if (m_paragraphs.empty()) {
            // A break between a table's rows is only noted, as the rows are not split between
            // pages; endElement acts on it when the outermost table closes.
            if (!m_tableStarts.empty())
                m_tableBreak = true;
            else if (sink() == &m_body)
                endPage();
            return;
        }
        Paragraph& paragraph = m_paragraphs.back();
        // The label does not count as text: a break right after "1." still falls before the
        // paragraph's own words, and so the paragraph begins the new page.
        const bool hasText = std::any_of(paragraph.text.cbegin() + paragraph.labelEnd, paragraph.text.cend(),
                                         [](QChar c) { return !c.isSpace(); });
        (hasText ? paragraph.pageAfter : paragraph.pageBefore) = true;
    }

    // The next line of the body begins a page.
    void endPage()
    {
        // Stores the body's length so far, which is where its last line ends. A break before the
        // first line is ignored, or the document would open with an empty page.
        if (m_body.any)
            m_pageEnds.push_back(m_body.text.size());
    }

    // Whether a paragraph style breaks the page before (or after) its
    // paragraphs, through its parents.
    bool stylePageBreak(QString styleName, bool after) const
    {
        // The limit on hops ends the search when styles name each other as parents in a circle.
        // The first style with an answer of its own decides, so a 0 in the child beats a 1 in its
        // parent.
        for (int hops = 0; !styleName.isEmpty() && hops < 32; ++hops) {
            const auto style = m_paragraphStyles.constFind(styleName);
            if (style == m_paragraphStyles.constEnd())
                break;
            const int page = after ? style->pageAfter : style->pageBefore;
            if (page >= 0)
                return page == 1;
            styleName = style->parent;
        }
        return false;
    }

    // The list style a paragraph's own style names, through its parents.
    QString paragraphListStyle(QString styleName) const
    {
        // The same walk with the same limit, but here an empty name means that the style says
        // nothing and its parent is asked.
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
        // The paragraph's own kind is not pushed yet, so this asks whether it stands directly in
        // the item. A paragraph in a section inside the item, say, gets no label.
        if (parent() == Kind::ListItem && !m_items.back().labelled && !m_lists.empty()) {
            // The item's first paragraph carries its label.
            OpenItem& item = m_items.back();
            item.labelled = true;
            const OpenList& list = m_lists.back();
            // The list's own style comes first; only a list that neither names nor inherits one
            // falls back on the paragraph's style.
            const QString styleName =
                list.style.isEmpty()
                    ? paragraphListStyle(attributes.value(kTextNs, QStringLiteral("style-name")).toString())
                    : list.style;
            const auto style = m_listStyles.constFind(styleName);
            // Both branches give a temporary copy, which the reference keeps alive to the end of
            // this block. An unknown style yields the default levels, and so a label without
            // bullet or number.
            const ListStyle& listStyle = style == m_listStyles.constEnd() ? ListStyle() : *style;
            paragraph.text = label(listStyle, m_counters[size_t(list.counters)], list.level, item.start);
            paragraph.block.kind = Document::Block::Kind::ListItem;
            paragraph.block.level = list.level;
            paragraph.block.numbered = !listStyle[list.level].bullet;
            paragraph.block.label = paragraph.text.trimmed();
        } else if (heading && m_definedOutline) {
            const int level = levelAttribute(attributes, QStringLiteral("outline-level"));
            // An outline level without a number format is not counted, so its headings leave the
            // numbers of the others alone.
            if (!m_outline[level].format.isEmpty()) {
                // The indentation a list label may have is taken off and one space is put back: a
                // heading "Scope" numbered 2.1 reads "2.1 Scope".
                paragraph.text = label(m_outline, m_outlineCounters, level, kNotCounted).trimmed();
                if (!paragraph.text.isEmpty())
                    paragraph.text += QLatin1Char(' ');
            }
        }
        // The label is not text, which pageBreak relies on. The collapsible flag is still set at
        // this point, so white space at the start of the heading or item is dropped as if no label
        // stood before it.
        paragraph.labelEnd = paragraph.text.size();
        const QString styleName = attributes.value(kTextNs, QStringLiteral("style-name")).toString();
        paragraph.pageBefore = stylePageBreak(styleName, false);
        paragraph.pageAfter = stylePageBreak(styleName, true);
        // This comes after the label on purpose: a heading that opens a list item becomes a
        // heading, not a list item, and its label is then put into its runs. Heading levels count
        // from 1, list levels from 0.
        if (heading) {
            paragraph.block.kind = Document::Block::Kind::Heading;
            paragraph.block.level = levelAttribute(attributes, QStringLiteral("outline-level")) + 1;
            // A numbered heading keeps its number.
            if (m_wantBlocks && !paragraph.text.isEmpty())
                paragraph.block.runs.push_back({Document::Run::Kind::Text, 0, paragraph.text, QString()});
        }
        m_paragraphs.push_back(std::move(paragraph));
    }

    // Counts the item and gives its prefix.
    static QString label(const ListStyle& style, Counters& counters, int level, int start)
    {
        const ListLevel& current = style[level];
        // A given start value is taken as it is; otherwise an unused counter begins at the level's
        // start and a used one goes up by one. Items without, with 5 and without a start value
        // give 1, 5, 6. At the largest int the number stays put rather than overflow.
        counters[level] = start != kNotCounted                                ? start
                          : counters[level] == kNotCounted                    ? current.start
                          : counters[level] < std::numeric_limits<int>::max() ? counters[level] + 1
                                                                              : counters[level];
        // Deeper levels begin again under each new item: after 1, 1.1, 1.2 and 2 the next inner
        // item is 2.1, not 2.3.
        for (int deeper = level + 1; deeper < kLevels; ++deeper)
            counters[deeper] = kNotCounted;
        if (current.bullet) {
            static const QString kLevelBullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
            const QString shown = current.bulletChar.trimmed();
            // Symbol-font bullets have no letter of their own.
            const bool plain = !shown.isEmpty() && (shown.at(0).unicode() < 0xE000 || shown.at(0).unicode() > 0xF8FF);
            return ListNumbering::linePrefix(level, plain ? shown : kLevelBullets[level % 3]);
        }
        // The item has been counted above even though no number shows, so a deeper level that
        // displays this one still finds its value.
        if (current.format.isEmpty())
            return ListNumbering::linePrefix(level, current.prefix + current.suffix);
        QString numbers;
        // With three display levels, the third level (index 2) runs from 0 to 2, and counters 2,
        // 1, 4 give "2.1.4" before prefix and suffix. On the first level the start would be
        // negative and is raised to 0.
        for (int shown = qMax(0, level - current.displayLevels + 1); shown <= level; ++shown) {
            // An upper level may be uncounted when its item holds nothing but an inner list. Its
            // start value stands in, so the inner item reads "1.1".
            const int value = counters[shown] == kNotCounted ? style[shown].start : counters[shown];
            if (!numbers.isEmpty())
                numbers += QLatin1Char('.');
            numbers += ListNumbering::formatNumber(value, wordFormat(style[shown].format));
            // Roman numbers and the like can grow long with a large value, so no further levels
            // are added once the label is past the limit.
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
        // A table was entered with the height of the stack before its own kind was pushed. After
        // the pop the same height means that this very table has ended: one entered at 3 is closed
        // when 3 kinds are left.
        if (!m_tableStarts.empty() && m_tableStarts.back() == m_kinds.size()) {
            m_tableStarts.pop_back();
            // A table broken across pages stands on the page where it
            // begins; the next line begins a page.
            if (m_tableStarts.empty() && m_tableBreak) {
                m_tableBreak = false;
                endPage();
            }
        }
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
            // The note's body has not begun, so the paragraph that refers to the note is still the
            // open one. The mark is added as not collapsible, which keeps a space that follows it.
            --m_citationDepth;
            // The mark stands where the note is referred to.
            appendText(m_citation.trimmed(), false, false);
            // The reference carries the same number as the label of the note's block, and is added
            // even when the mark is empty.
            if (m_wantBlocks && !m_paragraphs.empty())
                m_paragraphs.back().block.runs.push_back(
                    {Document::Run::Kind::NoteReference, 0, QString::number(m_notesMet), QString()});
            break;
        case Kind::Span:
            m_spanStyles.pop_back();
            break;
        case Kind::Link:
            m_link.clear();
            break;
        case Kind::Table:
        case Kind::TableRow:
        case Kind::TableCell:
            m_blockTargets.pop_back();
            break;
        case Kind::NoteBody: {
            // Undoes the steps of the body's start tag. Moving the vectors back rather than
            // copying them keeps the addresses that open blocks and targets hold.
            m_paragraphs = std::move(m_held.back());
            m_held.pop_back();
            m_sinks.pop_back();
            m_blockTargets = std::move(m_noteTargets.back());
            m_noteTargets.pop_back();
            // Taken out before its entry is removed. The mark is still this note's, as it is
            // cleared when the next note starts, so the text becomes, say, "1 See above". A note
            // without any line is left out.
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
            m_blockTargets.clear();
            break;
        case Kind::HeaderOrFooter: {
            m_sinks.pop_back();
            m_inHeaderOrFooter = false;
            // A running head of white space alone is ignored.
            if (m_running.any && !m_running.text.trimmed().isEmpty())
                m_pageRunning[m_runningIsFooter][m_runningPlace] = m_running.text;
            break;
        }
        case Kind::MasterPage:
            // A page's first-page text, then its left pages', then the one of
            // all pages; each text once in the document.
            for (const bool footer : {false, true}) {
                // Headers and footers are remembered apart, so a text used as both appears once in
                // each. Every slot is emptied, used or not, or the next master page would inherit
                // it.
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
            // Headings are numbered only from here on, when all levels of the outline have been
            // read.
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
        // Taken off the stack before sink and blockTarget are asked, so that both answer for what
        // surrounds the paragraph: an outer paragraph, a note, a cell or the body.
        Paragraph paragraph = std::move(m_paragraphs.back());
        m_paragraphs.pop_back();
        // White space at the end of a paragraph is dropped like that at its start.
        if (paragraph.collapsible && paragraph.text.endsWith(QLatin1Char(' ')))
            paragraph.text.chop(1);
        Lines* to = sink();
        // A paragraph outside the body, a note and the running heads is dropped whole, with its
        // anchored text and its blocks.
        if (!to)
            return;
        // Only the body's own paragraphs and tables begin pages: a break in
        // a table counts at the table's end.
        const bool flow = to == &m_body;
        // The order fixes the offsets: a break before is stored at the end of the previous line,
        // then the paragraph and its anchored text are added, and a break after is stored behind
        // both. In a table either kind is only noted.
        if (flow && !m_tableStarts.empty())
            m_tableBreak = m_tableBreak || paragraph.pageBefore || paragraph.pageAfter;
        else if (flow && paragraph.pageBefore)
            endPage();
        // Empty paragraphs are added as well, and so keep their blank lines.
        to->add(paragraph.text);
        if (paragraph.anchored.any)
            to->add(paragraph.anchored.text);
        if (flow && m_tableStarts.empty() && paragraph.pageAfter)
            endPage();
        if (std::vector<Document::Block>* blocks = blockTarget()) {
            blocks->push_back(std::move(paragraph.block));
            std::move(paragraph.anchoredBlocks.begin(), paragraph.anchoredBlocks.end(), std::back_inserter(*blocks));
        }
    }

    std::vector<Kind> m_kinds;
    std::vector<Paragraph> m_paragraphs;
    std::vector<std::vector<Paragraph>> m_held; // paragraphs around open notes
    // Where finished lines go, innermost last. Empty outside the body and the running heads, which
    // is how startElement knows that a new one of these may begin.
    std::vector<Lines*> m_sinks;
    std::deque<Lines> m_noteLines;
    Lines m_body;
    qsizetype m_bodyEnd = 0; // the body's text ends there, its notes follow
    std::vector<qsizetype> m_pageEnds;
    std::vector<std::size_t> m_tableStarts; // places in m_kinds of the tables open in the body's flow
    bool m_tableBreak = false;              // a page break in the table open there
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
    QString m_definedParagraphStyle;
    ListStyle m_outline;
    bool m_definedOutline = false;
    // A single set for the whole document, so the numbers of headings run on from section to
    // section and past lists.
    Counters m_outlineCounters = [] {
        Counters counters;
        counters.fill(kNotCounted);
        return counters;
    }();
    ListStyle* m_definedStyle = nullptr;
    // Open and remembered lists refer to their set by index, since addresses would change as the
    // vector grows.
    std::vector<Counters> m_counters;
    QHash<QString, OpenList> m_listsById;
    QHash<QString, int> m_lastListByStyle;
    std::vector<OpenList> m_lists;
    std::vector<OpenItem> m_items;

    // Has to be set before the first part is read: text styles are collected only with it on, and
    // spans in content.xml may name those of styles.xml.
    bool m_wantBlocks = false;
    std::vector<BlockTarget> m_blockTargets;             // innermost last; empty: no blocks here
    std::vector<std::vector<BlockTarget>> m_noteTargets; // those around open notes
    std::vector<Document::Block> m_bodyBlocks;
    std::deque<Document::Block> m_noteBlocks; // a deque: open notes stay put as others are added
    int m_notesMet = 0;
    QHash<QString, quint8> m_textStyles; // Document::Run::Style by text style name
    QString m_definedTextStyle;
    std::vector<quint8> m_spanStyles; // of the open spans, each with those around it
    QString m_link;                   // the target of the open link
};

// An encrypted package keeps its parts' bytes ciphered; its manifest says so.
bool isEncrypted(const DocxPackage& package)
{
    // A package without a manifest is taken as not encrypted.
    const zip_int64_t index = package.locate(QStringLiteral("META-INF/manifest.xml"));
    if (index < 0)
        return false;
    XmlPart manifest(package, zip_uint64_t(index));
    while (manifest.next()) {
        // One encrypted entry is enough to refuse the package, whichever part it belongs to.
        if (manifest.xml().isStartElement() && manifest.xml().name() == QLatin1String("encryption-data"))
            return true;
    }
    return false;
}

} // namespace

namespace {

// The document, and with `blocks` its structure as one page.
Document readOdt(const DocxPackage& package, const ProgressCallback& progress, bool blocks)
{
    // Progress counts the steps begun: 1 for opening, 2 for styles.xml and 3 for content.xml, or 1
    // and 2 when there is no styles.xml. The total is passed as 0.
    int partsBegun = 0;
    const auto beginPart = [&] {
        if (progress)
            progress({++partsBegun, 0, ExtractionProgress::Stage::Reading});
    };
    beginPart();
    const zip_int64_t content = package.locate(QStringLiteral("content.xml"));
    if (content < 0)
        throw ConversionError(QStringLiteral("not an OpenDocument text (no content.xml)"));
    // Checked before any part is parsed, as ciphered bytes would only show up as broken XML and
    // hide the real reason.
    if (isEncrypted(package))
        throw ConversionError(QStringLiteral("password protected"));

    Collector collector;
    if (blocks)
        collector.wantBlocks();
    // Styles are optional: without the part the text is still read, with default labels where a
    // style is not found and without headers and footers.
    if (const zip_int64_t styles = package.locate(QStringLiteral("styles.xml")); styles >= 0) {
        beginPart();
        XmlPart part(package, zip_uint64_t(styles));
        collector.read(part);
    }
    beginPart();
    XmlPart part(package, zip_uint64_t(content));
    collector.read(part);
    // The walk found no office:text element, so the content is of another kind than a text
    // document.
    if (!collector.hasBody())
        throw ConversionError(QStringLiteral("not an OpenDocument text"));
    Document document;
    document.format = QStringLiteral("odt");
    document.headers = collector.takeHeaders();
    document.footers = collector.takeFooters();
    document.pageSeparator = QStringLiteral("\n");
    document.bodyLine = collector.anyLine();
    // Must stay ahead of takePageEnds, which needs the body's length noted here.
    QString text = collector.takeText();
    if (blocks) {
        // With blocks the document is a single page, and the page ends found are not used.
        document.pages.push_back({0, std::move(text)});
        document.pages.front().blocks = collector.takeBlocks();
    } else
        document.pages = pagesAtLineEnds(text, collector.takePageEnds());
    return document;
}

// What meta.xml says: title, author (the first author, else the last to
// save), subject, keywords, language and the dates.
Document::Metadata readMeta(const DocxPackage& package)
{
    Document::Metadata metadata;
    QString initialCreator;
    QString lastCreator;
    // The callback is given one value at a time, and where a single-valued field occurs twice the
    // later one stays. Keywords are the exception: "a" and "b" become "a, b".
    readMetadataPart(package, QStringLiteral("meta.xml"), [&](QStringView uri, QStringView name, const QString& value) {
        const QString trimmed = value.trimmed();
        if (uri == QLatin1String("http://purl.org/dc/elements/1.1/")) {
            if (name == QLatin1String("title"))
                metadata.title = trimmed;
            else if (name == QLatin1String("creator"))
                lastCreator = trimmed;
            else if (name == QLatin1String("subject"))
                metadata.subject = trimmed;
            else if (name == QLatin1String("language"))
                metadata.language = trimmed;
            else if (name == QLatin1String("date"))
                DocumentMetadata::setDate(metadata, &Document::Metadata::modified, QStringLiteral("modified"), value,
                                          DocumentMetadata::isoDateFromW3c);
        } else if (uri == QLatin1String("urn:oasis:names:tc:opendocument:xmlns:meta:1.0")) {
            if (name == QLatin1String("initial-creator")) {
                initialCreator = trimmed;
            } else if (name == QLatin1String("creation-date")) {
                DocumentMetadata::setDate(metadata, &Document::Metadata::created, QStringLiteral("created"), value,
                                          DocumentMetadata::isoDateFromW3c);
            } else if (name == QLatin1String("keyword")) {
                DocumentMetadata::appendValue(metadata.keywords, value, QStringLiteral(", "));
            }
        }
    });
    // Decided after the whole part is read, because the two names may come in either order. A
    // first author made of white space has been trimmed to nothing and gives way to the last one.
    metadata.author = initialCreator.isEmpty() ? lastCreator : initialCreator;
    return metadata;
}

} // namespace

QString convert_odt_to_txt(const QString& path, const ProgressCallback& progress)
{
    // The temporary package lives until the whole expression is done, so it outlasts the reading.
    // Metadata is not read, as the plain text does not need it.
    return documentText(readOdt(DocxPackage(path), progress, false));
}

Document read_odt(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    // The package is opened once and serves both steps. The metadata comes second, so a document
    // that cannot be read throws before meta.xml is looked at.
    const DocxPackage package(path);
    Document document = readOdt(package, progress, options.blocks);
    document.metadata = readMeta(package);
    return document;
}
