#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Small PDFs for tests, written with QPdfWriter (needs a QGuiApplication for
// its fonts) and locked with the qpdf tool. Each returns false, after a
// warning saying why, when the file could not be made.
namespace PdfFixtures {

// One page per text, each text drawn at the top of its page; an empty text
// gives a blank page.
bool writePdf(const QString& path, const QStringList& pageTexts);

// A page for writeScannedPdf: its text drawn as text, or only as a picture of
// the text (300 dpi, about 14 pt), as a scanner leaves a page: no text layer.
struct Page
{
    QString text;
    bool scanned = false;
};

// One page per entry, each text at the top of its page.
bool writeScannedPdf(const QString& path, const QList<Page>& pages);

// The picture of a scanned page's top part, black on white in grey levels, at
// the resolution OCR reads best (300 dpi); the text wraps at the page's width.
QImage scanOf(const QString& text, int pageWidthInches100);

// The order in which a PDF draws the glyphs of a line.
enum class GlyphOrder {
    Reading, // as the text is read (how Qt draws it)
    Visual   // from left to right as they appear, as many producers draw right-to-left text
};

// One page with one line per text, each laid out right to left (as Arabic and
// Hebrew paragraphs are), shaped in DejaVu Sans, and drawn in `order`.
bool writeRightToLeftPdf(const QString& path, const QStringList& lines, GlyphOrder order);

// How writeMappedTextPdf places its lines.
enum class TextLayout {
    Lines,            // from the left, one below the other
    ColumnsFromRight, // down the page, each column left of the one before
    ColumnsFromLeft   // down the page, each column right of the one before
};

// One page that shows each text as one line, glyph by glyph in the order
// of the text, in a font whose glyphs name exactly those characters (a
// producer's choice for Arabic and Hebrew drawn from the left, brackets
// named as meant), in `layout`. A column's glyphs are placed each by itself,
// one size below the last.
bool writeMappedTextPdf(const QString& path, const QStringList& lines, TextLayout layout = TextLayout::Lines);

// One page with one line of glyphs, each naming its text of `glyphTexts`
// (nothing for an empty one), as producers map the glyphs of shaped text.
bool writeGlyphTextPdf(const QString& path, const QStringList& glyphTexts);

// What the font of writeMisnamedTextPdf names its glyphs.
enum class Misnaming {
    PrivateUse,   // every character a private-use code point
    WrongLetters, // each letter the one 13 places on in the alphabet
};

// One page showing `text` in lines of at most `lineLength` characters, in
// Helvetica at 14 points, whose map names the characters as `misnaming`
// says: the page reads well, its text layer says nothing.
bool writeMisnamedTextPdf(const QString& path, const QString& text, Misnaming misnaming, int lineLength = 60);

// A sound PDF with no pages at all.
bool writePagelessPdf(const QString& path);

enum class Lock {
    UserPassword, // opens only with the password "secret"
    CopyForbidden // opens without a password, forbids extracting text
};

// Writes an encrypted copy of `source` to `target`.
bool writeLockedCopy(const QString& source, const QString& target, Lock lock);

// A PDF written byte by byte, objects numbered from 1 and the catalog first,
// with a correct cross-reference table: for documents no writer would make.
// `trailerEntries` joins /Size and /Root in the trailer ("/Info 5 0 R").
QByteArray handWrittenPdf(const QList<QByteArray>& objects, const QByteArray& trailerEntries = {});

// A page labelled "Name:" and "Friend:" with two text fields beside the
// labels holding "Alice" and "Bob" in their field dictionaries only. With
// `staleAppearances` each field also carries an empty stored appearance and
// the form asks readers to draw its fields anew (NeedAppearances), as some
// office suites write them; otherwise the fields have no appearance at all.
bool writeFormPdf(const QString& path, bool staleAppearances);

// `count` pages that each show "page", all sharing one content stream: a long
// document, quick to make and to read page by page.
bool writeManyPages(const QString& path, int count);

// A page that shows only a picture, so that it goes to OCR, then `count`
// pages of 50 lines of 80 letters: a worker reports the picture's page
// whatever its speed, and its text (4,000 bytes a page) leaves it only at
// the end.
bool writePictureThenPages(const QString& path, int count);

// One page that draws a form, which draws the next form from its own
// resources, `depth` forms deep: a parser that recurses runs out of stack.
bool writeNestedForms(const QString& path, int depth);

// One page whose content stream, a few kilobytes as stored, shows a string of
// `letters` letters: decoding it needs at least that much memory.
bool writeInflatingString(const QString& path, qint64 letters);

// One page that selects each of `count` distinct fonts to show one letter.
bool writeManyFonts(const QString& path, int count);

// One page that saves the graphics state `depth` times before restoring it.
bool writeNestedSaves(const QString& path, int depth);

// `count` pages without text that each show the same small picture: every
// page goes to OCR. The pages are Letter size times `scale`.
bool writeImagePages(const QString& path, int count, int scale = 1);

} // namespace PdfFixtures
