/*
 * Turns a PowerPoint package into plain text, or into a document with headings, list items and
 * paragraphs. Both entry points open the package and hand it to readPresentation, which finds the
 * presentation part, takes the slide order from it and reads each slide, then its notes, with one
 * shared SlideReader. The reader walks a part's XML once, collects lines and, on request, blocks,
 * and pulls in chart and diagram parts where a shape refers to them. Slides are joined by a form
 * feed and a line break; hidden ones are left out but still count in the numbering. Failures are
 * thrown as ConversionError.
 */
#include "helper_PPTXtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCXtoText_package.h"

#include <iterator>
#include <vector>

namespace {

// The chart and SmartArt parts the slides show are read at most this much in
// all, however often the slides refer to them.
constexpr zip_uint64_t kMaxDrawingBytes = 128 * 1024 * 1024;
// Far more slides than any real presentation; a hostile list costs no more.
constexpr int kMaxSlides = 100000;

// Elements are told apart by namespace address, since a file is free to choose its prefixes. Each
// of these tests accepts two addresses because Office Open XML has a transitional and a strict
// form, and a file may use either.
bool isPresentationNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/presentationml/2006/main")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/presentationml/main");
}

bool isDrawingNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/main")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/main");
}

bool isChartNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/chart")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/chart");
}

bool isDiagramNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/diagram")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/drawingml/diagram");
}

// A missing attribute gives an empty value, which is not off, so a slide without `show` counts as
// shown.
bool isOff(QStringView value)
{
    return value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("off");
}

// The placeholders of a notes page that show the slide's picture, its number,
// the date or a running head: none is the speaker's notes.
bool isNotesFurniture(QStringView type)
{
    return type == QLatin1String("sldImg") || type == QLatin1String("sldNum") || type == QLatin1String("dt")
           || type == QLatin1String("hdr") || type == QLatin1String("ftr");
}

// The slide part names, in the order of the presentation's slide list.
QStringList slideOrder(const DocxPackage& package, const QString& presentationName)
{
    // The slide list holds only relationship ids; the part names come from the presentation's own
    // relationships.
    const Relationships relationships = readRelationships(package, presentationName);
    // The cast is valid only for a part that exists: locate gives a negative value otherwise, so
    // the caller must check first, as readPresentation does.
    XmlPart part(package, zip_uint64_t(package.locate(presentationName)));
    QStringList slides;
    bool rootSeen = false;
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (!xml.isStartElement())
            continue;
        // The first element decides whether this is a presentation at all; any other root ends the
        // conversion before a slide is looked at.
        if (!rootSeen) {
            if (!isPresentationNamespace(xml.namespaceUri()) || xml.name() != QLatin1String("presentation"))
                throw ConversionError(QStringLiteral("not a PowerPoint presentation"));
            rootSeen = true;
        } else if (xml.name() == QLatin1String("sldId") && isPresentationNamespace(xml.namespaceUri())) {
            // An id without a relationship gives an empty name and is dropped here, so it takes no
            // place in the slide numbering.
            const QString target =
                relationships.byId.value(relationshipAttribute(xml.attributes(), QLatin1String("id")).toString());
            if (!target.isEmpty())
                slides.append(target);
            // Checked after the append, so exactly kMaxSlides slides still pass and one more
            // throws.
            if (slides.size() > kMaxSlides)
                throw ConversionError(QStringLiteral("too many slides"));
        }
    }
    return slides;
}

// A slide's structure: its title, and its paragraphs and points.
struct SlideBlocks
{
    QString title;
    std::vector<Document::Block> blocks;
};

// Reads slides and notes pages: every paragraph a line, in the order of the
// shape tree.
class SlideReader
{
public:
    explicit SlideReader(const DocxPackage& package)
        : m_package(package)
    {}

