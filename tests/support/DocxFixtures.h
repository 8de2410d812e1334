#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Small DOCX packages for tests, written with libzip from XML given as text.
// Functions return false when the file cannot be written.
namespace DocxFixtures {

struct Part
{
    QString name;
    QByteArray data;
    bool stored = false; // kept uncompressed (ZIP_CM_STORE) instead of deflated
};

// A w:document around `bodyXml` (the children of w:body). Declares the
// prefixes w, r, mc, v, wp, a, wps and m.
QByteArray wrapBody(const QByteArray& bodyXml);

// A part whose root element is `root` ("w:hdr") around `childrenXml`, with
// the prefixes wrapBody declares.
QByteArray wrapPart(const QByteArray& root, const QByteArray& childrenXml);

// A relationships part listing (type, target) pairs; a type without "/" is
// taken in the transitional officeDocument relationship namespace
// ("footnotes" -> ".../relationships/footnotes").
QByteArray relationships(const QVector<QPair<QString, QString>>& typesAndTargets);

// A ZIP file holding exactly `parts`, in order.
bool writeZip(const QString& path, const QVector<Part>& parts);

// A DOCX package: content types, _rels/.rels naming word/document.xml as the
// main part, the main part, and `extraParts`. When the extras include
// word/styles.xml, numbering.xml, footnotes.xml or endnotes.xml and no
// word/_rels/document.xml.rels, that relationships part is added for them.
bool writeDocx(const QString& path, const QByteArray& documentXml, const QVector<Part>& extraParts = {});

// The bytes of the package writeDocx writes, for a document embedded in
// another; empty when it cannot be made.
QByteArray docxBytes(const QByteArray& documentXml, const QVector<Part>& extraParts = {});

// One paragraph "Draft" carrying a comment by Ann ("Check the figures") and
// Bob's reply to it ("Done"), the reply stored first.
bool writeCommentedDocx(const QString& path);

} // namespace DocxFixtures
