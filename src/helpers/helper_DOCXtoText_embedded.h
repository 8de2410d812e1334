#pragma once

#include "helper_Document.h"

#include <QByteArray>
#include <QStringList>

class XmlPart;

// Text of content a Word document embeds in parts of other kinds. Each gives
// lines, without line ends.

// An HTML chunk (w:altChunk): the body's text without head, style and script,
// entities decoded, one line per block element and line break. Tolerant of
// any bytes: this is no XML parser. With `blocks`, each line that holds
// anything is added to them as a block: headings, list items, table cells,
// with bold, italic, struck-through and externally linked runs.
QStringList htmlChunkLines(const QByteArray& bytes, std::vector<Document::Block>* blocks = nullptr);

// Whether a chunk's first bytes are MIME headers (an MHT web archive):
// a header on its first line and a Content-Type before the first empty line.
bool isMimeChunk(const QByteArray& head);

// An MHT chunk (a MIME web archive): its first HTML part, its transfer
// encoding (quoted-printable, base64) and charset undone, read as an HTML
// chunk is; every other part (images, styles) is left out. Nothing when it
// holds no HTML part.
QStringList mhtChunkLines(const QByteArray& bytes);

// A plain-text chunk, its lines as they are.
QStringList plainChunkLines(const QByteArray& bytes);

// A chart part: its titles, series names and category labels (from the text
// caches saved with it) in the order saved, each list of categories once.
QStringList chartLines(XmlPart& part);

// A SmartArt data part: its nodes' text, a line per paragraph, in order.
QStringList diagramLines(XmlPart& part);
