#include "helper_DOCXtoText.h"

#include "helper_DocumentMetadata.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCXtoText_math.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"

#include <QFileInfo>
#include <QHash>

#include <limits>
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

// Lines joined with "\n", none after the last.
struct Lines
{
    QString text;
    bool any = false;

    void add(const QString& line)
    {
        ensureRoom(text, line.size() + 1);
        if (any)
            text += QLatin1Char('\n');
        text += line;
        any = true;
    }
};

// The relationships of one part, their targets resolved to part names: by
// type ("officeDocument", "footnotes", ...; the first of a type wins) and by id.
struct Relationships
{
    QHash<QString, QString> byType;
    QHash<QString, QString> byId;
};

Relationships readRelationships(const DocxPackage& package, const QString& partName)
{
    Relationships targets;
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : partName.left(slash);
    const QString relsName = (slash < 0 ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/")
                             + partName.mid(slash + 1) + QLatin1String(".rels");
    const zip_int64_t index = package.locate(relsName);
    if (index < 0)
        return targets;
    static const QLatin1String kTypePrefixes[] = {
        QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships/"),
        QLatin1String("http://purl.oclc.org/ooxml/officeDocument/relationships/")};
    XmlPart part(package, zip_uint64_t(index));
    while (part.next()) {
        QXmlStreamReader& xml = part.xml();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship")
            || xml.namespaceUri() != QLatin1String("http://schemas.openxmlformats.org/package/2006/relationships"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target = resolvePartName(folder, attributes.value(QLatin1String("Target")).toString());
        targets.byId.insert(attributes.value(QLatin1String("Id")).toString(), target);
        const QStringView type = attributes.value(QLatin1String("Type"));
        for (const QLatin1String& prefix : kTypePrefixes) {
            const QString kind = type.startsWith(prefix) ? type.mid(prefix.size()).toString() : QString();
            if (!kind.isEmpty() && !targets.byType.contains(kind))
                targets.byType.insert(kind, target);
        }
    }
    return targets;
}

QString convertPackage(const DocxPackage& package, Embedding& embedding);

bool isRelationshipNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/officeDocument/relationships");
}

// The value of a relationship reference such as r:id (empty when absent).
QStringView relationshipAttribute(const QXmlStreamAttributes& attributes, QLatin1String name)
{
    return attributeIn(attributes, name, isRelationshipNamespace);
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
        m_sink = &m_body;
        m_relationships = &relationships;
        walk(part, false);
    }

    bool refersToNotes(bool endnotes) const { return !m_noteMarks[endnotes].isEmpty(); }

    void readNotes(XmlPart& part, bool endnotes, const Relationships& relationships)
    {
        m_sink = nullptr;
        m_readingEndnotes = endnotes;
        m_relationships = &relationships;
        walk(part, true);
    }

    // The body, then each note once after its mark, in the order the body
    // refers to them.
    QString takeText()
    {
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

private:
    enum class Kind : quint8 {
        Other,
        Paragraph,
        ParagraphProperties,
        NumberingProperties,
        ParagraphMark,
        Run,
        Text,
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
        Form form = Form::None;
        bool checked = false;
        bool checkedGiven = false;
        bool resultGiven = false;
        int wantedEntry = 0; // the chosen entry of a drop-down list
        int entries = 0;
        QString entry;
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
        for (const QString& line : lines)
            to->add(line);
    }

    template <typename Text> // QString or QStringView
    void appendText(const Text& text)
    {
        if (!textWanted())
            return;
        Paragraph& paragraph = m_paragraphs.back();
        ensureRoom(paragraph.text, text.size() + 1);
        if (paragraph.breakDue && !text.isEmpty()) {
            paragraph.text += QLatin1Char('\n');
            paragraph.breakDue = false;
        }
        paragraph.text += text;
    }

    void walk(XmlPart& part, bool notes)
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
                if (skipped(xml, word)) {
                    if (parent() == Kind::ParagraphMark && xml.name() != QLatin1String("rPrChange"))
                        m_paragraphs.back().markRemoved = true;
                    skipDepth = 1;
                } else if (m_mathDepth > 0) {
                    ++m_mathDepth;
                    m_math.start(xml.name(), xml.attributes());
                } else
                    startElement(xml, word, notes);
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
                    endElement(xml, notes);
                break;
            case QXmlStreamReader::Characters:
                if (skipDepth > 0)
                    break;
                if (m_mathDepth > 0)
                    m_math.characters(xml.text());
                else if (parent() == Kind::Text)
                    appendText(xml.text());
                break;
            default:
                break;
            }
        }
        if (!m_carried.isEmpty() && m_sink)
            m_sink->add(m_carried);
        m_carried.clear();
    }

    // Content that is not part of the visible text: deletions, text moved
    // away, field instructions, ruby annotations and the former properties of
    // a tracked change.
    static bool skipped(const QXmlStreamReader& xml, bool word)
    {
        if (!word)
            return false;
        const QStringView name = xml.name();
        return (name == QLatin1String("del") || name == QLatin1String("moveFrom") || name == QLatin1String("rt")
                || name == QLatin1String("instrText") || name == QLatin1String("delText")
                || name == QLatin1String("delInstrText") || name == QLatin1String("pPrChange")
                || name == QLatin1String("rPrChange"));
    }

    void startElement(const QXmlStreamReader& xml, bool word, bool notes)
    {
        Kind kind = Kind::Other;
        const Kind above = parent();
        const QStringView name = xml.name();
        if (word) {
            if (name == QLatin1String("r"))
                kind = Kind::Run;
            else if (name == QLatin1String("t"))
                kind = above == Kind::Run ? Kind::Text : Kind::Other;
            else if (name == QLatin1String("p")) {
                kind = Kind::Paragraph;
                m_paragraphs.emplace_back();
                m_paragraphs.back().text = std::move(m_carried);
                m_carried.clear();
            } else if (name == QLatin1String("pPr"))
                kind = above == Kind::Paragraph ? Kind::ParagraphProperties : Kind::Other;
            else if (above == Kind::Run)
                kind = runElement(xml, notes);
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
            else if (above == Kind::FieldBegin || above == Kind::FormData || above == Kind::CheckBox
                     || above == Kind::DropDown)
                kind = formElement(xml, above);
            else if (name == QLatin1String("altChunk"))
                embeddedChunk(relationshipAttribute(xml.attributes(), QLatin1String("id")).toString());
            else if (notes && (name == QLatin1String("footnote") || name == QLatin1String("endnote"))) {
                const QString id = wordAttribute(xml.attributes(), QLatin1String("id")).toString();
                m_sink = m_noteMarks[m_readingEndnotes].contains(id) ? &m_notes[m_readingEndnotes][id] : nullptr;
            }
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
        } else
            drawingPart(xml);
        m_kinds.push_back(kind);
    }

    Kind runElement(const QXmlStreamReader& xml, bool notes)
    {
        const QStringView name = xml.name();
        if (name == QLatin1String("tab") || name == QLatin1String("ptab"))
            appendText(QStringLiteral("\t"));
        else if (name == QLatin1String("br") || name == QLatin1String("cr"))
            appendText(QStringLiteral("\n"));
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
        else if (!notes && textWanted()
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
            appendText(*known);
        }
        return Kind::Other;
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
            m_fields.back().inResult = true;
            --m_fieldCodes;
        } else if (type == QLatin1String("end") && !m_fields.empty()) {
            const Field field = std::move(m_fields.back());
            m_fields.pop_back();
            if (!field.inResult) {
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
            if (Lines* to = blockSink())
                to->add(text);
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

    // w:altChunk: a document of another format (HTML, plain text) or another
    // DOCX, whose text stands where the chunk stands.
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
                text = convertPackage(embedded, m_embedding);
            } catch (const ConversionError& error) {
                throw ConversionError(QStringLiteral("embedded document: ") + error.reason());
            }
            --m_embedding.depth;
            if (!text.isEmpty())
                addBlockLines({text});
        } else if (suffix == QLatin1String("htm") || suffix == QLatin1String("html") || suffix == QLatin1String("xhtml")
                   || head.contains("<html") || head.contains("<!doctype html") || head.contains("<body"))
            addBlockLines(htmlChunkLines(bytes));
        else if (suffix == QLatin1String("txt"))
            addBlockLines(plainChunkLines(bytes));
    }

    void endElement(const QXmlStreamReader& xml, bool notes)
    {
        const Kind kind = m_kinds.empty() ? Kind::Other : m_kinds.back();
        if (!m_kinds.empty())
            m_kinds.pop_back();
        if (kind == Kind::Paragraph)
            endParagraph();
        else if (notes && kind == Kind::Other && isWordNamespace(xml.namespaceUri())
                 && (xml.name() == QLatin1String("footnote") || xml.name() == QLatin1String("endnote")))
            m_sink = nullptr;
    }

    void endParagraph()
    {
        Paragraph paragraph = std::move(m_paragraphs.back());
        m_paragraphs.pop_back();
        // A paragraph inside another is a text box's: it follows its anchor.
        Lines* to = blockSink();
        if (paragraph.markRemoved)
            m_carried = std::move(paragraph.text);
        else if (to) {
            const QString prefix = m_numbering.nextPrefix(paragraph.styleId, paragraph.numId, paragraph.level);
            ensureRoom(paragraph.text, prefix.size());
            to->add(prefix + paragraph.text);
        }
        if (to && paragraph.textBoxes.any)
            to->add(paragraph.textBoxes.text);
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
    Lines m_body;
    Lines* m_sink = nullptr;
    bool m_readingEndnotes = false;
    // Index 0: footnotes, 1: endnotes.
    QHash<QString, QString> m_noteMarks[2]; // note id -> its mark
    QHash<QString, Lines> m_notes[2];
    int m_noteCount[2] = {0, 0};
    QVector<NoteReference> m_references;
};

