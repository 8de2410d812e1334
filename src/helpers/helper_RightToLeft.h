#pragma once

#include <QString>

// Arabic and Hebrew as PDFs often hold them, turned into the text people read
// and search: words in reading order, and letters instead of the contextual
// glyph forms a font draws.
namespace RightToLeft {

// A line stored as it appears on the page, left to right, in reading order:
// right-to-left words and runs turned round, numbers and left-to-right words
// kept as they are, brackets as meant whether the file names them by the
// glyph drawn (mirrored in right-to-left runs) or by meaning. The line reads
// from the right when most of its letters do. A line without right-to-left
// letters comes back unchanged.
QString readingOrder(const QString& visualLine);

// The line without the glyphs that stretch Arabic words to justify a line
// (kashidas), which files often draw without naming a character: each
// U+FFFD run between two Arabic letters goes. Everything else is kept.
QString withoutStretches(const QString& line);

// The text with Arabic and Hebrew presentation forms (the initial, medial,
// final and isolated shapes and the ligatures, U+FB1D to U+FDFF and U+FE70 to
// U+FEFF) replaced by the letters they show, in reading order. Everything
// else is kept as it is.
QString withBaseLetters(const QString& text);

} // namespace RightToLeft
