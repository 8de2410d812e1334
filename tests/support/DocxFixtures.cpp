/*
 * Assembles Word packages in layers. String helpers build the XML of single parts, writeZip turns
 * a list of parts into an archive with libzip, and writeDocx puts the fixed parts of a package
 * around the caller's document XML. docxBytes and writeCommentedDocx both go through writeDocx.
 * Nothing is kept between calls. Text is joined into the XML as it is, so callers pass markup that
 * is already well formed and escaped.
 */
#include "DocxFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <zip.h>

namespace DocxFixtures {

QByteArray wrapBody(const QByteArray& bodyXml)
{
    return wrapPart("w:document", "<w:body>" + bodyXml + "</w:body>");
}

QByteArray wrapPart(const QByteArray& root, const QByteArray& childrenXml)
{
    // `root` is used for both the opening and the closing tag, so it must be a bare qualified
    // name: "w:hdr" works, while a name with attributes would break the closing tag. mc:Ignorable
    // may only name a prefix declared in scope, so the wps declaration has to stay with it.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<") + root
           + QByteArrayLiteral(" xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
                               " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                               " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
                               " xmlns:v=\"urn:schemas-microsoft-com:vml\""
                               " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
                               " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                               " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
                               " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
                               " mc:Ignorable=\"wps\">")
           + childrenXml + "</" + root + ">";
}

QByteArray relationships(const QVector<QPair<QString, QString>>& typesAndTargets)
{
    QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                       "<Relationships "
                                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    int id = 0;
    for (const auto& [type, target] : typesAndTargets) {
        const QString fullType =
            type.contains(QLatin1Char('/'))
                ? type
                : QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/") + type;
        // Ids follow list order from rId1, because `id` is raised before use; writePptx relies on
        // entry i becoming rId(i+1). Type and target go into one arg call, so a "%" sequence
        // inside the type is not taken for a place marker.
        xml += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2\" Target=\"%3\"/>")
                   .arg(++id)
                   .arg(fullType, target)
                   .toUtf8();
    }
    return xml + QByteArrayLiteral("</Relationships>");
}

bool writeZip(const QString& path, const QVector<Part>& parts)
{
    // Covers each early return below: zip_discard frees the archive and drops the pending entries
    // without writing them to disk.
    struct ZipDiscard
    {
        void operator()(zip_t* zip) const { zip_discard(zip); }
    };
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the path exists, so entries of an
    // earlier file cannot mix with `parts`.
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip)
        return false;
    // libzip reads the buffers only when the archive is closed: `parts` outlives it.
    for (const Part& part : parts) {
        // The last argument, 0, tells libzip not to free the buffer, which still belongs to the
        // part's QByteArray.
        zip_source_t* source = zip_source_buffer(zip.get(), part.data.constData(), zip_uint64_t(part.data.size()), 0);
        if (!source)
            return false;
        // A successful add hands the source over to the archive, so it is freed here only on
        // failure; freeing it later as well would release it twice. Without ZIP_FL_OVERWRITE a
        // name already in the archive is refused, so duplicate part names make the whole call
        // return false.
        const zip_int64_t index = zip_file_add(zip.get(), part.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        if (zip_set_file_compression(zip.get(), zip_uint64_t(index), part.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0)
            != 0)
            return false;
    }
    // The file is written here. If that fails the archive stays open and the unique_ptr discards
    // it; if it succeeds libzip has already freed the handle, so ownership must be given up before
    // the destructor runs.
    if (zip_close(zip.get()) != 0)
        return false;
    zip.release(); // closed: nothing left to discard
    return true;
}

