#pragma once

#include "helper_Document.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <vector>

#include <zip.h>

// The ZIP side of a DOCX package and a streamed XML reader over one of its
// parts. Every failure throws ConversionError with a reason for people. A part
// is read in small chunks: memory does not grow with its size. One object per
// conversion, used on one thread.

class DocxPackage
{
public:
    // Opens the package read-only; throws "file not found", "not a ZIP package",
    // "password protected" (an encrypted document is an OLE compound file) ...
    explicit DocxPackage(const QString& path);
    // A package held in memory, such as a document embedded in another; throws
    // "not a ZIP package" or "damaged ZIP package".
    explicit DocxPackage(QByteArray bytes);

    // The index of a part (name without leading "/"), found without regard to
    // case as package part names are; -1 when the package has no such part.
    zip_int64_t locate(const QString& partName) const;

    zip_t* archive() const { return m_zip.get(); }

    // The inflated bytes of a part; throws "document too large" past `limit`.
    QByteArray readPart(zip_uint64_t index, int limit) const;

private:
    struct ZipDiscard
    {
        void operator()(zip_t* zip) const { zip_discard(zip); }
    };
    QByteArray m_bytes; // an in-memory package's bytes: libzip reads them until the end
    std::unique_ptr<zip_t, ZipDiscard> m_zip;
};

// One XML part, parsed as it is inflated. Refuses a DOCTYPE (Word never writes
// one, and refusing closes the door to entity expansion bombs) and bytes that
// are not UTF-8 when the part declares no other encoding, absurd nesting and
// text nodes (the XML reader holds a node whole); cuts absurdly long runs of
// whitespace for the same reason.
class XmlPart
{
public:
    XmlPart(const DocxPackage& package, zip_uint64_t index);

    // Moves to the next token; false after the end of the document.
    bool next();
    QXmlStreamReader& xml() { return m_xml; }
    const QXmlStreamReader& xml() const { return m_xml; }
    // The rest of the part's bytes, unparsed; throws "document too large"
    // past `limit`. Not to be mixed with next().
    QByteArray readAll(int limit);

    // The namespace `prefix` stands for at the current element; empty when
    // it is not declared.
    QString namespaceOf(QStringView prefix) const;

private:
    void feed();
    void checkUtf8(unsigned char byte);
    void drain();

    struct ZipFileClose
    {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    struct Declaration
    {
        int depth;
        QString prefix;
    };
    std::unique_ptr<zip_file_t, ZipFileClose> m_file;
    QXmlStreamReader m_xml;
    // Namespace declarations of the open elements, innermost last, and by
    // prefix the namespaces it stands for, innermost last.
    std::vector<Declaration> m_declarations;
    QHash<QString, QStringList> m_namespaces;
    QByteArray m_chunk;
    bool m_atEnd = false;
    int m_depth = 0;
    bool m_rootClosed = false;
    bool m_firstChunk = true;
    bool m_checkUtf8 = true;
    bool m_squeezeWhitespace = true;
    int m_whitespaceRun = 0;
    int m_textRun = 0;
    // Bytes still expected to complete a UTF-8 sequence cut by a chunk edge,
    // and the bounds its next byte must lie in (overlong and surrogate forms).
    int m_utf8Pending = 0;
    unsigned char m_utf8Low = 0x80;
    unsigned char m_utf8High = 0xBF;
};

// The longest text one conversion builds: far below what a QString can hold
// (2^30 characters) and far above any real document (a 10,000-page book has
// some 30 million characters). A package that inflates to more is a bomb.
constexpr int kMaxTextLength = 256 * 1024 * 1024;

// Throws "document too large" when `more` characters would take `text` past
// kMaxTextLength.
void ensureRoom(const QString& text, int more);

// Lines joined with "\n", none after the last, within the text limit.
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

// The character of a Windows-1252 byte (what Word writes in 8-bit text):
// Latin-1 but for 0x80..0x9F.
QChar windows1252(quint8 byte);

// Package part names: `target` as written in a relationship, resolved against
// the folder of the part that holds the relationship ("" for the package).
QString resolvePartName(const QString& baseFolder, const QString& target);

// WordprocessingML comes in a transitional and a strict namespace; elements
// and attributes are matched by namespace, never by prefix.
bool isWordNamespace(QStringView uri);
bool isMarkupCompatibility(QStringView uri);

// mc:AlternateContent offers alternatives: the first mc:Choice whose Requires
// names only namespaces this reader understands is taken, else mc:Fallback.
// The chosen branch's content stands where the wrapper stands.
class AlternateContent
{
public:
    enum class Role {
        Content, // not markup compatibility: read as usual
        Wrapper, // the wrapper or its chosen branch: read what it holds
        Skipped, // a branch not taken: pass over it and its content
    };
    // At a start element.
    Role start(const XmlPart& part);
    // At an end element; true when it ends a Wrapper (the caller passes over
    // it as it passed over its start).
    bool end(const QXmlStreamReader& xml);

private:
    std::vector<bool> m_taken; // per open mc:AlternateContent: a branch was chosen
};

// The value of attribute `name` in a namespace `inNamespace` accepts (empty
// when absent).
QStringView attributeIn(const QXmlStreamAttributes& attributes, QLatin1String name, bool (*inNamespace)(QStringView));

// The value of a WordprocessingML attribute such as w:val (empty when absent).
QStringView wordAttribute(const QXmlStreamAttributes& attributes, QLatin1String name);

// An on/off property's value: on when empty (the attribute left out), "1",
// "true" or "on".
bool isOn(QStringView value);

// The relationships of one part, their targets resolved to part names: by
// type ("officeDocument", "footnotes", "notesSlide", ...; the first of a type
// wins) and by id. External targets are left out.
struct Relationships
{
    QHash<QString, QString> byType;
    QHash<QString, QString> byId;
    QHash<QString, QString> externalById; // targets outside the package, as written: hyperlinks
};

// The relationships of part `partName` ("" for the package's own); none when
// it has no relationships part.
Relationships readRelationships(const DocxPackage& package, const QString& partName);

bool isRelationshipNamespace(QStringView uri);

// The value of a relationship reference such as r:id (empty when absent).
QStringView relationshipAttribute(const QXmlStreamAttributes& attributes, QLatin1String name);

// Reads a flat metadata part (Office docProps/core.xml, OpenDocument
// meta.xml): for each element without child elements, `take` gets its
// namespace, local name and text (at most some 64 KiB, untrimmed). A part
// that is missing or damaged ends the reading quietly: it costs the metadata
// read after the fault, never the text.
void readMetadataPart(const DocxPackage& package, const QString& partName,
                      const std::function<void(QStringView uri, QStringView name, const QString& value)>& take);

// The core properties of an Office package (docProps/core.xml): dc:title,
// dc:creator (author), dc:subject, cp:keywords, dc:language, and the
// dcterms:created and dcterms:modified dates.
Document::Metadata officeCoreProperties(const DocxPackage& package);
