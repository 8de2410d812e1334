#include "helper_DOCXtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCXtoText_math.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <type_traits>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Documents embedded in documents (w:altChunk) are read this deep; their
// bytes and the parts read for charts and diagrams together come to at most
// this much, however often the body refers to them.
constexpr int kMaxEmbedding = 8;
constexpr int kMaxEmbeddedBytes = 128 * 1024 * 1024;

struct Embedding
{
    int depth = 0;
    int bytesLeft = kMaxEmbeddedBytes;
    ProgressCallback progress;
    int partsBegun = 0;

    // Parts of embedded documents count too: each is a sign of life.
    void beginPart()
    {
        if (progress)
            progress({++partsBegun, 0, ExtractionProgress::Stage::Reading});
    }

    // Counts a part read for a drawing against the budget.
    void charge(const DocxPackage& package, zip_uint64_t index)
    {
        zip_stat_t stat;
        if (zip_stat_index(package.archive(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
            || stat.size > zip_uint64_t(bytesLeft))
            throw ConversionError(QStringLiteral("document too large"));
        bytesLeft -= int(stat.size);
    }
};

// What a package's text holds besides its body and notes. A document
// embedded in another stands inside the outer one's pages: its own headers,
// footers and comments are not shown.
struct Stories
{
    bool pageFurniture = false; // headers and footers
    bool comments = false;
};

// A package's text in its parts: the running heads apart from the body, its
// notes and comments, and where the editor broke the body's pages.
struct PackageText
{
    QStringList headers;
    QString text;
    std::vector<qsizetype> pageEnds; // line ends in `text` between two pages
    QStringList footers;
};

// With `blocks`, the document's structure goes there as well.
PackageText readPackage(const DocxPackage& package, Embedding& embedding, Stories stories = {},
                        std::vector<Document::Block>* blocks = nullptr);

// Moves to the part's root element; true when it is WordprocessingML's `name`.
bool hasWordRoot(XmlPart& part, QLatin1String name)
{
    while (part.next()) {
        if (part.xml().isStartElement())
            return isWordNamespace(part.xml().namespaceUri()) && part.xml().name() == name;
    }
    return false;
}

// Fields whose result is a page number or count: in a header or footer it
// changes from page to page, so it is no text of the document.
bool isPageNumberField(QStringView instruction)
{
    instruction = instruction.trimmed();
    int end = 0;
    while (end < instruction.size() && instruction.at(end).isLetter())
        ++end;
    const QStringView name = instruction.left(end);
    for (const char* field : {"PAGE", "NUMPAGES", "SECTIONPAGES", "PAGEREF"}) {
        if (name.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Edges of lines that hold nothing: headers end with an empty paragraph.
QString withoutBlankEdges(const QString& text)
{
    int start = 0;
    int end = text.size();
    while (start < end && text.at(start) == QLatin1Char('\n'))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char('\n'))
        --end;
    return text.mid(start, end - start);
}

// commentsExtended: the paragraph id of each reply's parent comment, by the
// paragraph id of the reply's last paragraph.
QHash<QString, QString> readReplyParents(XmlPart& part)
{
    static const QString kWord2012 = QStringLiteral("http://schemas.microsoft.com/office/word/2012/wordml");
    QHash<QString, QString> parents;
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (!xml.isStartElement() || xml.name() != QLatin1String("commentEx") || xml.namespaceUri() != kWord2012)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString parent = attributes.value(kWord2012, QLatin1String("paraIdParent")).toString();
        if (!parent.isEmpty())
            parents.insert(attributes.value(kWord2012, QLatin1String("paraId")).toString(), parent);
    }
    return parents;
}

// Walks the document part in one streamed pass and collects the paragraphs'
// lines; then the notes the body refers to.
class TextCollector
{
public:
    TextCollector(const DocxPackage& package, Embedding& embedding, ListNumbering& numbering)
        : m_package(package)
        , m_embedding(embedding)
        , m_numbering(numbering)
    {}

    void readBody(XmlPart& part, const Relationships& relationships)
    {
        // The main part of a spreadsheet or theme package is no document.
        bool rootFound = false;
        while (!rootFound && part.next())
            rootFound = part.xml().isStartElement();
        if (!rootFound || !isWordNamespace(part.xml().namespaceUri()) || part.xml().name() != QLatin1String("document"))
            throw ConversionError(QStringLiteral("not a Word document"));
        m_kinds.push_back(Kind::Other);
        m_story = Story::Body;
        m_sink = &m_body;
        m_relationships = &relationships;
        m_blockTargets.clear();
        if (m_wantBlocks)
            m_blockTargets.push_back({&m_bodyBlocks, 0, 1});
        walk(part);
    }

    bool refersToNotes(bool endnotes) const { return !m_noteMarks[endnotes].isEmpty(); }

    void readNotes(XmlPart& part, bool endnotes, const Relationships& relationships)
    {
        m_story = Story::Notes;
        m_sink = nullptr;
        m_blockTargets.clear();
        m_readingEndnotes = endnotes;
        m_relationships = &relationships;
        walk(part);
    }

    // The relationship ids of the body's headers or footers: section by
    // section, first page, even pages, then the default; each id once.
    QStringList pageFurnitureIds(bool footers) const
    {
        std::vector<PageFurniture> references;
        for (const PageFurniture& reference : m_pageFurniture) {
            if (reference.footer == footers)
                references.push_back(reference);
        }
        std::stable_sort(references.begin(), references.end(), [](const PageFurniture& a, const PageFurniture& b) {
            return a.section != b.section ? a.section < b.section : a.rank < b.rank;
        });
        QStringList ids;
        for (const PageFurniture& reference : references)
            ids.append(reference.id);
        return ids;
    }

    // The text of a header (w:hdr) or footer (w:ftr) part, without empty
    // lines at its edges; empty when the part is not one.
    QString readPageFurniture(XmlPart& part, bool footer, const Relationships& relationships)
    {
        if (!hasWordRoot(part, footer ? QLatin1String("ftr") : QLatin1String("hdr")))
            return QString();
        Lines lines;
        m_kinds.push_back(Kind::Other);
        m_story = Story::PageFurniture;
        m_sink = &lines;
        m_blockTargets.clear();
        m_relationships = &relationships;
        walk(part);
        return withoutBlankEdges(lines.text);
    }

    void readComments(XmlPart& part, const Relationships& relationships)
    {
        m_story = Story::Comments;
        m_sink = nullptr;
        m_blockTargets.clear();
        m_relationships = &relationships;
        walk(part);
    }

    // Each comment with text as a line "[Comment: AUTHOR: TEXT]", in the
    // order of their anchors (comments without one last, as saved), each
    // thread's replies after the comment they answer. `replyParents` comes
    // from readReplyParents.
    QStringList takeComments(const QHash<QString, QString>& replyParents)
    {
        const int count = int(m_comments.size());
        std::vector<int> order(size_t(count), 0);
        std::iota(order.begin(), order.end(), 0);
        auto anchor = [this](int comment) {
            return m_commentAnchors.value(m_comments[size_t(comment)].id, std::numeric_limits<int>::max());
        };
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return anchor(a) < anchor(b); });

        QHash<QString, int> byParagraph;
        for (int i = 0; i < count; ++i) {
            if (!m_comments[size_t(i)].paraId.isEmpty() && !byParagraph.contains(m_comments[size_t(i)].paraId))
                byParagraph.insert(m_comments[size_t(i)].paraId, i);
        }
        std::vector<int> parent(size_t(count), -1);
        auto replies = std::vector<std::vector<int>>(size_t(count));
        for (const int i : order) {
            const auto parentId = replyParents.constFind(m_comments[size_t(i)].paraId);
            const int parentIndex = parentId == replyParents.constEnd() ? -1 : byParagraph.value(*parentId, -1);
            if (parentIndex >= 0 && parentIndex != i) {
                parent[size_t(i)] = parentIndex;
                replies[size_t(parentIndex)].push_back(i);
            }
        }

        QStringList lines;
        std::vector<bool> written(size_t(count), false);
        auto writeThread = [&](int first) {
            std::vector<int> pending{first};
            while (!pending.empty()) {
                const int i = pending.back();
                pending.pop_back();
                if (written[size_t(i)])
                    continue;
                written[size_t(i)] = true;
                const Comment& comment = m_comments[size_t(i)];
                // One paragraph, whatever its lines.
                QStringList parts = comment.text.text.split(QLatin1Char('\n'));
                for (QString& part : parts)
                    part = part.trimmed();
                parts.removeAll(QString());
                const QString text = parts.join(QLatin1Char(' '));
                if (!text.isEmpty()) {
                    lines.append(QLatin1String("[Comment: ")
                                 + (comment.author.isEmpty() ? QString() : comment.author + QLatin1String(": ")) + text
                                 + QLatin1Char(']'));
                }
                pending.insert(pending.end(), replies[size_t(i)].rbegin(), replies[size_t(i)].rend());
            }
        };
        for (const int i : order) {
            if (parent[size_t(i)] < 0)
                writeThread(i);
        }
        // Replies whose parents answer each other in a loop have no thread to
        // stand in: each stands as one.
        for (const int i : order)
            writeThread(i);
        return lines;
    }

    // Structure beside the lines: paragraphs, headings, list items, tables,
    // styled and linked runs, notes.
    void wantBlocks() { m_wantBlocks = true; }

    // The body's blocks, then each note with text, in the order the body
    // refers to them.
    std::vector<Document::Block> takeBlocks()
    {
        std::vector<Document::Block> blocks = std::move(m_bodyBlocks);
        for (const NoteReference& reference : qAsConst(m_references)) {
            const auto note = m_noteBlocks.find(noteKey(reference.endnote, reference.id));
            if (note != m_noteBlocks.end() && !note->second.children.empty())
                blocks.push_back(std::move(note->second));
        }
        return blocks;
    }

    // The body, then each note once after its mark, in the order the body
    // refers to them.
    QString takeText()
    {
        m_bodyEnd = m_body.text.size();
        for (const NoteReference& reference : qAsConst(m_references)) {
            const Lines note = m_notes[reference.endnote].value(reference.id);
            if (!note.any)
                continue;
            // Word puts a space between a note's own mark and its text.
            int start = 0;
            while (start < note.text.size()
                   && (note.text.at(start) == QLatin1Char(' ') || note.text.at(start) == QLatin1Char('\t')))
                ++start;
            const QStringView text = QStringView(note.text).mid(start);
            m_body.add(reference.mark.isEmpty() ? text.toString() : reference.mark + QLatin1Char(' ') + text);
        }
        return m_body.text;
    }

    // Where the body's pages end, as offsets of line ends in takeText's
    // text; none at the body's end, where only its notes follow.
    std::vector<qsizetype> takePageEnds()
    {
        std::vector<qsizetype> ends = std::move(m_pageEnds);
        ends.erase(std::remove_if(ends.begin(), ends.end(), [this](qsizetype end) { return end >= m_bodyEnd; }),
                   ends.end());
        return ends;
    }

private:
    // The part being read: what its elements mean depends on it.
    enum class Story : quint8 { Body, Notes, PageFurniture, Comments };

    enum class Kind : quint8 {
        Other,
        Wrapper, // an element not otherwise read, inside a paragraph: its run text is shown
        Paragraph,
        ParagraphProperties,
        NumberingProperties,
        ParagraphMark,
        Run,
        Text,
        Instruction, // a field's instruction in a header or footer
        RunProperties,
        Table,
        TableRow,
        TableCell,
        TableCellProperties,
        FieldBegin, // w:fldChar that opens a field: may hold a legacy form field's data
        FormData,
        CheckBox,
        DropDown,
        MathParagraph,
    };

    struct Paragraph
    {
        QString text;
        QString styleId;
        int numId = -1;
        int level = -1;
        bool markRemoved = false; // a deleted or moved-away mark joins it to the next paragraph
        bool breakDue = false;    // display math ended: what follows starts a line
        Lines textBoxes;          // lines of text boxes anchored here, placed after the paragraph
        int outline = -1;         // w:outlineLvl
        // A page break (w:br of type page, w:lastRenderedPageBreak,
        // w:pageBreakBefore) before any of its text: the paragraph begins a
        // page; after some: it belongs to the page where it begins, the
        // next begins a page.
        bool pageBefore = false;
        bool pageAfter = false;
        std::vector<Document::Run> runs;
        std::vector<Document::Block> textBoxBlocks;
    };
    // Open blocks point into paragraphs' text box blocks, which a growing
    // m_paragraphs must move, not copy.
    static_assert(std::is_nothrow_move_constructible_v<Paragraph>);

    // Where blocks go: the body, a note, a table's cell.
    struct BlockTarget
    {
        std::vector<Document::Block>* blocks;
        std::size_t paragraphs; // open when it was opened: deeper ones are text boxes
        int span;               // a cell's columns
    };

    struct NoteReference
    {
        bool endnote;
        QString id;
        QString mark;
    };

    // An open complex field. A legacy check box or drop-down list shows no
    // result of its own: its state is in its form data.
    struct Field
    {
        enum class Form : quint8 { None, CheckBox, DropDown };
        bool inResult = false;
        bool hidesResult = false; // a page number in a header or footer
        Form form = Form::None;
        bool checked = false;
        bool checkedGiven = false;
        bool resultGiven = false;
        int wantedEntry = 0; // the chosen entry of a drop-down list
        int entries = 0;
        QString entry;
        QString instruction; // its start, enough for the field's name
    };

    struct PageFurniture
    {
        int section;
        int rank; // first page, even pages, default
        bool footer;
        QString id;
    };

    struct Comment
    {
        QString id;
        QString author;
        QString paraId; // of its last paragraph: replies name their parent by it
        Lines text;
    };

    Kind parent() const { return m_kinds.empty() ? Kind::Other : m_kinds.back(); }

    bool textWanted() const { return m_fieldCodes == 0 && !m_paragraphs.empty(); }

    // Where block-level content goes: after the paragraph it is anchored in
    // (inside a text box), else as the next lines.
    Lines* blockSink() { return m_paragraphs.empty() ? m_sink : &m_paragraphs.back().textBoxes; }

    void addBlockLines(const QStringList& lines)
    {
        Lines* to = blockSink();
        if (!to)
            return;
        std::vector<Document::Block>* blocks = blockTarget();
        for (const QString& line : lines) {
            to->add(line);
            if (blocks)
                addParagraphs(*blocks, line);
        }
    }

    template <typename Text> // QString or QStringView
    void appendText(const Text& text, bool asRun = true)
    {
        if (!textWanted())
            return;
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size() + 1);
        if (paragraph.breakDue && !text.isEmpty()) {
            paragraph.text += QLatin1Char('\n');
            paragraph.breakDue = false;
            addRun(paragraph, QStringView(u"\n"));
        }
        paragraph.text += text;
        if (asRun)
            addRun(paragraph, QStringView(text));
    }

