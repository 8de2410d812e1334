#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamReader>

#include <memory>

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

    // The index of a part (name without leading "/"), found without regard to
    // case as package part names are; -1 when the package has no such part.
    zip_int64_t locate(const QString& partName) const;

    zip_t* archive() const { return m_zip.get(); }

private:
    struct ZipDiscard
    {
        void operator()(zip_t* zip) const { zip_discard(zip); }
    };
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

private:
    void feed();
    void checkUtf8(unsigned char byte);
    void drain();

    struct ZipFileClose
    {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };
    std::unique_ptr<zip_file_t, ZipFileClose> m_file;
    QXmlStreamReader m_xml;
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

// Package part names: `target` as written in a relationship, resolved against
// the folder of the part that holds the relationship ("" for the package).
QString resolvePartName(const QString& baseFolder, const QString& target);

// WordprocessingML comes in a transitional and a strict namespace; elements
// and attributes are matched by namespace, never by prefix.
bool isWordNamespace(QStringView uri);
bool isMarkupCompatibility(QStringView uri);

// The value of a WordprocessingML attribute such as w:val (empty when absent).
QStringView wordAttribute(const QXmlStreamAttributes& attributes, QLatin1String name);
