#include "helper_EPUBtoText.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCXtoText_package.h"
#include "helper_DocumentMetadata.h"

#include <QHash>
#include <QSet>
#include <QUrl>

namespace {

// All chapters of a book together are inflated up to this much: a book of
// 10,000 pages has some 60 MiB of XHTML.
constexpr int kMaxChapterBytes = 512 * 1024 * 1024;
// Far more chapters than any book; a hostile spine costs no more.
constexpr int kMaxChapters = 100000;

const QLatin1String kContainerNs("urn:oasis:names:tc:opendocument:xmlns:container");
const QLatin1String kPackageNs("http://www.idpf.org/2007/opf");

// The first start element of `part` named `name` in `ns`, its attribute
// `attribute`; empty when there is none.
QString firstAttribute(XmlPart& part, QLatin1String ns, QLatin1String name, QLatin1String attribute)
{
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement() && xml.name() == name && xml.namespaceUri() == ns)
            return xml.attributes().value(attribute).toString();
    }
    return QString();
}

// Resources whose bytes the publisher encrypted (fonts, mostly; whole
// chapters under DRM), by part name.
QSet<QString> encryptedParts(const DocxPackage& package)
{
    QSet<QString> parts;
    const zip_int64_t index = package.locate(QStringLiteral("META-INF/encryption.xml"));
    if (index < 0)
        return parts;
    XmlPart part(package, zip_uint64_t(index));
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (xml.isStartElement() && xml.name() == QLatin1String("CipherReference"))
            parts.insert(resolvePartName(QString(), xml.attributes().value(QLatin1String("URI")).toString()));
    }
    return parts;
}

struct Item
{
    QString partName;
    bool navigation = false;
    bool text = false; // XHTML or HTML
};

// The chapters of the package document's spine, in order.
QStringList spine(const DocxPackage& package, const QString& opfName)
{
    const int slash = opfName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : opfName.left(slash);
    QHash<QString, Item> manifest;
    QStringList chapters;
    QSet<QString> listed; // a chapter the spine names twice is read once
    XmlPart part(package, zip_uint64_t(package.locate(opfName)));
    while (part.next()) {
        const QXmlStreamReader& xml = part.xml();
        if (!xml.isStartElement() || xml.namespaceUri() != kPackageNs)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("item")) {
            const QStringView type = attributes.value(QLatin1String("media-type"));
            Item item;
            // Hrefs are URLs: "Chapter%201.xhtml" names "Chapter 1.xhtml".
            item.partName = resolvePartName(
                folder, QUrl::fromPercentEncoding(attributes.value(QLatin1String("href")).toString().toUtf8()));
            item.navigation = attributes.value(QLatin1String("properties"))
                                  .toString()
                                  .split(QLatin1Char(' '))
                                  .contains(QLatin1String("nav"));
            item.text = type == QLatin1String("application/xhtml+xml") || type == QLatin1String("text/html");
            manifest.insert(attributes.value(QLatin1String("id")).toString(), item);
        } else if (xml.name() == QLatin1String("itemref")) {
            const Item item = manifest.value(attributes.value(QLatin1String("idref")).toString());
            if (item.text && !item.navigation && !listed.contains(item.partName)) {
                listed.insert(item.partName);
                chapters.append(item.partName);
            }
            if (chapters.size() > kMaxChapters)
                throw ConversionError(QStringLiteral("too many chapters"));
        }
    }
    return chapters;
}

// What the package document's metadata says. A title or language comes
// first in the book's own terms; a book has one date worth giving, the first.
Document::Metadata bookMetadata(const DocxPackage& package, const QString& opfName)
{
    Document::Metadata metadata;
    readMetadataPart(package, opfName, [&metadata](QStringView uri, QStringView name, const QString& value) {
        if (uri != QLatin1String("http://purl.org/dc/elements/1.1/"))
            return;
        const auto first = [&value](QString& field) {
            if (field.isEmpty())
                field = value.trimmed();
        };
        if (name == QLatin1String("title"))
            first(metadata.title);
        else if (name == QLatin1String("creator"))
            DocumentMetadata::appendValue(metadata.author, value, QStringLiteral("; "));
        else if (name == QLatin1String("subject"))
            DocumentMetadata::appendValue(metadata.subject, value, QStringLiteral(", "));
        else if (name == QLatin1String("language"))
            first(metadata.language);
        else if (name == QLatin1String("date") && metadata.created.isEmpty()
                 && !metadata.raw.contains(QStringLiteral("created")))
            DocumentMetadata::setDate(metadata, &Document::Metadata::created, QStringLiteral("created"), value,
                                      DocumentMetadata::isoDateFromW3c);
    });
    return metadata;
}

// The text, with `metadata` what the package document says, and with
// `blocks` the chapters' structure.
QString readBook(const QString& path, const ProgressCallback& progress, Document::Metadata* metadata,
                 std::vector<Document::Block>* blocks)
{
    const DocxPackage package(path);
    const zip_int64_t containerIndex = package.locate(QStringLiteral("META-INF/container.xml"));
    if (containerIndex < 0)
        throw ConversionError(QStringLiteral("not an EPUB book (no container.xml)"));
    QString opfName;
    {
        XmlPart container(package, zip_uint64_t(containerIndex));
        opfName = resolvePartName(
            QString(), firstAttribute(container, kContainerNs, QLatin1String("rootfile"), QLatin1String("full-path")));
    }
    if (opfName.isEmpty() || package.locate(opfName) < 0)
        throw ConversionError(QStringLiteral("not an EPUB book (no package document)"));

    const QStringList chapters = spine(package, opfName);
    const QSet<QString> encrypted = encryptedParts(package);
    QString text;
    int bytesLeft = kMaxChapterBytes;
    int read = 0;
    for (int i = 0; i < chapters.size(); ++i) {
        if (progress)
            progress({i + 1, int(chapters.size()), ExtractionProgress::Stage::Reading});
        const zip_int64_t index = package.locate(chapters.at(i));
        if (index < 0 || encrypted.contains(chapters.at(i)))
            continue;
        const QByteArray bytes = package.readPart(zip_uint64_t(index), bytesLeft);
        bytesLeft -= bytes.size();
        ++read;
        for (const QString& line : htmlChunkLines(bytes, blocks)) {
            ensureRoom(text, line.size() + 1);
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            text += line;
        }
    }
    if (read == 0 && !chapters.isEmpty() && !encrypted.isEmpty())
        throw ConversionError(QStringLiteral("password protected"));
    if (metadata)
        *metadata = bookMetadata(package, opfName);
    return text;
}

} // namespace

QString convert_epub_to_txt(const QString& path, const ProgressCallback& progress)
{
    return readBook(path, progress, nullptr, nullptr);
}

Document read_epub(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    Document::Metadata metadata;
    std::vector<Document::Block> blocks;
    Document document = documentFromText(
        QStringLiteral("epub"), readBook(path, progress, &metadata, options.blocks ? &blocks : nullptr), false);
    document.metadata = std::move(metadata);
    if (!document.pages.empty())
        document.pages.front().blocks = std::move(blocks);
    return document;
}