    // The lines of part `name`; false when it is a hidden slide. With
    // `slide`, its title's text and its other paragraphs as blocks: those of
    // a body placeholder as list items at their level.
    bool read(const QString& name, bool notes, QStringList& lines, SlideBlocks* slide = nullptr)
    {
        const zip_int64_t index = m_package.locate(name);
        // A part the package lacks counts as shown but empty: the slide keeps its place and
        // number, with no lines.
        if (index < 0)
            return true;
        // Relationship ids mean something only within their own part, so these are replaced for
        // each slide or notes page before links and drawings are looked up.
        m_relationships = readRelationships(m_package, name);
        XmlPart part(m_package, zip_uint64_t(index));
        AlternateContent alternatives;
        // Used as a stack, so the last entry is the innermost open shape, the one a placeholder or
        // paragraph belongs to.
        std::vector<Shape> shapes; // open shapes
        bool inParagraph = false;
        bool inText = false;
        bool rootSeen = false;
        QString paragraph;
        Document::Block block; // the paragraph as a block, with `slide`
        bool noBullet = false;
        quint8 runStyle = 0;
        QString link;
        // Number of open elements inside a skipped alternative, itself included. With one child it
        // goes 1, 2, 1, 0, and reading resumes after the alternative's own end tag.
        int skipDepth = 0;
        while (part.next()) {
            const QXmlStreamReader& xml = part.xml();
            switch (xml.tokenType()) {
            case QXmlStreamReader::StartElement: {
                if (skipDepth > 0) {
                    ++skipDepth;
                    break;
                }
                // Alternative content offers the same thing in several forms; reading more than
                // one would repeat text. Only elements with the Content role reach the tests
                // below.
                const AlternateContent::Role role = alternatives.start(part);
                if (role == AlternateContent::Role::Skipped)
                    skipDepth = 1;
                if (role != AlternateContent::Role::Content)
                    break;
                const QStringView uri = xml.namespaceUri();
                const QStringView element = xml.name();
                if (!rootSeen) {
                    // The root is used only for its `show` attribute. A hidden slide returns here,
                    // before anything was added to `lines`.
                    rootSeen = true;
                    if (!notes && element == QLatin1String("sld")
                        && isOff(xml.attributes().value(QLatin1String("show"))))
                        return false;
                } else if (isDrawingNamespace(uri)) {
                    // All state of the paragraph starts afresh here, so the level, bullet setting
                    // and runs of the previous one can't leak in.
                    if (element == QLatin1String("p")) {
                        inParagraph = true;
                        paragraph.clear();
                        block = Document::Block();
                        noBullet = false;
                    } else if (element == QLatin1String("t"))
                        inText = inParagraph;
                    else if (element == QLatin1String("r")) {
                        // Style and link belong to one run; without the reset, plain text after a
                        // bold or linked run would take over its look.
                        runStyle = 0;
                        link.clear();
                    } else if (slide && inParagraph && element == QLatin1String("pPr"))
                        block.level = qBound(0, xml.attributes().value(QLatin1String("lvl")).toInt(), 8);
                    else if (slide && inParagraph && element == QLatin1String("buNone"))
                        noBullet = true;
                    else if (slide && inParagraph && element == QLatin1String("rPr"))
                        runStyle = runStyleOf(xml.attributes());
                    else if (slide && inParagraph && element == QLatin1String("hlinkClick"))
                        link = m_relationships.externalById.value(
                            relationshipAttribute(xml.attributes(), QLatin1String("id")).toString());
                    else if (element == QLatin1String("br") && inParagraph) {
                        // The break stays inside the paragraph's entry in `lines` and becomes a
                        // real line break when they are joined. In the block it is added to the
                        // last run, so a break ahead of any text is left out there.
                        paragraph += QLatin1Char('\n');
                        if (slide && !block.runs.empty())
                            block.runs.back().text += QLatin1Char('\n');
                    }
                } else if (isPresentationNamespace(uri)) {
                    if (element == QLatin1String("sp"))
                        shapes.emplace_back();
                    else if (element == QLatin1String("ph") && !shapes.empty()) {
                        // The placeholder element comes before the shape's text, so these flags
                        // are set by the time its paragraphs end. A placeholder without a type
                        // counts as body; a shape with no placeholder keeps all flags false.
                        const QStringView type = xml.attributes().value(QLatin1String("type"));
                        shapes.back().leftOut = notes && isNotesFurniture(type);
                        shapes.back().title = type == QLatin1String("title") || type == QLatin1String("ctrTitle");
                        shapes.back().body =
                            type.isEmpty() || type == QLatin1String("body") || type == QLatin1String("obj");
                    }
                } else if (isChartNamespace(uri) && element == QLatin1String("chart"))
                    addDrawing(relationshipAttribute(xml.attributes(), QLatin1String("id")), true, lines);
                else if (isDiagramNamespace(uri) && element == QLatin1String("relIds"))
                    addDrawing(relationshipAttribute(xml.attributes(), QLatin1String("dm")), false, lines);
                break;
            }
            case QXmlStreamReader::EndElement: {
                // End tags inside a skipped alternative are only counted and never reach
                // `alternatives`, which wasn't told of their start tags either.
                if (skipDepth > 0) {
                    --skipDepth;
                    break;
                }
                if (alternatives.end(xml))
                    break;
                const QStringView uri = xml.namespaceUri();
                const QStringView element = xml.name();
                if (isDrawingNamespace(uri) && element == QLatin1String("t"))
                    inText = false;
                else if (isDrawingNamespace(uri) && element == QLatin1String("p") && inParagraph) {
                    inParagraph = false;
                    // Text outside a shape, such as in a table's cells, has no entry on the stack:
                    // it is never left out and becomes a plain paragraph. Paragraphs of nothing
                    // but white space are dropped, while others keep their spacing as written.
                    const bool leftOut = !shapes.empty() && shapes.back().leftOut;
                    if (!leftOut && !paragraph.trimmed().isEmpty()) {
                        lines.append(paragraph);
                        if (slide)
                            addParagraph(*slide, std::move(block), shapes.empty() ? Shape() : shapes.back(), noBullet,
                                         paragraph);
                    }
                } else if (isPresentationNamespace(uri) && element == QLatin1String("sp") && !shapes.empty())
                    shapes.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                if (skipDepth == 0 && inText) {
                    // Text is appended, not assigned, as a paragraph has many runs and the XML
                    // reader may deliver one run's text in several pieces.
                    ensureRoom(paragraph, xml.text().size());
                    paragraph += xml.text();
                    if (slide)
                        appendRunText(block.runs, xml.text(), runStyle, link);
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    QString notesOf(const QString& slideName) const
    {
        return readRelationships(m_package, slideName).byType.value(QStringLiteral("notesSlide"));
    }

private:
    // What is known of an open shape; the defaults describe one that is no placeholder.
    struct Shape
    {
        bool leftOut = false; // a notes page's picture, number, date or running head
        bool title = false;
        bool body = false; // a placeholder for the slide's points
    };

    static quint8 runStyleOf(const QXmlStreamAttributes& attributes)
    {
        // A missing attribute counts as off: formatting inherited from a layout or master is not
        // looked up.
        const auto on = [&](const char* name) {
            const QStringView value = attributes.value(QLatin1String(name));
            return value == QLatin1String("1") || value == QLatin1String("true");
        };
        // Strike is a word, not a yes or no: any value except `noStrike` sets it. So b="1" with
        // strike="sngStrike" gives Bold and Strike together.
        const QStringView strike = attributes.value(QLatin1String("strike"));
        return quint8((on("b") ? Document::Run::Bold : 0) | (on("i") ? Document::Run::Italic : 0)
                      | (!strike.isEmpty() && strike != QLatin1String("noStrike") ? Document::Run::Strike : 0));
    }

    // A title's lines make the slide's heading; a body placeholder's
    // paragraphs are its points, unless they show no bullet.
    static void addParagraph(SlideBlocks& slide, Document::Block block, const Shape& shape, bool noBullet,
                             const QString& text)
    {
        // Title paragraphs are joined by a space and their line breaks folded, because a heading
        // is one line: "Annual" and "Report" become "Annual Report". They don't appear among the
        // blocks as well.
        if (shape.title) {
            slide.title += (slide.title.isEmpty() ? QString() : QStringLiteral(" ")) + text.simplified();
            return;
        }
        // A level has meaning only for list items, so it is set back to 0 for an ordinary
        // paragraph, even if the file gave one.
        const bool bulleted = shape.body && !noBullet;
        block.kind = bulleted ? Document::Block::Kind::ListItem : Document::Block::Kind::Paragraph;
        if (!bulleted)
            block.level = 0;
        slide.blocks.push_back(std::move(block));
    }

    // A chart's or diagram's text, from its own part, follows the shapes
    // before it.
    void addDrawing(QStringView id, bool chart, QStringList& lines)
    {
        // An id that leads to no part is passed over; the rest of the slide is still read.
        const zip_int64_t index = m_package.locate(m_relationships.byId.value(id.toString()));
        if (index < 0)
            return;
        // The size is checked before the part is parsed, and before the subtraction, which would
        // wrap round in an unsigned value. Each reference is charged anew: a 50 MiB chart shown
        // three times leaves 78, then 28, and the third throws.
        zip_stat_t stat;
        if (zip_stat_index(m_package.archive(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
            || stat.size > m_drawingBytesLeft)
            throw ConversionError(QStringLiteral("document too large"));
        m_drawingBytesLeft -= stat.size;
        XmlPart part(m_package, zip_uint64_t(index));
        lines += chart ? chartLines(part) : diagramLines(part);
    }

    // Held by reference, so the package must outlive the reader.
    const DocxPackage& m_package;
    // Those of the part read last; links and drawings are resolved against them.
    Relationships m_relationships;
    // Shared by all slides and notes pages, so the reader must be kept for the whole presentation
    // for the limit to hold in total.
    zip_uint64_t m_drawingBytesLeft = kMaxDrawingBytes;
};

// The text, and with `blocks` each slide as a "## " heading (its title, or
// "Slide N"), its paragraphs and points, and its notes under "### Notes";
// with `numbers`, the number of each slide shown.
QString readPresentation(const DocxPackage& package, const ProgressCallback& progress,
                         std::vector<Document::Block>* blocks, std::vector<int>* numbers = nullptr)
{
    // The presentation part is found by its relationship type, so its path within the package
    // doesn't matter.
    const QString presentation = readRelationships(package, QString()).byType.value(QStringLiteral("officeDocument"));
    if (package.locate(presentation) < 0)
        throw ConversionError(QStringLiteral("no presentation part"));
    const QStringList slides = slideOrder(package, presentation);

    SlideReader reader(package);
    QString text;
    bool first = true;
    for (int i = 0; i < slides.size(); ++i) {
        // Reported before the slide is read, so hidden slides count too and the last report
        // reaches the total.
        if (progress)
            progress({i + 1, int(slides.size()), ExtractionProgress::Stage::Reading});
        QStringList lines;
        SlideBlocks shown;
        if (!reader.read(slides.at(i), false, lines, blocks ? &shown : nullptr))
            continue;
        // Reached only for a slide that is shown, so a hidden slide's notes are left out with it.
        // The notes' lines follow the slide's in the same list and land on the same page of text.
        const QString notes = reader.notesOf(slides.at(i));
        SlideBlocks notesPage;
        if (!notes.isEmpty())
            reader.read(notes, true, lines, blocks ? &notesPage : nullptr);
        if (blocks) {
            // Every slide shown gets a heading, even without any text, so slides stay apart. The
            // number is the place in the list: with slide 2 hidden, an untitled third slide is
            // "Slide 3".
            blocks->emplace_back();
            blocks->back().kind = Document::Block::Kind::Heading;
            blocks->back().level = 2;
            blocks->back().runs.push_back({Document::Run::Kind::Text, 0,
                                           shown.title.isEmpty() ? QStringLiteral("Slide %1").arg(i + 1) : shown.title,
                                           QString()});
            std::move(shown.blocks.begin(), shown.blocks.end(), std::back_inserter(*blocks));
            if (!notesPage.blocks.empty()) {
                blocks->emplace_back();
                blocks->back().kind = Document::Block::Kind::Heading;
                blocks->back().level = 3;
                blocks->back().runs.push_back({Document::Run::Kind::Text, 0, QStringLiteral("Notes"), QString()});
                std::move(notesPage.blocks.begin(), notesPage.blocks.end(), std::back_inserter(*blocks));
            }
        }
        // One entry for each slide added to the text, in the same order, which lets read_pptx
        // match numbers to pages.
        if (numbers)
            numbers->push_back(i + 1);
        const QString slide = lines.join(QLatin1Char('\n'));
        // The 2 stands for the form feed and line break that may go before the slide.
        ensureRoom(text, slide.size() + 2);
        // A flag is needed, as the text may still be empty after the first slide: an empty slide
        // followed by "B" must give the separator and then "B", or a page would be lost.
        if (!first)
            text += QStringLiteral("\f\n");
        text += slide;
        first = false;
    }
    return text;
}

} // namespace

// The temporary package lives until the whole return expression is done, which covers the reader's
// reference to it. Without blocks, no styles or links are gathered.
QString convert_pptx_to_txt(const QString& path, const ProgressCallback& progress)
{
    return readPresentation(DocxPackage(path), progress, nullptr);
}

Document read_pptx(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    const DocxPackage package(path);
    std::vector<Document::Block> blocks;
    std::vector<int> numbers;
    // `blocks` and `numbers` are filled while this call's arguments are worked out, so both are
    // ready in the lines below.
    Document document = documentFromText(
        QStringLiteral("pptx"), readPresentation(package, progress, options.blocks ? &blocks : nullptr, &numbers),
        !options.blocks);
    // The blocks of all slides go to the first page together, as one run of headings and content;
    // page numbers are set only when no blocks were asked for.
    if (options.blocks && !document.pages.empty())
        document.pages.front().blocks = std::move(blocks);
    else if (numbers.size() == document.pages.size()) {
        // Pages get the slides' own numbers, so with slide 2 hidden the second page is number 3.
        // This is done only if the counts agree, since otherwise numbers could land on the wrong
        // pages.
        for (std::size_t i = 0; i < numbers.size(); ++i)
            document.pages[i].number = numbers[i];
    }
    document.metadata = officeCoreProperties(package);
    return document;
}
