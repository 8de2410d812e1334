#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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
    quint16 style = 0; // of paragraphs: the index of their style
};

// A level of a numbered or bulleted list.
struct ListLevel
{
    quint8 format = 0; // 0 decimal, 1 upper and 2 lower Roman, 3 upper and 4 lower letter, 23 bullet
    qint32 start = 1;
    QString text;          // the label; characters 0 to 8 stand for the levels' numbers
    int font = -1;         // the label's font, an index into Document::fonts
    bool legal = false;    // every number in decimal
    int restartLimit = -1; // restarted only by the levels above this one; -1: by any above
};

struct List
{
    qint32 id;
    QVector<ListLevel> levels; // one level: a simple list; else nine
    QVector<quint16> styles;   // the style linked to each level, if any
};

// What one list override changes of a level of its list.
struct LevelOverride
{
    int level = 0;
    bool hasStart = false;
    qint32 start = 0;
    bool hasDefinition = false;
    ListLevel definition = ListLevel();
};

// An entry of the list override table; paragraphs name them from 1.
struct ListOverride
{
    qint32 listId;
    QVector<LevelOverride> levels;
};

// A paragraph style and its properties, named by its index.
struct Style
{
    QByteArray grpprl;
    quint16 base = 0x0FFF; // none
};

// How a fixture's list tables are spoilt.
enum class ListDamage {
    None,
    LevelsCut,      // the table stream ends inside the last list's levels
    OverridesCount, // the override table claims more entries than it holds
};

struct Document
{
    QVector<Piece> pieces; // the whole text: main, footnotes, headers, text boxes, in that order
    int footnoteChars = 0;
    int headerChars = 0;
    QVector<quint32> footnoteReferences; // main-text positions of footnote marks
    QVector<quint32> footnoteStarts;     // note starts in the footnote text, and the end
    QVector<quint32> headerStarts;       // running-head story starts (6 separators, 6 per section), and the end
    int textBoxChars = 0;                // after the headers
    QVector<quint32> textBoxStarts;      // box starts in the text box story, and the end
    QVector<int> textBoxAnchors;         // main-text position of each box's shape, ascending; -1: no shape
    int headerTextBoxChars = 0;          // after the text boxes: the running heads' boxes
    QVector<quint32> headerTextBoxStarts;
    QVector<int> headerTextBoxAnchors;   // running-head story positions of their shapes
    QVector<Run> characterRuns;
    QVector<Run> paragraphRuns;
    QVector<List> lists;
    QVector<ListOverride> listOverrides;
    QVector<Style> styles;
    QStringList fonts;
    ListDamage listDamage = ListDamage::None;
    quint16 ident = 0xA5EC;
    quint16 version = 0x00C1; // below 0xC0: Word 6 or 95, the text in 8-bit pieces saved whole
    quint16 language = 0x0409;
    quint16 flags = 0; // besides the table stream's: 0x0100 encrypted, 0x8000 obfuscated
    Damage damage = Damage::None;
    QByteArray summaryInformation; // the "\x05SummaryInformation" stream; none when empty
};

// The file's bytes.
QByteArray wordFile(const Document& document);

// A property of a summary information set: its id, type (0x1E 8-bit text,
// 0x1F UTF-16 text, 0x40 FILETIME, 0x02 16-bit integer) and value as stored
// after the type.
struct Property
{
    quint32 id;
    quint16 type;
    QByteArray value;
};

// 8-bit text as a property value: its length with the closing null, the
// bytes, padded to 4.
QByteArray lengthPrefixed(const QByteArray& bytes);

// A summary information property set holding `properties`, in order.
QByteArray summaryInformation(const QVector<Property>& properties);

// One property modifier: a 16-bit code and its operand.
QByteArray sprm(quint16 code, const QByteArray& operand);

// A paragraph's list override (from 1; 0 for none) and level.
QByteArray listProperties(int list, int level);

} // namespace DocFixtures
