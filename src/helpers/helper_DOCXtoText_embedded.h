#pragma once

#include <QByteArray>
#include <QStringList>

class XmlPart;

// Text of content a Word document embeds in parts of other kinds. Each gives
// lines, without line ends.

// An HTML chunk (w:altChunk): the body's text without head, style and script,
// entities decoded, one line per block element and line break. Tolerant of
// any bytes: this is no XML parser.
QStringList htmlChunkLines(const QByteArray& bytes);

// A plain-text chunk, its lines as they are.
QStringList plainChunkLines(const QByteArray& bytes);

// A chart part: its titles, series names and category labels (from the text
// caches saved with it) in the order saved, each list of categories once.
QStringList chartLines(XmlPart& part);

// A SmartArt data part: its nodes' text, a line per paragraph, in order.
QStringList diagramLines(XmlPart& part);
