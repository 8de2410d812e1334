#pragma once

#include "DocxFixtures.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Small ZIP packages of other kinds for tests (e-books, comic books,
// OpenDocument text, presentations), written with DocxFixtures::writeZip.
// Functions return false when the file cannot be written.
namespace PackageFixtures {

using DocxFixtures::Part;

// An EPUB 3 package: a navigation document listing the chapters (not in the
// reading order) and one XHTML chapter per entry of `chapterBodies` (the
// children of body), in the spine in that order.
bool writeEpub(const QString& path, const QStringList& chapterBodies);

// A comic book archive: one PNG picture of each text, as scanned pages are.
bool writeCbz(const QString& path, const QStringList& pageTexts);

// An OpenDocument text: content.xml with `bodyXml` inside office:text and
// `automaticStylesXml` inside office:automatic-styles, and styles.xml with
// `stylesXml` inside office:styles and `masterPagesXml` inside
// office:master-styles. Declares the prefixes office, style, text, table,
// draw, svg, fo, dc and xlink.
bool writeOdt(const QString& path, const QByteArray& bodyXml, const QByteArray& automaticStylesXml = {},
              const QByteArray& stylesXml = {}, const QByteArray& masterPagesXml = {});

// The namespace declarations writeOdt puts on its root elements.
QByteArray odfNamespaces();

} // namespace PackageFixtures
