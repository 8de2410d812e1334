#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Small Word 97-2003 documents for tests: a compound file holding a
// WordDocument stream (FIB, text pieces, property pages) and a table stream
// (piece table, notes, running heads, property bin tables).
namespace DocFixtures {

struct Stream
{
    QString name;
    QByteArray data;
};

// How a fixture's container is spoilt.
enum class Damage {
    None,
    ChainLoop,     // the WordDocument stream's second sector leads back to its first
    SectorPastEnd, // its chain leads to a sector beyond the file's end
};

// A version 3 compound file (512-byte sectors) holding `streams` in its root;
// streams under 4096 bytes go to the mini stream. Damage applies to the first
// stream of 4096 bytes or more.
QByteArray compoundFile(const QVector<Stream>& streams, Damage damage = Damage::None);

struct Piece
{
    QString text;
    bool compressed; // 8-bit Windows-1252 rather than UTF-16
};

// Properties (a grpprl) of the characters or paragraphs [from, to).
struct Run
{
    int from;
    int to;
    QByteArray grpprl;
};

struct Document
{
    QVector<Piece> pieces; // the whole text: main, footnotes, headers, in that order
    int footnoteChars = 0;
    int headerChars = 0;
    QVector<quint32> footnoteReferences; // main-text positions of footnote marks
    QVector<quint32> footnoteStarts;     // note starts in the footnote text, and the end
    QVector<quint32> headerStarts;       // running-head story starts (6 separators, 6 per section), and the end
    QVector<Run> characterRuns;
    QVector<Run> paragraphRuns;
    quint16 ident = 0xA5EC;
    quint16 version = 0x00C1; // below 0xC0: Word 6 or 95, the text in 8-bit pieces saved whole
    quint16 language = 0x0409;
    quint16 flags = 0; // besides the table stream's: 0x0100 encrypted, 0x8000 obfuscated
    Damage damage = Damage::None;
};

// The file's bytes.
QByteArray wordFile(const Document& document);

// One property modifier: a 16-bit code and its operand.
QByteArray sprm(quint16 code, const QByteArray& operand);

} // namespace DocFixtures