QString convertPackage(const DocxPackage& package, Embedding& embedding)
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
    return collector.takeText();
}

// The package's core properties (docProps/core.xml): title, author
// (dc:creator), subject, keywords, language and the dates. A damaged part
// costs the metadata, not the text.
Document::Metadata coreProperties(const DocxPackage& package)
{
    Document::Metadata metadata;
    const zip_int64_t index = package.locate(QStringLiteral("docProps/core.xml"));
    if (index < 0)
        return metadata;
    const auto field = [](QStringView uri, QStringView name) -> QString Document::Metadata::* {
        if (uri == QLatin1String("http://purl.org/dc/elements/1.1/")) {
            if (name == QLatin1String("title"))
                return &Document::Metadata::title;
            if (name == QLatin1String("creator"))
                return &Document::Metadata::author;
            if (name == QLatin1String("subject"))
                return &Document::Metadata::subject;
            if (name == QLatin1String("language"))
                return &Document::Metadata::language;
        } else if (uri == QLatin1String("http://schemas.openxmlformats.org/package/2006/metadata/core-properties")) {
            if (name == QLatin1String("keywords"))
                return &Document::Metadata::keywords;
        } else if (uri == QLatin1String("http://purl.org/dc/terms/")) {
            if (name == QLatin1String("created"))
                return &Document::Metadata::created;
            if (name == QLatin1String("modified"))
                return &Document::Metadata::modified;
        }
        return nullptr;
    };
    try {
        XmlPart part(package, zip_uint64_t(index));
        QString Document::Metadata::*target = nullptr;
        QString value;
        while (part.next()) {
            const QXmlStreamReader& xml = part.xml();
            if (xml.isStartElement()) {
                target = field(xml.namespaceUri(), xml.name());
                value.clear();
            } else if (xml.isCharacters() && target && value.size() < 64 * 1024) {
                value += xml.text();
            } else if (xml.isEndElement() && target) {
                if (target == &Document::Metadata::created || target == &Document::Metadata::modified)
                    DocumentMetadata::setDate(metadata, target,
                                              target == &Document::Metadata::created ? QStringLiteral("created")
                                                                                     : QStringLiteral("modified"),
                                              value, DocumentMetadata::isoDateFromW3c);
                else
                    metadata.*target = value.trimmed();
                target = nullptr;
            }
        }
    } catch (const ConversionError&) {
    }
    return metadata;
}

} // namespace

QString convert_docx_to_txt(const QString& path, const ProgressCallback& progress)
{
    Embedding embedding;
    embedding.progress = progress;
    embedding.beginPart();
    const DocxPackage package(path);
    return convertPackage(package, embedding);
}

Document read_docx(const QString& path, const ProgressCallback& progress)
{
    Embedding embedding;
    embedding.progress = progress;
    embedding.beginPart();
    const DocxPackage package(path);
    Document document = documentFromText(QStringLiteral("docx"), convertPackage(package, embedding), false);
    document.metadata = coreProperties(package);
    return document;
}
