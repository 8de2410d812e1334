#include "helper_DOCXtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"

#include <QHash>

#include <vector>

namespace {

// Far below what a QString can hold (2^30 characters) and far above any real
// document (a 10,000-page book has some 30 million characters): a package
// that inflates to more text is a bomb, and fails before memory runs out.
constexpr int kMaxTextLength = 256 * 1024 * 1024;

void ensureRoom(const QString& text, int more)
{
    if (more > kMaxTextLength - text.size())
        throw ConversionError(QStringLiteral("document too large"));
}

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

// Relationships of one part by type ("officeDocument", "footnotes", ...), the
// targets resolved to part names; the first relationship of a type wins.
QHash<QString, QString> readRelationships(const DocxPackage& package, const QString& relsName,
                                          const QString& baseFolder)
{
    QHash<QString, QString> targets;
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
        const QStringView type = attributes.value(QLatin1String("Type"));
        for (const QLatin1String& prefix : kTypePrefixes) {
            const QString kind = type.startsWith(prefix) ? type.mid(prefix.size()).toString() : QString();
            if (!kind.isEmpty() && !targets.contains(kind))
                targets.insert(kind, resolvePartName(baseFolder, attributes.value(QLatin1String("Target")).toString()));
        }
    }
    return targets;
}

// Walks the document part in one streamed pass and collects the paragraphs'
// lines; then the notes the body refers to.
class TextCollector
{
public:
    explicit TextCollector(ListNumbering& numbering)
        : m_numbering(numbering)
    {}

    void readBody(XmlPart& part)
    {
        // The main part of a spreadsheet or theme package is no document.
        bool rootFound = false;
        while (!rootFound && part.next())
            rootFound = part.xml().isStartElement();
        if (!rootFound || !isWordNamespace(part.xml().namespaceUri()) || part.xml().name() != QLatin1String("document"))
            throw ConversionError(QStringLiteral("not a Word document"));
        m_kinds.push_back(Kind::Other);
        m_sink = &m_body;
        walk(part, false);
    }

    bool refersToNotes(bool endnotes) const { return !m_noteMarks[endnotes].isEmpty(); }

    void readNotes(XmlPart& part, bool endnotes)
    {
        m_sink = nullptr;
        m_readingEndnotes = endnotes;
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
    };

    struct Paragraph
    {
        QString text;
        QString styleId;
        int numId = -1;
        int level = -1;
        bool markRemoved = false; // a deleted or moved-away mark joins it to the next paragraph
        Lines textBoxes;          // lines of text boxes anchored here, placed after the paragraph
    };

    struct NoteReference
    {
        bool endnote;
        QString id;
        QString mark;
    };

    Kind parent() const { return m_kinds.empty() ? Kind::Other : m_kinds.back(); }

    bool textWanted() const { return m_fieldCodes == 0 && !m_paragraphs.empty(); }

    template <typename Text> // QString or QStringView
    void appendText(const Text& text)
    {
        if (!textWanted())
            return;
        QString& to = m_paragraphs.back().text;
        ensureRoom(to, text.size());
        to += text;
    }