    void addRun(Paragraph& paragraph, QStringView text)
    {
        if (!m_wantBlocks || text.isEmpty())
            return;
        appendRunText(paragraph.runs, text, m_runStyle, m_link);
    }

    // Where a finished paragraph's block goes; none when blocks are not
    // wanted or the paragraph's lines go nowhere.
    std::vector<Document::Block>* blockTarget()
    {
        if (m_blockTargets.empty())
            return nullptr;
        const BlockTarget& target = m_blockTargets.back();
        return m_paragraphs.size() > target.paragraphs ? &m_paragraphs.back().textBoxBlocks : target.blocks;
    }

    // A table, row or cell begins: its content goes inside it. Nesting
    // deeper than the model holds is read into the cell it stands in.
    Kind openBlock(Document::Block::Kind blockKind, Kind kind)
    {
        std::vector<Document::Block>* to = blockTarget();
        if (!to || !m_sink || m_blockTargets.size() >= std::size_t(Document::maxBlockDepth))
            return Kind::Other;
        to->emplace_back();
        to->back().kind = blockKind;
        m_blockTargets.push_back({&to->back().children, m_paragraphs.size(), 1});
        return kind;
    }

    void closeBlock(Kind kind)
    {
        const int span = m_blockTargets.back().span;
        m_blockTargets.pop_back();
        // A cell merged across columns stands for them all: the rest empty.
        if (kind == Kind::TableCell && span > 1 && !m_blockTargets.empty()) {
            std::vector<Document::Block>* row = m_blockTargets.back().blocks;
            for (int column = 1; column < span; ++column) {
                row->emplace_back();
                row->back().kind = Document::Block::Kind::Cell;
            }
        }
    }

