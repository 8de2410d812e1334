/*
 * Builds e-book, comic book, presentation and OpenDocument packages as lists of named parts and
 * hands each list to DocxFixtures::writeZip, which keeps their order. The writers generate the
 * linking parts (manifests, spines, relationships) from the same loops or indexes as the content,
 * so names and ids agree. Caller's XML and extra parts are put in unchecked, and extras come last.
 * An extra part that repeats a generated name makes the write fail.
 */
#include "PackageFixtures.h"

#include "PdfFixtures.h"

#include <QBuffer>

namespace PackageFixtures {

bool writeEpub(const QString& path, const QStringList& chapterBodies, const QVector<Part>& extraParts,
               const QByteArray& extraMetadata)
{
    QByteArray manifest;
    QByteArray spine;
    QByteArray navigation;
    QVector<Part> chapters;
    for (int i = 0; i < chapterBodies.size(); ++i) {
        // Ids count from 1 and also form the file name. The first chapter is stored as
        // OEBPS/text/chapter1.xhtml and linked as text/chapter1.xhtml, because both content.opf
        // and nav.xhtml lie in OEBPS.
        const QByteArray id = "chapter" + QByteArray::number(i + 1);
        manifest += "<item id=\"" + id + "\" href=\"text/" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
        navigation += "<li><a href=\"text/" + id + ".xhtml\">Contents entry " + QByteArray::number(i + 1) + "</a></li>";
        const QByteArray body = chapterBodies.at(i).toUtf8();
        // The test looks at the very first bytes, so a whole document with white space in front
        // would be wrapped a second time.
        const bool whole = body.startsWith("<?xml") || body.startsWith("<!DOCTYPE");
        chapters.append({QStringLiteral("OEBPS/text/") + QString::fromLatin1(id) + QStringLiteral(".xhtml"),
                         whole ? body
                               : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
                                     + id + "</title></head><body>" + body + "</body></html>"});
    }
    // EPUB expects mimetype to be the first entry and uncompressed, so it must stay at the head of
    // the list with `stored` set to true.
    QVector<Part> parts{
        {QStringLiteral("mimetype"), "application/epub+zip", true},
        {QStringLiteral("META-INF/container.xml"),
         "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
        {QStringLiteral("OEBPS/content.opf"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
         "version=\"3.0\" unique-identifier=\"id\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:identifier id=\"id\">test</dc:identifier><dc:title>Test book</dc:title><dc:language>en</dc:language>"
             + extraMetadata
             + "</metadata><manifest>"
               // Listed first, and in the spine too, as some producers do.
               "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
             + manifest + "</manifest><spine><itemref idref=\"nav\" linear=\"no\"/>" + spine + "</spine></package>"},
        {QStringLiteral("OEBPS/nav.xhtml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
         "xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><title>Contents</title></head><body>"
         "<nav epub:type=\"toc\"><ol>"
             + navigation + "</ol></nav></body></html>"},
    };
    return DocxFixtures::writeZip(path, parts + chapters + extraParts);
}

bool writeCbz(const QString& path, const QStringList& pageTexts)
{
    QVector<Part> parts;
    for (int i = 0; i < pageTexts.size(); ++i) {
        QByteArray png;
        QBuffer buffer(&png);
        // A page that cannot be encoded ends the call before writeZip runs, leaving the target
        // path untouched.
        if (!buffer.open(QIODevice::WriteOnly) || !PdfFixtures::scanOf(pageTexts.at(i), 850).save(&buffer, "PNG"))
            return false;
        // Numbers are padded to three digits so that sorting by name gives page order up to page
        // 999: page010.png comes after page002.png. PNG data is already compressed, so it is
        // stored as it is.
        parts.append({QStringLiteral("page%1.png").arg(i + 1, 3, 10, QLatin1Char('0')), png, true});
    }
    return DocxFixtures::writeZip(path, parts);
}

namespace {

// Has no space at either end; whoever inserts it supplies the one before it, and attributes that
// follow must bring their own.
const QByteArray kPresentationNamespaces =
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"";

} // namespace

// Paragraph text is inserted as markup, so characters such as & and < must arrive escaped.
QByteArray textShape(const QStringList& paragraphs)
{
    QByteArray shape = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                       "<p:spPr/><p:txBody><a:bodyPr/>";
    for (const QString& paragraph : paragraphs)
        shape += "<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + paragraph.toUtf8() + "</a:t></a:r></a:p>";
    return shape + "</p:txBody></p:sp>";
}

bool writePptx(const QString& path, const QVector<Slide>& slides, const QVector<int>& order,
               const QVector<Part>& extraParts)
{
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    QVector<QPair<QString, QString>> presentationTargets;
    QByteArray slideList;
    // Follows the order of `slides`, not `order`, so that slide i gets relationship rId(i+1),
    // which the slide list below counts on.
    for (int i = 0; i < slides.size(); ++i)
        presentationTargets.append({QStringLiteral("slide"), QStringLiteral("slides/") + slides.at(i).fileName});
    // Slide ids in PresentationML begin at 256. With `order` {2, 0} the list names id 258 with
    // rId3, then id 256 with rId1. A slide left out of `order` is still written to the package but
    // not listed. Each index must lie within `slides`, or the list points to a relationship that
    // does not exist.
    for (const int index : order)
        slideList += "<p:sldId id=\"" + QByteArray::number(256 + index) + "\" r:id=\"rId"
                     + QByteArray::number(index + 1) + "\"/>";
    QVector<Part> parts{
        {QStringLiteral("_rels/.rels"),
         DocxFixtures::relationships({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}})},
        {QStringLiteral("ppt/presentation.xml"), declaration + "<p:presentation " + kPresentationNamespaces
                                                     + "><p:sldIdLst>" + slideList + "</p:sldIdLst></p:presentation>"},
        {QStringLiteral("ppt/_rels/presentation.xml.rels"), DocxFixtures::relationships(presentationTargets)},
    };
    // Slides and notes pages share this frame and differ only in root name, attributes and shapes.
    // `attributes` follows the namespaces directly, so it must be empty or begin with a space, as
    // " show=\"0\"" does.
    const auto tree = [&](const QByteArray& root, const QByteArray& attributes,
                          const QByteArray& shapes) -> QByteArray {
        return declaration + "<p:" + root + " " + kPresentationNamespaces + attributes
               + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                 "</p:nvGrpSpPr><p:grpSpPr/>"
               + shapes + "</p:spTree></p:cSld></p:" + root + ">";
    };
    for (int i = 0; i < slides.size(); ++i) {
        const Slide& slide = slides.at(i);
        parts.append({QStringLiteral("ppt/slides/") + slide.fileName,
                      tree("sld", slide.hidden ? " show=\"0\"" : "", slide.shapes)});
        // Without notes the slide gets neither a notes part nor a relationships part of its own.
        if (slide.notesShapes.isEmpty())
            continue;
        // Numbered by position in `slides`, whatever the slide's own file name: the third entry
        // gets notesSlide3.xml even when earlier slides have no notes.
        const QString notesName = QStringLiteral("notesSlide%1.xml").arg(i + 1);
        // A part's relationships are found by name, in _rels beside it with .rels appended, so
        // this must follow slide.fileName. The target starts from ppt/slides, hence the "../".
        parts.append({QStringLiteral("ppt/slides/_rels/") + slide.fileName + QStringLiteral(".rels"),
                      DocxFixtures::relationships(
                          {{QStringLiteral("notesSlide"), QStringLiteral("../notesSlides/") + notesName}})});
        parts.append({QStringLiteral("ppt/notesSlides/") + notesName, tree("notes", {}, slide.notesShapes)});
    }
    parts += extraParts;
    return DocxFixtures::writeZip(path, parts);
}

// Shared by the roots of content.xml and styles.xml, so that a prefix usable in one is usable in
// the other. Like the presentation namespaces, it has no space at its ends.
QByteArray odfNamespaces()
{
    return "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
}

bool writeOdt(const QString& path, const QByteArray& bodyXml, const QByteArray& automaticStylesXml,
              const QByteArray& stylesXml, const QByteArray& masterPagesXml, const QVector<Part>& extraParts)
{
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // As in writeEpub, mimetype has to come first and uncompressed, so that the package type can
    // be read at the start of the file. The automatic styles precede the body, as the OpenDocument
    // schema orders them.
    QVector<Part> parts{
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true},
        {QStringLiteral("META-INF/manifest.xml"),
         declaration
             + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
               "<manifest:file-entry manifest:full-path=\"/\" "
               "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
               "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
               "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
               "</manifest:manifest>"},
        {QStringLiteral("content.xml"),
         declaration + "<office:document-content " + odfNamespaces() + " office:version=\"1.2\">"
             + "<office:automatic-styles>" + automaticStylesXml + "</office:automatic-styles>"
             + "<office:body><office:text>" + bodyXml + "</office:text></office:body></office:document-content>"},
        {QStringLiteral("styles.xml"), declaration + "<office:document-styles " + odfNamespaces()
                                           + " office:version=\"1.2\">" + "<office:styles>" + stylesXml
                                           + "</office:styles><office:master-styles>" + masterPagesXml
                                           + "</office:master-styles></office:document-styles>"},
    };
    // Extras are added to the archive only; the manifest above names just content.xml and
    // styles.xml besides the package itself.
    parts += extraParts;
    return DocxFixtures::writeZip(path, parts);
}

} // namespace PackageFixtures
