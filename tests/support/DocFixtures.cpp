/*
 * Builds the bytes of Word files in memory, from the innermost structures outwards. wordFile lays
 * the text after a reserved header area, adds the property pages, collects the remaining tables in
 * a second buffer while noting each one's offset and length, and writes those pairs into the
 * header last. The result goes to compoundFile, which splits streams into sectors, chains them and
 * applies any requested damage. Helpers return byte arrays that are simply joined, so the order of
 * concatenation is the file layout, and numbers are stored little-endian throughout.
 */
#include "DocFixtures.h"

#include <QtEndian>

#include <algorithm>

namespace DocFixtures {

namespace {

// These sizes are repeated in the container's header as shifts (9 and 6) and as the cutoff, so a
// change here must be made there too.
constexpr int kSector = 512;
constexpr int kMiniSector = 64;
constexpr int kMiniCutoff = 4096;
// Special FAT values: the end of a chain, an unused sector, and a sector that holds the FAT
// itself.
constexpr quint32 kEnd = 0xFFFFFFFE;
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kFatSector = 0xFFFFFFFD;

// Overwrites in place and does not grow the array, so `at` plus the value's size must lie within
// it.
void put16(QByteArray& bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    put16(bytes, 0, value);
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    put32(bytes, 0, value);
    return bytes;
}

// The second remainder keeps a length that is already a multiple unchanged, and empty input empty.
// With unit 64, 100 bytes gain (64 - 36) % 64 = 28 and become 128.
QByteArray padded(QByteArray bytes, int unit)
{
    bytes.append(QByteArray((unit - bytes.size() % unit) % unit, '\0'));
    return bytes;
}

// Windows-1252 for 8-bit pieces: Latin-1 but for 0x80-0x9F; and the Russian
// letters of Windows-1251 (0xC0-0xFF), for Word 6 files in Russian.
char cp1252(QChar c)
{
    // 64 consecutive letters map in order: 0x0410 gives 0xC0 and 0x044F gives 0xFF.
    if (c.unicode() >= 0x0410 && c.unicode() <= 0x044F)
        return char(0xC0 + (c.unicode() - 0x0410));
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // The index in the table is the distance from 0x80: 0x20AC, at index 0, gives 0x80, and
    // 0x2019, at index 18, gives 0x92.
    for (int i = 0; i < 32; ++i)
        if (high[i] == c.unicode())
            return char(0x80 + i);
    // One byte must come out for each character, since wordFile counts a compressed character as
    // one byte; what has no code becomes '?'.
    return c.unicode() < 0x100 ? char(c.unicode()) : '?';
}

// A 512-byte page of character (CHPX) or paragraph (PAPX) properties over
// the file offsets [first, last), the runs given by their offsets.
struct FkpRun
{
    quint32 from;
    quint32 to;
    QByteArray grpprl;
    quint16 style = 0;
};

// Offsets and entries fill the page from the front, the properties from the back. Runs must not
// overlap, and must be few and short enough for the two parts not to meet in 512 bytes. At least
// one run, or a non-empty range, is needed because the last offset is read from the final run.
QByteArray propertyPage(QVector<FkpRun> runs, quint32 first, quint32 last, bool paragraphs)
{
    std::sort(runs.begin(), runs.end(), [](const FkpRun& a, const FkpRun& b) { return a.from < b.from; });
    // Gaps between the given runs become runs without properties.
    QVector<FkpRun> all;
    quint32 at = first;
    for (const FkpRun& run : runs) {
        if (run.from > at)
            all.push_back({at, run.from, QByteArray()});
        all.push_back(run);
        at = run.to;
    }
    if (at < last)
        all.push_back({at, last, QByteArray()});
    QByteArray page(kSector, '\0');
    const int count = all.size();
    // A paragraph entry has 12 bytes after its offset byte; they stay zero.
    const int entrySize = paragraphs ? 13 : 1;
    for (int i = 0; i < count; ++i)
        put32(page, 4 * i, all[i].from);
    // There is one offset more than there are runs: the end of the last one.
    put32(page, 4 * count, all.back().to);
    int free = kSector - 1;
    for (int i = 0; i < count; ++i) {
        QByteArray properties = all[i].grpprl;
        // The entry's byte stays 0, which stands for a run without properties of its own.
        if (properties.isEmpty() && all[i].style == 0)
            continue;
        QByteArray stored;
        // Paragraph properties begin with the style index, and their length is counted in 16-bit
        // words. An odd size takes one length byte n for 2n - 1 bytes: 2 of style and 3 of
        // properties give n = 3. An even size takes a zero byte, then n for 2n bytes: 6 bytes are
        // stored as 0, 3 and the data.
        if (paragraphs) {
            const QByteArray withStyle = le16(all[i].style) + properties;
            if (withStyle.size() % 2)
                stored = QByteArray(1, char((withStyle.size() + 1) / 2)) + withStyle;
            else
                stored = QByteArray(1, '\0') + char(withStyle.size() / 2) + withStyle;
        } else
            stored = QByteArray(1, char(properties.size())) + properties;
        // An entry holds the offset halved in one byte, so the offset must be even. From 511, 4
        // stored bytes give 507, rounded down to 506 and written as 253.
        free = (free - stored.size()) & ~1;
        page.replace(free, stored.size(), stored);
        page[4 * (count + 1) + i * entrySize] = char(free / 2);
    }
    page[kSector - 1] = char(count);
    return page;
}

// A list level: its fixed part, paragraph properties (an indent), label
// properties (its font) and label text.
QByteArray listLevel(const ListLevel& level)
{
    QByteArray fixed(28, '\0');
    put32(fixed, 0, quint32(level.start));
    fixed[4] = char(level.format);
    // The 0x08 bit marks the restart limit as given, which tells a limit of 0 from -1, as both are
    // stored as 0 in byte 26.
    fixed[5] = char((level.legal ? 0x04 : 0) | (level.restartLimit >= 0 ? 0x08 : 0));
    int numbers = 0;
    // Records where the level numbers stand in the label, counted from 1, for at most nine. A
    // label of character 0, a dot, character 1 and a dot gives 1 and 3.
    for (int i = 0; i < level.text.size() && numbers < 9; ++i)
        if (level.text.at(i).unicode() < 9)
            fixed[6 + numbers++] = char(i + 1);
    const QByteArray paragraph = le16(0x840F) + le16(720);
    const QByteArray label = level.font >= 0 ? le16(0x4A4F) + le16(quint16(level.font)) : QByteArray();
    // The label's size comes before the paragraph's here, but the data follow in the opposite
    // order: paragraph, then label.
    fixed[24] = char(label.size());
    fixed[25] = char(paragraph.size());
    fixed[26] = char(std::max(level.restartLimit, 0));
    // The length counts 16-bit characters, not bytes.
    QByteArray text = le16(quint16(level.text.size()));
    for (const QChar c : level.text)
        text += le16(c.unicode());
    return fixed + paragraph + label + text;
}

// The list table and, after it, every list's levels (outside its length).
QPair<QByteArray, QByteArray> listTable(const QVector<List>& lists)
{
    QByteArray table = le16(quint16(lists.size()));
    QByteArray levels;
    for (const List& list : lists) {
        // Each entry is 28 bytes: two 32-bit values, nine style indexes, a flag byte and a zero
        // byte. Levels without a linked style get 0x0FFF.
        QByteArray entry = le32(quint32(list.id)) + le32(0);
        for (int level = 0; level < 9; ++level)
            entry += le16(level < list.styles.size() ? list.styles[level] : 0x0FFF);
        // The levels carry no count of their own, so this flag tells a reader whether one or nine
        // of them belong to the list.
        entry += char(list.levels.size() == 1 ? 0x01 : 0x00);
        entry += '\0';
        table += entry;
        for (const ListLevel& level : list.levels)
            levels += listLevel(level);
    }
    return {table, levels};
}

// `claimed` is written as the entry count without being compared with the real one, which lets a
// fixture overstate it. All the fixed 16-byte entries come first, then the changes in the same
// order.
QByteArray overrideTable(const QVector<ListOverride>& overrides, quint32 claimed)
{
    QByteArray table = le32(claimed);
    QByteArray changes;
    for (const ListOverride& entry : overrides) {
        table += le32(quint32(entry.listId)) + le32(0) + le32(0) + char(entry.levels.size()) + QByteArray(3, '\0');
        // Every override has this 32-bit value ahead of its changes, even when it changes no
        // level.
        changes += le32(0);
        for (const LevelOverride& level : entry.levels) {
            changes += le32(quint32(level.start));
            // The level sits in the low four bits with the flags above it: level 2 with a new
            // start gives 0x12. A definition follows only when 0x20 is set.
            changes += char(level.level | (level.hasStart ? 0x10 : 0) | (level.hasDefinition ? 0x20 : 0));
            changes += QByteArray(3, '\0');
            if (level.hasDefinition)
                changes += listLevel(level.definition);
        }
    }
    return table + changes;
}

// The style sheet: a header (count, fixed style size 10), then each style
// with its name and paragraph properties.
QByteArray styleSheet(const QVector<Style>& styles)
{
    QByteArray header(18, '\0');
    put16(header, 0, quint16(styles.size()));
    put16(header, 2, 10);
    QByteArray sheet = le16(quint16(header.size())) + header;
    for (const Style& style : styles) {
        QByteArray entry(10, '\0');
        // The low four bits give the kind, 1 for a paragraph style, and the rest the base style's
        // index; with no base, 0x0FFF gives 0xFFF1.
        put16(entry, 2, quint16(1 | (style.base << 4)));
        // Two property sets follow the name: the paragraph's and an empty one for characters.
        put16(entry, 4, 2);
        entry += le16(1) + le16('S') + le16(0);
        QByteArray paragraph = le16(0) + style.grpprl;
        // The length leaves out the padding byte, which only brings the next set to an even
        // offset.
        entry += le16(quint16(paragraph.size())) + padded(paragraph, 2);
        entry += le16(0);
        sheet += le16(quint16(entry.size())) + entry;
    }
    return sheet;
}

// The font table: each font's length, then its record, the name from its 40th byte.
QByteArray fontTable(const QStringList& fonts)
{
    QByteArray table = le16(quint16(fonts.size())) + le16(0);
    for (const QString& font : fonts) {
        QByteArray record(39, '\0');
        for (const QChar c : font)
            record += le16(c.unicode());
        record += le16(0);
        // The length takes one byte and does not count itself: "Arial" gives 39 + 10 + 2 = 51. A
        // name can have at most 107 characters before it overflows.
        table += char(record.size()) + record;
    }
    return table;
}

} // namespace

QByteArray sprm(quint16 code, const QByteArray& operand)
{
    return le16(code) + operand;
}

QByteArray listProperties(int list, int level)
{
    return sprm(0x460B, le16(quint16(qint16(list)))) + sprm(0x260A, QByteArray(1, char(level)));
}

// Sectors are numbered in the order they are written after the header: the FAT, then the blocks.
// All starts and chains are worked out from that order before any directory entry is filled in.
QByteArray compoundFile(const QVector<Stream>& streams, Damage damage)
{
    // Small streams share the mini stream, 64-byte sectors with their own FAT.
    QByteArray mini;
    QVector<quint32> miniFat;
    // An empty stream keeps this value, as it owns no sector.
    QVector<quint32> starts(streams.size(), kEnd);
    for (int i = 0; i < streams.size(); ++i) {
        const QByteArray& data = streams[i].data;
        if (data.size() >= kMiniCutoff || data.isEmpty())
            continue;
        starts[i] = quint32(miniFat.size());
        const int sectors = (data.size() + kMiniSector - 1) / kMiniSector;
        // The table's size before the push is the index of the entry being added, so the next
        // sector is one more. A first stream of 100 bytes takes two sectors, with entries 1 and
        // kEnd.
        for (int s = 0; s < sectors; ++s)
            miniFat.push_back(s + 1 < sectors ? quint32(miniFat.size() + 1) : kEnd);
        mini += padded(data, kMiniSector);
    }
    QByteArray miniFatBytes;
    for (const quint32 next : miniFat)
        miniFatBytes += le32(next);

    // The sectors after the FAT: directory, mini FAT, mini stream, big streams.
    QVector<QByteArray> blocks;
    const int entries = streams.size() + 1;
    // The directory, mini FAT and mini stream must stay blocks 0, 1 and 2, since their starts are
    // looked up by these numbers. A directory entry takes 128 bytes, four to a sector.
    blocks.push_back(QByteArray(((entries + 3) / 4) * kSector, '\0'));
    blocks.push_back(padded(miniFatBytes, kSector));
    blocks.push_back(padded(mini, kSector));
    QVector<int> bigBlock(streams.size(), -1);
    for (int i = 0; i < streams.size(); ++i)
        if (streams[i].data.size() >= kMiniCutoff) {
            bigBlock[i] = blocks.size();
            blocks.push_back(padded(streams[i].data, kSector));
        }
    int dataSectors = 0;
    for (const QByteArray& block : blocks)
        dataSectors += block.size() / kSector;
    int fatSectors = 1;
    // The FAT also has entries for its own sectors, so its size depends on itself. At 128 entries
    // a sector, 127 data sectors need one FAT sector and 128 need two.
    while (fatSectors * (kSector / 4) < fatSectors + dataSectors)
        ++fatSectors;

    QVector<quint32> fat(fatSectors * (kSector / 4), kFree);
    for (int i = 0; i < fatSectors; ++i)
        fat[i] = kFatSector;
    QVector<quint32> blockStart;
    quint32 sector = quint32(fatSectors);
    for (const QByteArray& block : blocks) {
        const int count = block.size() / kSector;
        // A block may be empty, such as the mini FAT when no stream is small; it then gets no
        // sector number.
        blockStart.push_back(count ? sector : kEnd);
        for (int s = 0; s < count; ++s, ++sector)
            fat[int(sector)] = s + 1 < count ? sector + 1 : kEnd;
    }
    for (int i = 0; i < streams.size(); ++i)
        if (bigBlock[i] >= 0)
            starts[i] = blockStart[bigBlock[i]];
    // Gives the index of the first big stream, or the stream count when there is none; damage then
    // has no effect.
    const int damaged =
        int(std::find_if(bigBlock.begin(), bigBlock.end(), [](int b) { return b >= 0; }) - bigBlock.begin());
    if (damage != Damage::None && damaged < streams.size()) {
        const quint32 first = starts[damaged];
        // The inner lookup yields the second sector, which exists because a stream of 4096 bytes
        // fills eight.
        if (damage == Damage::ChainLoop)
            fat[int(fat[int(first)])] = first;
        else
            fat[int(first)] = 0x00FFFFFF;
    }

    // The directory: the root, then each stream as the right sibling of the one before.
    QByteArray& directory = blocks[0];
    auto entry = [&](int index, const QString& name, quint8 type, quint32 right, quint32 child, quint32 start,
                     quint32 size) {
        const int at = index * 128;
        for (int c = 0; c < name.size() && c < 31; ++c)
            put16(directory, at + 2 * c, name.at(c).unicode());
        // The size is in bytes and includes the closing null: "1Table" gives 14.
        put16(directory, at + 64, quint16(2 * (name.size() + 1)));
        directory[at + 66] = char(type);
        directory[at + 67] = 1;
        put32(directory, at + 68, kFree);
        put32(directory, at + 72, right);
        put32(directory, at + 76, child);
        put32(directory, at + 116, start);
        put32(directory, at + 120, size);
    };
    for (int index = 0; index < entries; ++index)
        put32(directory, index * 128 + 68, kFree);
    // The root entry's start and size describe the mini stream, and its child is the first stream.
    entry(0, QStringLiteral("Root Entry"), 5, kFree, streams.isEmpty() ? kFree : 1,
          mini.isEmpty() ? kEnd : blockStart[2], quint32(mini.size()));
    for (int i = 0; i < streams.size(); ++i)
        entry(i + 1, streams[i].name, 2, i + 1 < streams.size() ? quint32(i + 2) : kFree, kFree, starts[i],
              quint32(streams[i].data.size()));

    QByteArray header(kSector, '\0');
    header.replace(0, 8, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    put16(header, 0x18, 0x003E);
    put16(header, 0x1A, 3);
    put16(header, 0x1C, 0xFFFE);
    // Sector sizes as powers of two: 9 for 512 bytes, and 6 below for 64.
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, quint32(fatSectors));
    put32(header, 0x30, blockStart[0]);
    put32(header, 0x38, kMiniCutoff);
    put32(header, 0x3C, miniFatBytes.isEmpty() ? kEnd : blockStart[1]);
    put32(header, 0x40, quint32(blocks[1].size() / kSector));
    put32(header, 0x44, kEnd);
    // The header has room for 109 FAT sectors and no further list is written, so the file can have
    // at most 109 * 128 = 13952 sectors, about 6.8 MiB.
    for (int i = 0; i < 109; ++i)
        put32(header, 0x4C + 4 * i, i < fatSectors ? quint32(i) : kFree);

    QByteArray file = header;
    for (const quint32 next : fat)
        file += le32(next);
    for (const QByteArray& block : blocks)
        file += block;
    return file;
}

// The text must be laid out first, because runs are given in characters and property pages need
// file offsets. The header fields come last, when all offsets and lengths are known.
QByteArray wordFile(const Document& document)
{
    // Leaves room for the header: its 93 pairs end at 154 + 8 * 93 = 898.
    constexpr int kTextAt = 1024;
    QByteArray word(kTextAt, '\0');
    // The pieces' text, and where each character is in the file.
    QVector<quint32> offsets;
    QByteArray pieceTable;
    QVector<quint32> cps{0};
    for (const Piece& piece : document.pieces) {
        const quint32 at = quint32(word.size());
        for (const QChar c : piece.text) {
            offsets.push_back(quint32(word.size()));
            if (piece.compressed)
                word += cp1252(c);
            else
                word += le16(c.unicode());
        }
        cps.push_back(cps.back() + quint32(piece.text.size()));
        // A compressed piece stores its offset doubled, with bit 0x40000000 set: text at 1024
        // gives 0x40000800.
        pieceTable += QByteArray(2, '\0') + le32(piece.compressed ? (at * 2) | 0x40000000 : at) + QByteArray(2, '\0');
    }
    const quint32 textEnd = quint32(word.size());
    // One extra offset lets a run end right after the last character.
    offsets.push_back(textEnd);
    QByteArray plcPcd;
    for (const quint32 cp : cps)
        plcPcd += le32(cp);
    plcPcd += pieceTable;

    // Property pages, after the text at 512-byte boundaries.
    auto pages = [&](const QVector<Run>& runs, bool paragraphs) {
        // The empty result makes addTablePart leave the pair at zero.
        if (runs.isEmpty())
            return QByteArray();
        QVector<FkpRun> fkpRuns;
        for (const Run& run : runs)
            fkpRuns.push_back(
                {offsets[run.from], run.to < offsets.size() ? offsets[run.to] : textEnd, run.grpprl, run.style});
        // Pages are referred to by number, offset / 512, so each must begin on a boundary.
        word = padded(word, kSector);
        const quint32 page = quint32(word.size() / kSector);
        word += propertyPage(fkpRuns, quint32(kTextAt), textEnd, paragraphs);
        // The bin table names a single page for the whole text, so all runs of one kind have to
        // fit in it.
        return QByteArray(le32(kTextAt) + le32(textEnd) + le32(page));
    };
    const QByteArray chpxBins = pages(document.characterRuns, false);
    const QByteArray papxBins = pages(document.paragraphRuns, true);
    word = padded(word, kMiniCutoff); // a stream of regular sectors, so its chain can be spoilt

    QByteArray table;
    QVector<QPair<quint32, quint32>> pairs(93, {0, 0});
    // `index` is the place of the part's pair in the header. Offsets count from the start of
    // `table`, so parts may be added in any order, except that the list levels must directly
    // follow the list table.
    auto addTablePart = [&](int index, const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        pairs[index] = {quint32(table.size()), quint32(bytes.size())};
        table += bytes;
    };
    addTablePart(33, '\x02' + le32(quint32(plcPcd.size())) + plcPcd);
    if (!document.footnoteReferences.isEmpty()) {
        QByteArray references;
        for (const quint32 cp : document.footnoteReferences)
            references += le32(cp);
        // The positions need a closing one, so n references have n + 1 positions before their n
        // marks.
        references += le32(quint32(document.pieces.isEmpty() ? 0 : cps.back()));
        for (int i = 0; i < document.footnoteReferences.size(); ++i)
            references += le16(1); // numbered automatically
        addTablePart(2, references);
    }
    QByteArray starts;
    for (const quint32 cp : document.footnoteStarts)
        starts += le32(cp);
    addTablePart(3, starts);
    QByteArray heads;
    for (const quint32 cp : document.headerStarts)
        heads += le32(cp);
    addTablePart(11, heads);
    addTablePart(12, chpxBins);
    addTablePart(13, papxBins);
    // Each box's descriptor names the shape that shows it; each shape is anchored in the story that holds it.
    const auto addTextBoxes = [&](const QVector<quint32>& starts, const QVector<int>& anchors, int boxesPart,
                                  int shapesPart, quint32 anchorStoryEnd) {
        if (starts.isEmpty())
            return;
        QByteArray boxes;
        QByteArray shapes;
        QByteArray shapeIds;
        for (const quint32 cp : starts)
            boxes += le32(cp);
        // The last start is only the end of the story, so starts 0, 5, 12 make two boxes, numbered
        // 1000 and 1001. With anchors 3 and -1, only box 1000 gets a shape.
        for (int i = 0; i + 1 < starts.size(); ++i) {
            boxes += le32(1) + le32(0) + le16(0) + le32(0) + le32(quint32(1000 + i)) + le32(0);
            const int anchor = i < anchors.size() ? anchors[i] : -1;
            if (anchor >= 0) {
                shapes += le32(quint32(anchor));
                shapeIds += le32(quint32(1000 + i)) + QByteArray(22, '\0');
            }
        }
        addTablePart(boxesPart, boxes);
        // Positions and shape records are gathered apart because all positions, closed by the
        // story's end, precede the records.
        if (!shapes.isEmpty())
            addTablePart(shapesPart, shapes + le32(anchorStoryEnd) + shapeIds);
    };
    addTextBoxes(document.textBoxStarts, document.textBoxAnchors, 56, 40, quint32(cps.back()));
    addTextBoxes(document.headerTextBoxStarts, document.headerTextBoxAnchors, 58, 41, quint32(document.headerChars));
    if (!document.styles.isEmpty())
        addTablePart(1, styleSheet(document.styles));
    if (!document.fonts.isEmpty())
        addTablePart(15, fontTable(document.fonts));
    if (!document.lists.isEmpty()) {
        const quint32 claimed = quint32(document.listOverrides.size())
                                + (document.listDamage == ListDamage::OverridesCount ? 0x10000000 : 0);
        addTablePart(74, overrideTable(document.listOverrides, claimed));
        // Last: the levels follow the list table, and a cut ends the stream inside them.
        const QPair<QByteArray, QByteArray> lists = listTable(document.lists);
        // Only the list table's length is recorded; a reader finds the levels where that table
        // ends.
        addTablePart(73, lists.first);
        table += lists.second;
        if (document.listDamage == ListDamage::LevelsCut)
            table.chop(6);
    }

    // The main text is what the other stories leave, so their lengths must not add up to more than
    // the pieces hold.
    const int mainChars = int(cps.back()) - document.footnoteChars - document.headerChars - document.textBoxChars
                          - document.headerTextBoxChars;
    put16(word, 0x06, document.language);
    if (document.version < 0xC0) {
        // Word 6 and 95: one stream, the story lengths and 74 pairs at fixed places.
        put16(word, 0x00, document.ident);
        put16(word, 0x02, document.version);
        put16(word, 0x0A, document.flags);
        put32(word, 0x18, quint32(kTextAt));
        put32(word, 0x34, quint32(mainChars));
        put32(word, 0x38, quint32(document.footnoteChars));
        // With one stream, the tables go behind the pages, and each pair's offset is shifted by
        // that position: 10 becomes 4106 if the tables begin at 4096.
        const quint32 tableAt = quint32(word.size());
        word += table;
        for (int i = 0; i < 74; ++i)
            if (pairs[i].second) {
                put32(word, 0x58 + 8 * i, tableAt + pairs[i].first);
                put32(word, 0x5C + 8 * i, pairs[i].second);
            }
        return compoundFile({{QStringLiteral("WordDocument"), padded(word, kMiniCutoff)}}, document.damage);
    }

    // The FIB: base, 14 shorts, 22 longs (the story lengths), 93 pairs.
    put16(word, 0x00, document.ident);
    put16(word, 0x02, document.version);
    // Bit 0x0200 tells readers to use the stream named "1Table", so it must agree with the name
    // given below.
    put16(word, 0x0A, quint16(document.flags | 0x0200));
    // The counts fix the offsets used below: 14 shorts from 34 end at 62, and 22 longs from 64 end
    // at 152, where the number of pairs stands.
    put16(word, 32, 14);
    put16(word, 62, 22);
    put32(word, 64 + 4 * 3, quint32(mainChars));
    put32(word, 64 + 4 * 4, quint32(document.footnoteChars));
    put32(word, 64 + 4 * 5, quint32(document.headerChars));
    put32(word, 64 + 4 * 9, quint32(document.textBoxChars));
    put32(word, 64 + 4 * 10, quint32(document.headerTextBoxChars));
    put16(word, 152, quint16(pairs.size()));
    for (int i = 0; i < pairs.size(); ++i) {
        put32(word, 154 + 8 * i, pairs[i].first);
        put32(word, 158 + 8 * i, pairs[i].second);
    }
    QVector<Stream> streams{{QStringLiteral("WordDocument"), word}, {QStringLiteral("1Table"), table}};
    if (!document.summaryInformation.isEmpty())
        streams.append({QChar(5) + QStringLiteral("SummaryInformation"), document.summaryInformation});
    return compoundFile(streams, document.damage);
}

QByteArray lengthPrefixed(const QByteArray& bytes)
{
    // The length counts the null but not the padding: 4 characters store 5 and take 4 + 5 bytes,
    // padded to 12.
    QByteArray value = le32(quint32(bytes.size() + 1)) + bytes + '\0';
    while (value.size() % 4)
        value += '\0';
    return value;
}

QByteArray summaryInformation(const QVector<Property>& properties)
{
    // Byte order, version, system, class id, one set: its format id and offset.
    static const char summaryFormat[] = "\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9";
    QByteArray stream = le16(0xFFFE) + le16(0) + le32(0x00020006) + QByteArray(16, '\0') + le32(1);
    // The size is passed because the format id contains a zero byte. The set begins at 48: 28
    // bytes before, 16 for the id and 4 for this offset.
    stream += QByteArray(summaryFormat, 16) + le32(48);
    QByteArray values;
    QByteArray index;
    // Offsets are counted from the start of the set, which opens with its size, the property count
    // and 8 bytes of index per property. With two properties, the first value is at 24; if it is a
    // 16-bit integer, its 6 bytes are padded to 8 and the second is at 32.
    const int headerSize = 8 + 8 * properties.size();
    for (const Property& property : properties) {
        index += le32(property.id) + le32(quint32(headerSize + values.size()));
        values += le16(property.type) + le16(0) + property.value;
        while (values.size() % 4)
            values += '\0';
    }
    return stream + le32(quint32(headerSize + values.size())) + le32(quint32(properties.size())) + index + values;
}

} // namespace DocFixtures