    Document::Block paragraphBlock(Paragraph& paragraph, const ListNumbering::Label& label) const
    {
        Document::Block block;
        block.runs = std::move(paragraph.runs);
        if (const int heading = m_numbering.headingLevel(paragraph.styleId, paragraph.outline); heading > 0) {
            block.kind = Document::Block::Kind::Heading;
            block.level = heading;
            // A numbered heading keeps its number.
            if (label.level >= 0)
                block.runs.insert(block.runs.begin(), Document::Run{Document::Run::Kind::Text, 0,
                                                                    label.text + QLatin1Char(' '), QString()});
        } else if (label.level >= 0) {
            block.kind = Document::Block::Kind::ListItem;
            block.level = label.level;
            block.numbered = !label.bullet;
            block.label = label.text;
        }
        return block;
    }

    static QString noteKey(bool endnote, const QString& id)
    {
        return (endnote ? QLatin1Char('e') : QLatin1Char('f')) + id;
    }

    void walk(XmlPart& part)
    {
        // A field left open by a damaged part must not silence the next one.
        m_fields.clear();
        m_fieldCodes = 0;
        int skipDepth = 0;
        while (part.next()) {
            QXmlStreamReader& xml = part.xml();
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement: {
                if (skipDepth > 0) {
                    ++skipDepth;
                    break;
                }
                // Compared once per element: most elements are WordprocessingML.
                const bool word = isWordNamespace(xml.namespaceUri());
                const AlternateContent::Role alternative =
                    word ? AlternateContent::Role::Content : m_alternatives.start(part);
                if (alternative == AlternateContent::Role::Skipped)
                    skipDepth = 1;
                if (alternative != AlternateContent::Role::Content)
                    break;
                if (skipped(xml, word, m_story)) {
                    if (parent() == Kind::ParagraphMark && xml.name() != QLatin1String("rPrChange"))
                        m_paragraphs.back().markRemoved = true;
                    skipDepth = 1;
                } else if (m_mathDepth > 0) {
                    ++m_mathDepth;
                    m_math.start(xml.name(), xml.attributes());
                } else
                    startElement(xml, word);
                break;
            }
            case QXmlStreamReader::EndElement:
                if (skipDepth > 0)
                    --skipDepth;
                else if (m_alternatives.end(xml))
                    break;
                else if (m_mathDepth > 0) {
                    m_math.end();
                    if (--m_mathDepth == 0)
                        endMath();
                } else
                    endElement(xml);
                break;
            case QXmlStreamReader::Characters:
                if (skipDepth > 0)
                    break;
                if (m_mathDepth > 0)
                    m_math.characters(xml.text());
                else if (parent() == Kind::Text)
                    appendText(xml.text());
                else if (parent() == Kind::Instruction && !m_fields.empty() && !m_fields.back().inResult)
                    m_fields.back().instruction += xml.text().left(32 - m_fields.back().instruction.size());
                break;
            default:
                break;
            }
        }
        if (!m_carried.isEmpty() && m_sink) {
            m_sink->add(m_carried);
            if (std::vector<Document::Block>* blocks = blockTarget()) {
                blocks->emplace_back();
                blocks->back().runs = std::move(m_carriedRuns);
            }
        }
        m_carried.clear();
        m_carriedRuns.clear();
    }

    // Content that is not part of the visible text: deletions, text moved
    // away, field instructions, ruby annotations and the former properties of
    // a tracked change; in a header or footer, simple page number fields.
    // There field instructions are read: they tell page numbers apart.
    static bool skipped(const QXmlStreamReader& xml, bool word, Story story)
    {
        if (!word)
            return false;
        const QStringView name = xml.name();
        if (story == Story::PageFurniture)
            return name == QLatin1String("fldSimple")
                       ? isPageNumberField(wordAttribute(xml.attributes(), QLatin1String("instr")))
                       : name != QLatin1String("instrText") && skippedAnywhere(name);
        return skippedAnywhere(name);
    }

    static bool skippedAnywhere(QStringView name)
    {
        return (name == QLatin1String("del") || name == QLatin1String("moveFrom") || name == QLatin1String("rt")
                || name == QLatin1String("instrText") || name == QLatin1String("delText")
                || name == QLatin1String("delInstrText") || name == QLatin1String("pPrChange")
                || name == QLatin1String("rPrChange"));
    }

    void startElement(const QXmlStreamReader& xml, bool word)
    {
        Kind kind = Kind::Other;
        const Kind above = parent();
        const QStringView name = xml.name();
        if (word) {
            if (name == QLatin1String("r")) {
                kind = Kind::Run;
                m_runStyle = 0;
            } else if (name == QLatin1String("t"))
                kind = above == Kind::Run || above == Kind::Wrapper ? Kind::Text : Kind::Other;
            else if (name == QLatin1String("p")) {
                kind = Kind::Paragraph;
                // Replies name their parent comment by its last paragraph.
                if (m_story == Story::Comments && m_paragraphs.empty() && m_sink)
                    m_comments.back().paraId = xml.attributes()
                                                   .value(QLatin1String("http://schemas.microsoft.com/office/word/2010/"
                                                                        "wordml"),
                                                          QLatin1String("paraId"))
                                                   .toString();
                m_paragraphs.emplace_back();
                m_paragraphs.back().text = std::move(m_carried);
                m_paragraphs.back().runs = std::move(m_carriedRuns);
                m_carried.clear();
                m_carriedRuns.clear();
            } else if (name == QLatin1String("pPr"))
                kind = above == Kind::Paragraph ? Kind::ParagraphProperties : Kind::Other;
            else if (above == Kind::Run)
                kind = runElement(xml);
            else if (above == Kind::RunProperties)
                runProperty(xml);
            else if (above == Kind::ParagraphProperties && name == QLatin1String("rPr"))
                kind = Kind::ParagraphMark;
            else if (above == Kind::ParagraphProperties && name == QLatin1String("numPr"))
                kind = Kind::NumberingProperties;
            else if (above == Kind::ParagraphProperties && name == QLatin1String("pStyle"))
                m_paragraphs.back().styleId = wordAttribute(xml.attributes(), QLatin1String("val")).toString();
            else if (above == Kind::NumberingProperties && name == QLatin1String("numId"))
                m_paragraphs.back().numId = wordAttribute(xml.attributes(), QLatin1String("val")).toInt();
            else if (above == Kind::NumberingProperties && name == QLatin1String("ilvl"))
                m_paragraphs.back().level = wordAttribute(xml.attributes(), QLatin1String("val")).toInt();
            else if (above == Kind::ParagraphProperties && name == QLatin1String("pageBreakBefore"))
                m_paragraphs.back().pageBefore =
                    m_paragraphs.back().pageBefore || isOn(wordAttribute(xml.attributes(), QLatin1String("val")));
            else if (above == Kind::ParagraphProperties && name == QLatin1String("outlineLvl"))
                m_paragraphs.back().outline = wordAttribute(xml.attributes(), QLatin1String("val")).toInt();
            else if (name == QLatin1String("tbl")) {
                kind = openBlock(Document::Block::Kind::Table, Kind::Table);
                // A table in a text box is no part of the body's flow.
                if (m_story == Story::Body && (m_tableDepth > 0 || m_paragraphs.empty()))
                    ++m_tableDepth;
            } else if (name == QLatin1String("tr"))
                kind = openBlock(Document::Block::Kind::Row, Kind::TableRow);
            else if (name == QLatin1String("tc"))
                kind = openBlock(Document::Block::Kind::Cell, Kind::TableCell);
            else if (above == Kind::TableCell && name == QLatin1String("tcPr"))
                kind = Kind::TableCellProperties;
            else if (above == Kind::TableCellProperties && name == QLatin1String("gridSpan"))
                m_blockTargets.back().span =
                    qBound(1, wordAttribute(xml.attributes(), QLatin1String("val")).toInt(), 64);
            else if (name == QLatin1String("hyperlink") && m_wantBlocks && m_relationships) {
                // Only links out of the document: a bookmark's text stays text.
                m_link = m_relationships->externalById.value(
                    relationshipAttribute(xml.attributes(), QLatin1String("id")).toString());
                m_linkDepth = int(m_kinds.size());
            } else if (above == Kind::FieldBegin || above == Kind::FormData || above == Kind::CheckBox
                       || above == Kind::DropDown)
                kind = formElement(xml, above);
            else if (name == QLatin1String("altChunk"))
                embeddedChunk(relationshipAttribute(xml.attributes(), QLatin1String("id")).toString());
            else if (m_story == Story::Notes
                     && (name == QLatin1String("footnote") || name == QLatin1String("endnote"))) {
                const QString id = wordAttribute(xml.attributes(), QLatin1String("id")).toString();
                m_sink = m_noteMarks[m_readingEndnotes].contains(id) ? &m_notes[m_readingEndnotes][id] : nullptr;
                m_blockTargets.clear();
                if (m_sink && m_wantBlocks) {
                    Document::Block& note = m_noteBlocks[noteKey(m_readingEndnotes, id)];
                    note.kind = Document::Block::Kind::Note;
                    note.label = noteKey(m_readingEndnotes, id);
                    m_blockTargets.push_back({&note.children, m_paragraphs.size(), 1});
                }
            } else if (m_story == Story::Body
                       && (name == QLatin1String("headerReference") || name == QLatin1String("footerReference")))
                pageFurnitureReference(xml);
            else if (m_story == Story::Body && name == QLatin1String("sectPr"))
                ++m_sections;
            else if (name == QLatin1String("commentRangeStart"))
                commentAnchor(xml);
            else if (m_story == Story::Comments && name == QLatin1String("comment"))
                beginComment(xml);
        } else if (MathText::isMathNamespace(xml.namespaceUri())) {
            if (name == QLatin1String("oMathPara")) {
                kind = Kind::MathParagraph;
            } else if (name == QLatin1String("oMath")) {
                // Everything inside goes to the math reader; nothing is pushed here.
                m_mathDepth = 1;
                m_math.start(name, xml.attributes());
                return;
            }
        } else if (above == Kind::Run && name == QLatin1String("symEx")
                   && xml.namespaceUri()
                          == QLatin1String("http://schemas.microsoft.com/office/word/2015/wordml/symex")) {
            // An emoji or symbol written by code point, the newer w:sym.
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const uint code = attributes.value(xml.namespaceUri().toString(), QLatin1String("char")).toUInt(&ok, 16);
            if (ok)
                appendText(symbolFontText(
                    attributes.value(xml.namespaceUri().toString(), QLatin1String("font")).toString(), code));
        } else if (name == QLatin1String("docPr") && m_wantBlocks && textWanted()
                   && (xml.namespaceUri()
                           == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")
                       || xml.namespaceUri()
                              == QLatin1String("http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing"))) {
            const QString alt = xml.attributes().value(QLatin1String("descr")).left(4096).toString().simplified();
            if (!alt.isEmpty())
                m_paragraphs.back().runs.push_back({Document::Run::Kind::Image, 0, alt, QString()});
        } else
            drawingPart(xml);
        // Text below an element this reader does not know is shown as Word
        // shows it; properties hold none.
        if (kind == Kind::Other && (above == Kind::Paragraph || above == Kind::Run || above == Kind::Wrapper)
            && !name.endsWith(QLatin1String("Pr")))
            kind = Kind::Wrapper;
        m_kinds.push_back(kind);
    }

    void pageFurnitureReference(const QXmlStreamReader& xml)
    {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString id = relationshipAttribute(attributes, QLatin1String("id")).toString();
        const bool footer = xml.name().at(0) == QLatin1Char('f');
        // Sections repeat their references: each is kept once, as first met.
        if (!m_pageFurnitureSeen[footer].contains(id)) {
            m_pageFurnitureSeen[footer].insert(id);
            const QStringView type = wordAttribute(attributes, QLatin1String("type"));
            const int rank = type == QLatin1String("first") ? 0 : type == QLatin1String("even") ? 1 : 2;
            m_pageFurniture.push_back({m_sections, rank, footer, id});
        }
    }

    // A comment's place: where its range starts, or its mark when it has none.
    void commentAnchor(const QXmlStreamReader& xml)
    {
        if (m_story == Story::Comments)
            return;
        const QString id = wordAttribute(xml.attributes(), QLatin1String("id")).toString();
        if (!m_commentAnchors.contains(id))
            m_commentAnchors.insert(id, m_commentAnchors.size());
    }

    void beginComment(const QXmlStreamReader& xml)
    {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString id = wordAttribute(attributes, QLatin1String("id")).toString();
        if (m_commentIds.contains(id)) {
            m_sink = nullptr;
            return;
        }
        m_commentIds.insert(id);
        m_comments.push_back({id, wordAttribute(attributes, QLatin1String("author")).toString(), QString(), Lines()});
        m_sink = &m_comments.back().text;
    }

    Kind runElement(const QXmlStreamReader& xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1String("tab") || name == QLatin1String("ptab"))
            appendText(QStringLiteral("\t"));
        else if (name == QLatin1String("br") || name == QLatin1String("cr")) {
            if (name == QLatin1String("br")
                && wordAttribute(xml.attributes(), QLatin1String("type")) == QLatin1String("page"))
                pageBreak();
            appendText(QStringLiteral("\n"));
        } else if (name == QLatin1String("lastRenderedPageBreak"))
            pageBreak();
        else if (name == QLatin1String("noBreakHyphen"))
            appendText(QStringLiteral("\u2011"));
        else if (name == QLatin1String("softHyphen"))
            appendText(QStringLiteral("\u00AD"));
        else if (name == QLatin1String("sym")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const uint code = wordAttribute(attributes, QLatin1String("char")).toUInt(&ok, 16);
            if (ok)
                appendText(symbolFontText(wordAttribute(attributes, QLatin1String("font")).toString(), code));
        } else if (name == QLatin1String("fldChar"))
            return fieldMark(wordAttribute(xml.attributes(), QLatin1String("fldCharType")));
        else if (name == QLatin1String("instrText"))
            return Kind::Instruction; // read only in headers and footers
        else if (name == QLatin1String("rPr"))
            return Kind::RunProperties;
        else if (name == QLatin1String("commentReference"))
            commentAnchor(xml);
        else if (m_story == Story::Body && textWanted()
                 && (name == QLatin1String("footnoteReference") || name == QLatin1String("endnoteReference"))) {
            // The note's mark goes where it is referenced, numbered as Word
            // does by default (footnotes 1, 2, ...; endnotes i, ii, ...),
            // unless the document writes its own mark.
            const bool endnote = name.at(0) == QLatin1Char('e');
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString id = wordAttribute(attributes, QLatin1String("id")).toString();
            const QStringView customMark = wordAttribute(attributes, QLatin1String("customMarkFollows"));
            const bool automatic = customMark.isEmpty() || customMark == QLatin1String("0")
                                   || customMark == QLatin1String("false") || customMark == QLatin1String("off");
            auto known = m_noteMarks[endnote].constFind(id);
            if (known == m_noteMarks[endnote].constEnd()) {
                const QString mark = !automatic ? QString()
                                     : endnote
                                         ? ListNumbering::formatNumber(++m_noteCount[1], QStringLiteral("lowerRoman"))
                                         : QString::number(++m_noteCount[0]);
                known = m_noteMarks[endnote].insert(id, mark);
                m_references.append({endnote, id, mark});
            }
            appendText(*known, false);
            if (m_wantBlocks && textWanted())
                m_paragraphs.back().runs.push_back(
                    {Document::Run::Kind::NoteReference, 0, noteKey(endnote, id), QString()});
        }
        return Kind::Other;
    }

    // A page break in the paragraph being read, in the body: before or after
    // its text.
    void pageBreak()
    {
        if (m_story != Story::Body || !textWanted())
            return;
        Paragraph& paragraph = m_paragraphs.back();
        const bool hasText =
            std::any_of(paragraph.text.cbegin(), paragraph.text.cend(), [](QChar c) { return !c.isSpace(); });
        (hasText ? paragraph.pageAfter : paragraph.pageBefore) = true;
    }

    // The next line of the body begins a page.
    void endPage()
    {
        if (m_body.any)
            m_pageEnds.push_back(m_body.text.size());
    }

    // Bold, italic and struck-through runs, set on the run itself.
    void runProperty(const QXmlStreamReader& xml)
    {
        const QStringView name = xml.name();
        const quint8 style = name == QLatin1String("b")   ? Document::Run::Bold
                             : name == QLatin1String("i") ? Document::Run::Italic
                             : name == QLatin1String("strike") || name == QLatin1String("dstrike")
                                 ? Document::Run::Strike
                                 : 0;
        if (style == 0)
            return;
        if (isOn(wordAttribute(xml.attributes(), QLatin1String("val"))))
            m_runStyle |= style;
        else
            m_runStyle &= quint8(~style);
    }

    // Complex fields: only the result (between "separate" and "end") is
    // text; fields nest, and a field inside another's instruction is code too.
    Kind fieldMark(QStringView type)
    {
        if (type == QLatin1String("begin")) {
            m_fields.emplace_back();
            ++m_fieldCodes;
            return Kind::FieldBegin;
        }
        if (type == QLatin1String("separate") && !m_fields.empty() && !m_fields.back().inResult) {
            Field& field = m_fields.back();
            field.inResult = true;
            // A page number's result stays silent, as its instruction was.
            field.hidesResult = m_story == Story::PageFurniture && isPageNumberField(field.instruction);
            if (!field.hidesResult)
                --m_fieldCodes;
        } else if (type == QLatin1String("end") && !m_fields.empty()) {
            const Field field = std::move(m_fields.back());
            m_fields.pop_back();
            if (field.hidesResult)
                --m_fieldCodes;
            else if (!field.inResult) {
                --m_fieldCodes;
                if (field.form == Field::Form::CheckBox)
                    appendText(field.checked ? QStringLiteral("☒") : QStringLiteral("☐"));
                else if (field.form == Field::Form::DropDown)
                    appendText(field.entry);
            }
        }
        return Kind::Other;
    }

    // The form data (w:ffData) of the field just begun.
    Kind formElement(const QXmlStreamReader& xml, Kind above)
    {
        const QStringView name = xml.name();
        if (m_fields.empty())
            return Kind::Other;
        Field& field = m_fields.back();
        const QStringView value = wordAttribute(xml.attributes(), QLatin1String("val"));
        if (above == Kind::FieldBegin)
            return name == QLatin1String("ffData") ? Kind::FormData : Kind::Other;
        if (above == Kind::FormData && name == QLatin1String("checkBox")) {
            field.form = Field::Form::CheckBox;
            return Kind::CheckBox;
        }
        if (above == Kind::FormData && name == QLatin1String("ddList")) {
            field.form = Field::Form::DropDown;
            return Kind::DropDown;
        }
        if (above == Kind::CheckBox && name == QLatin1String("checked")) {
            field.checked = isOn(value);
            field.checkedGiven = true;
        } else if (above == Kind::CheckBox && name == QLatin1String("default") && !field.checkedGiven)
            field.checked = isOn(value);
        else if (above == Kind::DropDown && name == QLatin1String("result")) {
            // The saved choice wins over the default; both come before the entries.
            field.wantedEntry = value.toInt();
            field.resultGiven = true;
        } else if (above == Kind::DropDown && name == QLatin1String("default") && !field.resultGiven)
            field.wantedEntry = value.toInt();
        else if (above == Kind::DropDown && name == QLatin1String("listEntry")) {
            // The first entry stands when the chosen one is missing.
            if (field.entries == field.wantedEntry || field.entries == 0)
                field.entry = value.toString();
            if (field.entries < std::numeric_limits<int>::max())
                ++field.entries;
        }
        return Kind::Other;
    }

    void endMath()
    {
        const QString text = m_math.take();
        const bool display = parent() == Kind::MathParagraph;
        if (m_paragraphs.empty()) {
            // Math set between paragraphs is a line of its own.
            addBlockLines({text});
            return;
        }
        Paragraph& paragraph = m_paragraphs.back();
        if (display && !paragraph.text.isEmpty() && !paragraph.text.endsWith(QLatin1Char('\n')))
            paragraph.breakDue = true;
        appendText(text);
        paragraph.breakDue = paragraph.breakDue || display;
    }

    // A chart or SmartArt diagram: its text, read from its own part, follows
    // the paragraph it stands in.
    void drawingPart(const QXmlStreamReader& xml)
    {
        const QStringView uri = xml.namespaceUri();
        const QStringView name = xml.name();
        const bool chart = name == QLatin1String("chart")
                           && (uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/chart")
                               || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/chart"));
        const bool diagram = name == QLatin1String("relIds")
                             && (uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/diagram")
                                 || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/diagram"));
        if ((!chart && !diagram) || !m_relationships)
            return;
        const QString id =
            relationshipAttribute(xml.attributes(), chart ? QLatin1String("id") : QLatin1String("dm")).toString();
        const zip_int64_t index = m_package.locate(m_relationships->byId.value(id));
        if (index < 0)
            return;
        // Many drawings may show one large part: each reading counts.
        m_embedding.charge(m_package, zip_uint64_t(index));
        XmlPart part(m_package, zip_uint64_t(index));
        addBlockLines(chart ? chartLines(part) : diagramLines(part));
    }

    // w:altChunk: a document of another format (HTML, a MIME web archive, plain
    // text) or another DOCX, whose text stands where the chunk stands.
    void embeddedChunk(const QString& id)
    {
        if (!m_relationships || m_embedding.depth >= kMaxEmbedding)
            return;
        const QString name = m_relationships->byId.value(id);
        const zip_int64_t index = m_package.locate(name);
        if (index < 0)
            return;
        QByteArray bytes = m_package.readPart(zip_uint64_t(index), m_embedding.bytesLeft);
        m_embedding.bytesLeft -= bytes.size();
        const QString suffix = QFileInfo(name).suffix().toLower();
        const QByteArray head = bytes.left(1024).toLower();
        if (bytes.startsWith("PK\x03\x04")) {
            ++m_embedding.depth;
            QString text;
            try {
                const DocxPackage embedded(std::move(bytes));
                text = readPackage(embedded, m_embedding).text;
            } catch (const ConversionError& error) {
                throw ConversionError(QStringLiteral("embedded document: ") + error.reason());
            }
            --m_embedding.depth;
            if (!text.isEmpty())
                addBlockLines({text});
        } else if (suffix == QLatin1String("mht") || suffix == QLatin1String("mhtml")
                   || (suffix != QLatin1String("txt") && isMimeChunk(head)))
            addBlockLines(mhtChunkLines(bytes));
        else if (suffix == QLatin1String("htm") || suffix == QLatin1String("html") || suffix == QLatin1String("xhtml")
                 || head.contains("<html") || head.contains("<!doctype html") || head.contains("<body"))
            addBlockLines(htmlChunkLines(bytes));
        else if (suffix == QLatin1String("txt"))
            addBlockLines(plainChunkLines(bytes));
    }

    void endElement(const QXmlStreamReader& xml)
    {
        const Kind kind = m_kinds.empty() ? Kind::Other : m_kinds.back();
        if (m_linkDepth >= 0 && m_linkDepth == int(m_kinds.size()) - 1) {
            m_link.clear();
            m_linkDepth = -1;
        }
        if (!m_kinds.empty())
            m_kinds.pop_back();
        if (kind == Kind::Paragraph)
            endParagraph();
        else if (kind == Kind::Run)
            m_runStyle = 0;
        else if (kind == Kind::Table || kind == Kind::TableRow || kind == Kind::TableCell)
            closeBlock(kind);
        else if (kind == Kind::Other && isWordNamespace(xml.namespaceUri())
                 && ((m_story == Story::Notes
                      && (xml.name() == QLatin1String("footnote") || xml.name() == QLatin1String("endnote")))
                     || (m_story == Story::Comments && xml.name() == QLatin1String("comment")))) {
            m_sink = nullptr;
            m_blockTargets.clear();
        }
        if (m_tableDepth > 0 && xml.name() == QLatin1String("tbl") && isWordNamespace(xml.namespaceUri())
            && --m_tableDepth == 0 && m_tableBreak) {
            // A table the editor broke across pages stands on the page where
            // it begins; the next line begins a page.
            m_tableBreak = false;
            endPage();
        }
    }

    void endParagraph()
    {
        Paragraph paragraph = std::move(m_paragraphs.back());
        m_paragraphs.pop_back();
        // A paragraph inside another is a text box's: it follows its anchor.
        Lines* to = blockSink();
        std::vector<Document::Block>* blocks = to ? blockTarget() : nullptr;
        if (paragraph.markRemoved) {
            m_carried = std::move(paragraph.text);
            m_carriedRuns = std::move(paragraph.runs);
        } else if (to) {
            // Only the body's own paragraphs and tables begin pages: a break
            // in a table counts at the table's end.
            const bool flow = to == &m_body && m_story == Story::Body;
            if (flow && m_tableDepth > 0)
                m_tableBreak = m_tableBreak || paragraph.pageBefore || paragraph.pageAfter;
            else if (flow && paragraph.pageBefore)
                endPage();
            const ListNumbering::Label label =
                m_numbering.nextLabel(paragraph.styleId, paragraph.numId, paragraph.level);
            const QString prefix = label.level < 0 ? QString() : ListNumbering::linePrefix(label.level, label.text);
            ensureRoom(paragraph.text, prefix.size());
            to->add(prefix + paragraph.text);
            if (blocks)
                blocks->push_back(paragraphBlock(paragraph, label));
        }
        if (to && paragraph.textBoxes.any)
            to->add(paragraph.textBoxes.text);
        if (to == &m_body && m_story == Story::Body && m_tableDepth == 0 && paragraph.pageAfter
            && !paragraph.markRemoved)
            endPage();
        if (blocks)
            std::move(paragraph.textBoxBlocks.begin(), paragraph.textBoxBlocks.end(), std::back_inserter(*blocks));
    }

    const DocxPackage& m_package;
    Embedding& m_embedding;
    ListNumbering& m_numbering;
    const Relationships* m_relationships = nullptr;
    AlternateContent m_alternatives;
    MathText m_math;
    int m_mathDepth = 0; // elements open inside m:oMath, itself included
    std::vector<Kind> m_kinds;
    std::vector<Paragraph> m_paragraphs;
    std::vector<Field> m_fields;
    int m_fieldCodes = 0;
    QString m_carried; // text of a paragraph whose mark was deleted, for the next one
    std::vector<Document::Run> m_carriedRuns;
    bool m_wantBlocks = false;
    std::vector<BlockTarget> m_blockTargets; // innermost last; empty: no blocks here
    std::vector<Document::Block> m_bodyBlocks;
    std::map<QString, Document::Block> m_noteBlocks; // by noteKey; nodes stay put as notes are added
    quint8 m_runStyle = 0;                           // Document::Run::Style of the run being read
    QString m_link;                                  // the external target of the hyperlink being read
    int m_linkDepth = -1;                            // its place in m_kinds
    Lines m_body;
    qsizetype m_bodyEnd = 0; // the body's text ends there, its notes follow
    std::vector<qsizetype> m_pageEnds;
    int m_tableDepth = 0;      // tables open in the body's flow
    bool m_tableBreak = false; // a page break in the table open there
    Lines* m_sink = nullptr;
    Story m_story = Story::Body;
    bool m_readingEndnotes = false;
    int m_sections = 0; // section properties met so far in the body
    std::vector<PageFurniture> m_pageFurniture;
    QSet<QString> m_pageFurnitureSeen[2]; // header, footer ids
    QHash<QString, int> m_commentAnchors; // comment id -> its place among the anchors
    std::deque<Comment> m_comments;       // as saved; a deque keeps m_sink valid as it grows
    QSet<QString> m_commentIds;
    // Index 0: footnotes, 1: endnotes.
    QHash<QString, QString> m_noteMarks[2]; // note id -> its mark
    QHash<QString, Lines> m_notes[2];
    int m_noteCount[2] = {0, 0};
    QVector<NoteReference> m_references;
};

// The distinct texts of the body's headers or footers, in their order.
// Several references to one part read it once.
QStringList readPageFurniture(const DocxPackage& package, Embedding& embedding, TextCollector& collector,
                              const Relationships& parts, bool footers)
{
    QStringList texts;
    QSet<zip_int64_t> partsRead;
    QSet<QString> textsSeen;
    for (const QString& id : collector.pageFurnitureIds(footers)) {
        const QString name = parts.byId.value(id);
        const zip_int64_t index = package.locate(name);
        if (index < 0 || partsRead.contains(index))
            continue;
        partsRead.insert(index);
        embedding.beginPart();
        const Relationships related = readRelationships(package, name);
        XmlPart part(package, zip_uint64_t(index));
        const QString text = collector.readPageFurniture(part, footers, related);
        if (!text.trimmed().isEmpty() && !textsSeen.contains(text)) {
            textsSeen.insert(text);
            texts.append(text);
        }
    }
    return texts;
}

QStringList readComments(const DocxPackage& package, Embedding& embedding, TextCollector& collector,
                         const Relationships& parts)
{
    const QString name = parts.byType.value(QStringLiteral("comments"));
    const zip_int64_t index = package.locate(name);
    if (index < 0)
        return QStringList();
    {
        embedding.beginPart();
        const Relationships related = readRelationships(package, name);
        XmlPart part(package, zip_uint64_t(index));
        collector.readComments(part, related);
    }
    QHash<QString, QString> replyParents;
    if (const zip_int64_t threads = package.locate(parts.byType.value(QStringLiteral("commentsExtended")));
        threads >= 0) {
        embedding.beginPart();
        XmlPart part(package, zip_uint64_t(threads));
        replyParents = readReplyParents(part);
    }
    return collector.takeComments(replyParents);
}

PackageText readPackage(const DocxPackage& package, Embedding& embedding, Stories stories,
                        std::vector<Document::Block>* blocks)
{
    const QString mainName = readRelationships(package, QString()).byType.value(QStringLiteral("officeDocument"));
    const zip_int64_t mainIndex = package.locate(mainName);
    if (mainIndex < 0)
        throw ConversionError(QStringLiteral("no main document part"));
    const Relationships parts = readRelationships(package, mainName);

    ListNumbering numbering;
    if (const zip_int64_t index = package.locate(parts.byType.value(QStringLiteral("styles"))); index >= 0) {
        embedding.beginPart();
        XmlPart styles(package, zip_uint64_t(index));
        numbering.readStyles(styles);
    }
    if (const zip_int64_t index = package.locate(parts.byType.value(QStringLiteral("numbering"))); index >= 0) {
        embedding.beginPart();
        XmlPart lists(package, zip_uint64_t(index));
        numbering.readNumbering(lists);
    }

    TextCollector collector(package, embedding, numbering);
    if (blocks)
        collector.wantBlocks();
    {
        embedding.beginPart();
        XmlPart body(package, zip_uint64_t(mainIndex));
        collector.readBody(body, parts);
    }
    for (const bool endnotes : {false, true}) {
        if (!collector.refersToNotes(endnotes))
            continue;
        const QString name = parts.byType.value(endnotes ? QStringLiteral("endnotes") : QStringLiteral("footnotes"));
        if (const zip_int64_t index = package.locate(name); index >= 0) {
            const Relationships noteParts = readRelationships(package, name);
            embedding.beginPart();
            XmlPart notes(package, zip_uint64_t(index));
            collector.readNotes(notes, endnotes, noteParts);
        }
    }
    PackageText result;
    result.text = collector.takeText();
    result.pageEnds = collector.takePageEnds();
    if (blocks)
        *blocks = collector.takeBlocks();
    if (!stories.pageFurniture && !stories.comments)
        return result;

    // Headers, the body and its notes, comments, then footers: the text reads
    // as the pages do, top to bottom, and the comments belong to the pages'
    // content, not to their frame.
    if (stories.pageFurniture) {
        result.headers = readPageFurniture(package, embedding, collector, parts, false);
        result.footers = readPageFurniture(package, embedding, collector, parts, true);
    }
    if (stories.comments) {
        const QStringList comments = readComments(package, embedding, collector, parts);
        if (blocks) {
            for (const QString& line : comments)
                addParagraphs(*blocks, line);
        }
        Lines all;
        if (!result.text.isEmpty())
            all.add(result.text);
        result.text.clear();
        for (const QString& line : comments)
            all.add(line);
        result.text = std::move(all.text);
    }
    return result;
}

// A whole document, its package opened from `source` (a path, or bytes): the
// body split into pages where the editor broke them, but one page with its
// structure (that output shows no page breaks).
template <typename Source>
Document readDocument(Source&& source, const ProgressCallback& progress, const ExtractOptions& options)
{
    Embedding embedding;
    embedding.progress = progress;
    embedding.beginPart();
    const DocxPackage package(std::forward<Source>(source));
    Stories stories;
    stories.pageFurniture = true;
    stories.comments = options.comments;
    std::vector<Document::Block> blocks;
    PackageText text = readPackage(package, embedding, stories, options.blocks ? &blocks : nullptr);
    Document document;
    document.format = QStringLiteral("docx");
    document.headers = std::move(text.headers);
    document.footers = std::move(text.footers);
    document.pageSeparator = QStringLiteral("\n");
    if (options.blocks) {
        document.pages.push_back({0, std::move(text.text)});
        document.pages.front().blocks = std::move(blocks);
    } else
        document.pages = pagesAtLineEnds(text.text, std::move(text.pageEnds));
    document.metadata = officeCoreProperties(package);
    return document;
}

} // namespace

QString convert_docx_to_txt(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    return documentText(readDocument(path, progress, options));
}

Document read_docx(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    return readDocument(path, progress, options);
}

Document read_docx_package(QByteArray package, const ProgressCallback& progress, const ExtractOptions& options)
{
    return readDocument(std::move(package), progress, options);
}