    void walk(XmlPart& part, bool notes)
    {
        // A field left open by a damaged part must not silence the next one.
        m_fieldInResult.clear();
        m_fieldCodes = 0;
        int skipDepth = 0;
        while (part.next()) {
            QXmlStreamReader& xml = part.xml();
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement:
                if (skipDepth > 0)
                    ++skipDepth;
                else {
                    // Compared once per element: most elements are WordprocessingML.
                    const bool word = isWordNamespace(xml.namespaceUri());
                    if (!skipped(xml, word))
                        startElement(xml, word, notes);
                    else {
                        if (parent() == Kind::ParagraphMark && xml.name() != QLatin1String("rPrChange"))
                            m_paragraphs.back().markRemoved = true;
                        skipDepth = 1;
                    }
                }
                break;
            case QXmlStreamReader::EndElement:
                if (skipDepth > 0)
                    --skipDepth;
                else
                    endElement(xml, notes);
                break;
            case QXmlStreamReader::Characters:
                if (skipDepth == 0 && parent() == Kind::Text)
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
    // away, field instructions, ruby annotations, the former properties of a
    // tracked change, and the alternatives of mc:AlternateContent other than
    // its fallback (which holds the same text again).
    static bool skipped(const QXmlStreamReader& xml, bool word)
    {
        const QStringView name = xml.name();
        if (!word)
            return name == QLatin1String("Choice") && isMarkupCompatibility(xml.namespaceUri());
        return (name == QLatin1String("del") || name == QLatin1String("moveFrom") || name == QLatin1String("rt")
                || name == QLatin1String("instrText") || name == QLatin1String("delText")
                || name == QLatin1String("delInstrText") || name == QLatin1String("pPrChange")
                || name == QLatin1String("rPrChange"));
    }

    void startElement(const QXmlStreamReader& xml, bool word, bool notes)
    {
        Kind kind = Kind::Other;
        if (word) {
            const QStringView name = xml.name();
            const Kind above = parent();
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
                runElement(xml, notes);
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
            else if (notes && (name == QLatin1String("footnote") || name == QLatin1String("endnote"))) {
                const QString id = wordAttribute(xml.attributes(), QLatin1String("id")).toString();
                m_sink = m_noteMarks[m_readingEndnotes].contains(id) ? &m_notes[m_readingEndnotes][id] : nullptr;
            }
        }
        m_kinds.push_back(kind);
    }

    void runElement(const QXmlStreamReader& xml, bool notes)
    {
        const QStringView name = xml.name();
        if (name == QLatin1String("tab") || name == QLatin1String("ptab"))
            appendText(QStringLiteral("\t"));
        else if (name == QLatin1String("br") || name == QLatin1String("cr"))
            appendText(QStringLiteral("\n"));
        else if (name == QLatin1String("noBreakHyphen"))
            appendText(QStringLiteral("\u2011"));
        else if (name == QLatin1String("sym")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const uint code = wordAttribute(attributes, QLatin1String("char")).toUInt(&ok, 16);
            if (ok)
                appendText(symbolFontText(wordAttribute(attributes, QLatin1String("font")).toString(), code));
        } else if (name == QLatin1String("fldChar"))
            fieldMark(wordAttribute(xml.attributes(), QLatin1String("fldCharType")));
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
    }

    // Complex fields: only the result (between "separate" and "end") is
    // text; fields nest, and a field inside another's instruction is code too.
    void fieldMark(QStringView type)
    {
        if (type == QLatin1String("begin")) {
            m_fieldInResult.push_back(false);
            ++m_fieldCodes;
        } else if (type == QLatin1String("separate") && !m_fieldInResult.empty() && !m_fieldInResult.back()) {
            m_fieldInResult.back() = true;
            --m_fieldCodes;
        } else if (type == QLatin1String("end") && !m_fieldInResult.empty()) {
            if (!m_fieldInResult.back())
                --m_fieldCodes;
            m_fieldInResult.pop_back();
        }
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
        Lines* to = m_paragraphs.empty() ? m_sink : &m_paragraphs.back().textBoxes;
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

    ListNumbering& m_numbering;
    std::vector<Kind> m_kinds;
    std::vector<Paragraph> m_paragraphs;
    std::vector<bool> m_fieldInResult;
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

} // namespace

QString convert_docx_to_txt(const QString& path)
{
    const DocxPackage package(path);
    const QString mainName =
        readRelationships(package, QStringLiteral("_rels/.rels"), QString()).value(QStringLiteral("officeDocument"));
    const zip_int64_t mainIndex = package.locate(mainName);
    if (mainIndex < 0)
        throw ConversionError(QStringLiteral("no main document part"));

    const int slash = mainName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : mainName.left(slash);
    const QString relsName = (slash < 0 ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/")
                             + mainName.mid(slash + 1) + QLatin1String(".rels");
    const QHash<QString, QString> parts = readRelationships(package, relsName, folder);

    ListNumbering numbering;
    if (const zip_int64_t index = package.locate(parts.value(QStringLiteral("styles"))); index >= 0) {
        XmlPart styles(package, zip_uint64_t(index));
        numbering.readStyles(styles);
    }
    if (const zip_int64_t index = package.locate(parts.value(QStringLiteral("numbering"))); index >= 0) {
        XmlPart lists(package, zip_uint64_t(index));
        numbering.readNumbering(lists);
    }

    TextCollector collector(numbering);
    {
        XmlPart body(package, zip_uint64_t(mainIndex));
        collector.readBody(body);
    }
    for (const bool endnotes : {false, true}) {
        if (!collector.refersToNotes(endnotes))
            continue;
        const QString name = parts.value(endnotes ? QStringLiteral("endnotes") : QStringLiteral("footnotes"));
        if (const zip_int64_t index = package.locate(name); index >= 0) {
            XmlPart notes(package, zip_uint64_t(index));
            collector.readNotes(notes, endnotes);
        }
    }
    return collector.takeText();
}