bool writeDocx(const QString& path, const QByteArray& documentXml, const QVector<Part>& extraParts)
{
    QVector<Part> parts;
    // The two Default entries give a type by extension, which also covers extra parts ending in
    // .xml or .rels; only the main document gets an Override of its own.
    parts.append({QStringLiteral("[Content_Types].xml"),
                  QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                    "<Default Extension=\"rels\" "
                                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                                    "</Types>")});
    parts.append({QStringLiteral("_rels/.rels"),
                  relationships({{QStringLiteral("officeDocument"), QStringLiteral("word/document.xml")}})});
    parts.append({QStringLiteral("word/document.xml"), documentXml});

    QVector<QPair<QString, QString>> related;
    bool hasDocumentRels = false;
    // The whole list is read before deciding, so it does not matter where among the extras a
    // relationships part stands.
    for (const Part& part : extraParts) {
        hasDocumentRels = hasDocumentRels || part.name == QLatin1String("word/_rels/document.xml.rels");
        // Targets are relative to the folder of word/document.xml, so mid(5) cuts off "word/":
        // "word/styles.xml" is listed as type "styles" with target "styles.xml".
        for (const char* kind : {"styles", "numbering", "footnotes", "endnotes"}) {
            if (part.name == QLatin1String("word/") + QLatin1String(kind) + QLatin1String(".xml"))
                related.append({QLatin1String(kind), part.name.mid(5)});
        }
    }
    // Adding a second part of the same name would make writeZip fail, so a relationships part from
    // the caller takes the place of the generated one and must list all it needs.
    if (!hasDocumentRels && !related.isEmpty())
        parts.append({QStringLiteral("word/_rels/document.xml.rels"), relationships(related)});
    return writeZip(path, parts + extraParts);
}

QByteArray docxBytes(const QByteArray& documentXml, const QVector<Part>& extraParts)
{
    // The directory and the package in it are removed on return. `file` is declared later and so
    // destroyed first, which closes it before the removal.
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("embedded.docx"));
    QFile file(path);
    // The order matters: nothing is written without a valid directory, and the file is opened only
    // once the package is complete.
    if (!dir.isValid() || !writeDocx(path, documentXml, extraParts) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeCommentedDocx(const QString& path)
{
    // Comment 0 spans the word "Draft" with a range and a reference; comment 1 has a reference
    // only.
    const QByteArray anchor = "<w:commentRangeStart w:id=\"0\"/><w:r><w:t>Draft</w:t></w:r><w:commentRangeEnd "
                              "w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:commentReference "
                              "w:id=\"1\"/></w:r>";
    // The declared return type makes the result a real QByteArray even where Qt is set to build
    // strings lazily with +, which would otherwise refer to temporaries that are gone.
    auto comment = [](const char* id, const char* author, const char* paraId, const char* text) -> QByteArray {
        return QByteArray("<w:comment w:id=\"") + id + "\" w:author=\"" + author + "\"><w:p w14:paraId=\"" + paraId
               + "\"><w:r><w:t>" + text + "</w:t></w:r></w:p></w:comment>";
    };
    // The relationships are passed as an extra part because writeDocx does not generate any for
    // comments. What makes Bob's comment a reply is paraIdParent, which ties paragraph B1 to A1;
    // neither the ids nor the order in comments.xml expresses it.
    return writeDocx(
        path, wrapBody("<w:p>" + anchor + "</w:p>"),
        {{QStringLiteral("word/_rels/document.xml.rels"),
          relationships({{QStringLiteral("comments"), QStringLiteral("comments.xml")},
                         {QStringLiteral("http://schemas.microsoft.com/office/2011/relationships/commentsExtended"),
                          QStringLiteral("commentsExtended.xml")}})},
         {QStringLiteral("word/comments.xml"),
          "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
          " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
              + comment("1", "Bob", "B1", "Done") + comment("0", "Ann", "A1", "Check the figures") + "</w:comments>"},
         {QStringLiteral("word/commentsExtended.xml"),
          "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
          "<w15:commentEx w15:paraId=\"A1\"/><w15:commentEx w15:paraId=\"B1\" w15:paraIdParent=\"A1\"/>"
          "</w15:commentsEx>"}});
}

} // namespace DocxFixtures
