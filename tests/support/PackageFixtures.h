#pragma once

#include "DocxFixtures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

// Small ZIP packages of other kinds for tests (e-books, comic books,
// OpenDocument text, presentations), written with DocxFixtures::writeZip.
// Functions return false when the file cannot be written.
namespace PackageFixtures {

using DocxFixtures::Part;

// An EPUB 3 package: a navigation document listing the chapters (in the
// spine, as some producers put it, but not linear) and one XHTML chapter per
// entry of `chapters` in the spine in that order: the children of body, or a
// whole document when it begins with "<?xml" or "<!DOCTYPE". `extraParts`
// are added as they are (META-INF/encryption.xml, say). The package document
// names the book "Test book", in "en", followed by `extraMetadata` (elements
// with the dc prefix, say).
bool writeEpub(const QString& path, const QStringList& chapters, const QVector<Part>& extraParts = {},
               const QByteArray& extraMetadata = {});

// A comic book archive: one PNG picture of each text, as scanned pages are.
bool writeCbz(const QString& path, const QStringList& pageTexts);

// An OpenDocument text: content.xml with `bodyXml` inside office:text and
// `automaticStylesXml` inside office:automatic-styles, and styles.xml with
// `stylesXml` inside office:styles and `masterPagesXml` inside
// office:master-styles. Declares the prefixes office, style, text, table,
// draw, svg, fo, dc and xlink. `extraParts` are added as they are (meta.xml,
// say).
bool writeOdt(const QString& path, const QByteArray& bodyXml, const QByteArray& automaticStylesXml = {},
              const QByteArray& stylesXml = {}, const QByteArray& masterPagesXml = {},
              const QVector<Part>& extraParts = {});

// A slide for writePptx: its file, the children of its shape tree, whether
// it is hidden, and the shape tree of its notes page (none when empty).
struct Slide
{
    Slide() = default;
    Slide(QString file, QByteArray shapeTree, bool isHidden = false, QByteArray notesShapeTree = {})
        : fileName(std::move(file))
        , shapes(std::move(shapeTree))
        , hidden(isHidden)
        , notesShapes(std::move(notesShapeTree))
    {}

    QString fileName; // "slide1.xml", in ppt/slides/
    QByteArray shapes;
    bool hidden = false;
    QByteArray notesShapes;
};

// A presentation whose slide list names `slides` in the order `order` gives
// (indexes into `slides`). Declares the prefixes p, a, r, c and dgm.
// `extraParts` are added as they are (docProps/core.xml, say).
bool writePptx(const QString& path, const QVector<Slide>& slides, const QVector<int>& order,
               const QVector<Part>& extraParts = {});

// A text shape holding one paragraph per entry.
QByteArray textShape(const QStringList& paragraphs);

// The namespace declarations writeOdt puts on its root elements.
QByteArray odfNamespaces();

} // namespace PackageFixtures
