/*
 * Unpacks an OLE2 container held in memory and hands out its top-level streams by name. The
 * constructor runs parse(), which builds tables in a fixed order: the header gives the FAT, the
 * FAT gives the directory, and the directory's root entry gives the mini stream. Lookups then
 * search the directory entries and follow a stream's chain through the FAT or the mini FAT,
 * depending on its size. The tables are filled only during parsing, and the later reads are const.
 * Inconsistent structures end in damaged(), which throws the caller's reason.
 */
#include "helper_CompoundFile.h"

#include "helper_ConversionError.h"
#include "helper_FileIO.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

// Values from here up are markers, not sector numbers, so the DIFAT loop in parse() stops at them.
constexpr quint32 kMaxRegularSector = 0xFFFFFFFA;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kHeaderDifatEntries = 109;
constexpr int kEntrySize = 128;

// Far beyond any real document; keeps a hostile file from making the reader
// hold more than the worker may.
constexpr qint64 kMaxFileSize = qint64(1) << 30;

const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

} // namespace

bool CompoundFile::hasSignature(const QByteArray& head)
{
    // The length is given as 8 so that the literal's closing zero is not compared.
    return head.startsWith(QByteArray::fromRawData(kSignature, 8));
}

QByteArray CompoundFile::readFile(const QString& path)
{
    const std::unique_ptr<QFile> file = FileIO::openInputFile(path);
    if (file->size() > kMaxFileSize)
        throw ConversionError(QStringLiteral("document too large"));
    QByteArray bytes = file->readAll();
    // A read that fails midway can still return bytes; the size tells it from a whole file.
    if (bytes.size() != file->size())
        throw ConversionError(QStringLiteral("cannot read file"));
    return bytes;
}

CompoundFile::CompoundFile(QByteArray bytes, QString damagedReason)
    : m_bytes(std::move(bytes))
    , m_damagedReason(std::move(damagedReason))
{
    // Runs after both members are set, since damaged() throws m_damagedReason. A throw here means
    // that no half-parsed object exists.
    parse();
}

void CompoundFile::damaged() const
{
    throw ConversionError(m_damagedReason);
}

void CompoundFile::parse()
{
    if (!hasSignature(m_bytes))
        throw ConversionError(QStringLiteral("not a compound file"));
    // The header fields read below end exactly here: 0x4C + 4 * 109 = 512.
    if (m_bytes.size() < 512)
        damaged();
    m_sectorShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x1E);
    m_miniShift = qFromLittleEndian<quint16>(m_bytes.constData() + 0x20);
    // The shifts give sectors of 512 or 4096 bytes and mini sectors of 64. The divisions and
    // offsets below rely on these values.
    if ((m_sectorShift != 9 && m_sectorShift != 12) || m_miniShift != 6
        || qFromLittleEndian<quint16>(m_bytes.constData() + 0x1C) != 0xFFFE)
        damaged();
    const qint64 sectorSize = qint64(1) << m_sectorShift;
    // The last sector may be cut short by a careless writer: it still counts,
    // made whole with zeros so that every sector can be read whole.
    m_bytes.append(QByteArray(int((sectorSize - m_bytes.size() % sectorSize) % sectorSize), '\0'));
    // The header takes the first sector's place, so sector n starts at (n + 1) * sectorSize. With
    // 512-byte sectors, a file of 1300 bytes is padded to 1536 and has 2 sectors.
    m_sectorCount = quint32(m_bytes.size() / sectorSize - 1);
    // Taken only after the padding, because append() may move the bytes and leave an earlier
    // pointer dangling.
    const char* header = m_bytes.constData();
    m_miniCutoff = qFromLittleEndian<quint32>(header + 0x38);
    const quint32 perSector = quint32(sectorSize / 4);

    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    const quint32 fatSectors = qFromLittleEndian<quint32>(header + 0x2C);
    // Also bounds the memory: the FAT built below cannot outgrow the file.
    if (fatSectors > m_sectorCount)
        damaged();
    std::vector<quint32> fatList;
    for (int i = 0; i < kHeaderDifatEntries && fatList.size() < fatSectors; ++i)
        fatList.push_back(qFromLittleEndian<quint32>(header + 0x4C + 4 * i));
    quint32 difat = qFromLittleEndian<quint32>(header + 0x44);
    // Each DIFAT sector lists FAT sectors and keeps its last entry for the next DIFAT sector: 127
    // numbers and one link at 512 bytes. The visit count ends a chain that loops.
    for (quint32 visited = 0; fatList.size() < fatSectors && difat < kMaxRegularSector; ++visited) {
        if (difat >= m_sectorCount || visited > m_sectorCount)
            damaged();
        const char* sector = header + (qint64(difat) + 1) * sectorSize;
        for (quint32 i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(qFromLittleEndian<quint32>(sector + 4 * i));
        difat = qFromLittleEndian<quint32>(sector + 4 * (perSector - 1));
    }
    m_fat.reserve(fatList.size() * perSector);
    // Joined in list order, so that m_fat[n] is the sector after n. With 512-byte sectors, sector
    // 300 is entry 44 of the third FAT sector (2 * 128 + 44).
    for (const quint32 sector : fatList) {
        if (sector >= m_sectorCount)
            damaged();
        const char* at = header + (qint64(sector) + 1) * sectorSize;
        for (quint32 i = 0; i < perSector; ++i)
            m_fat.push_back(qFromLittleEndian<quint32>(at + 4 * i));
    }

    // The directory: 128-byte entries along its chain.
    const QByteArray directory =
        readChain(qFromLittleEndian<quint32>(header + 0x30), quint64(m_sectorCount) * sectorSize);
    const bool version3 = qFromLittleEndian<quint16>(header + 0x1A) == 3;
    for (int at = 0; at + kEntrySize <= directory.size(); at += kEntrySize) {
        const char* raw = directory.constData() + at;
        Entry entry;
        // The stored length is in bytes and counts the closing zero, which the loop leaves out: 26
        // bytes are 13 units, a name of 12. The cap of 32 keeps a wrong length inside the 64-byte
        // name field.
        const int units = std::min(qFromLittleEndian<quint16>(raw + 64) / 2, 32);
        for (int i = 0; i + 1 < units; ++i)
            entry.name.append(QChar(qFromLittleEndian<quint16>(raw + 2 * i)));
        entry.type = quint8(raw[66]);
        entry.left = qFromLittleEndian<quint32>(raw + 68);
        entry.right = qFromLittleEndian<quint32>(raw + 72);
        entry.child = qFromLittleEndian<quint32>(raw + 76);
        entry.start = qFromLittleEndian<quint32>(raw + 116);
        // Version 3 files may leave garbage in the size's high half.
        entry.size = version3 ? qFromLittleEndian<quint32>(raw + 120)
                              : quint64(qFromLittleEndian<quint32>(raw + 120))
                                    | quint64(qFromLittleEndian<quint32>(raw + 124)) << 32;
        // Unused entries are kept too, since left, right and child are positions in this list.
        m_entries.push_back(std::move(entry));
    }
    if (m_entries.empty() || m_entries.front().type != 5)
        damaged();

    // The mini stream (held by the root) and its FAT carry the small streams.
    const Entry& root = m_entries.front();
    // With an empty root both mini tables stay empty, and readMiniChain() rejects a stream of any
    // size above zero.
    if (root.size > 0) {
        m_miniStream = readChain(root.start, root.size);
        const quint32 miniFatSectors = qFromLittleEndian<quint32>(header + 0x40);
        if (miniFatSectors > m_sectorCount)
            damaged();
        const QByteArray table =
            readChain(qFromLittleEndian<quint32>(header + 0x3C), quint64(miniFatSectors) * sectorSize);
        m_miniFat.reserve(size_t(table.size() / 4));
        for (int i = 0; i + 4 <= table.size(); i += 4)
            m_miniFat.push_back(qFromLittleEndian<quint32>(table.constData() + i));
    }
}

// The sectors of a chain, at most `limit` of them; a chain that comes back
// to a sector it has passed is damaged.
std::vector<quint32> CompoundFile::chain(const std::vector<quint32>& table, quint32 start, quint64 limit) const
{
    std::vector<quint32> sectors;
    std::vector<bool> visited(table.size());
    quint32 sector = start;
    // A limit of 0 gives an empty list without looking at `start`. Markers other than the end of
    // chain are beyond the table and count as damage.
    while (sector != kEndOfChain && sectors.size() < limit) {
        if (sector >= table.size() || visited[sector])
            damaged();
        visited[sector] = true;
        sectors.push_back(sector);
        sector = table[sector];
    }
    return sectors;
}

// `size` bytes along a chain of the FAT; fewer when the chain ends first and
// the size is only a bound (the directory's).
QByteArray CompoundFile::readChain(quint32 start, quint64 size) const
{
    const qint64 sectorSize = qint64(1) << m_sectorShift;
    if (size > quint64(m_bytes.size()))
        damaged();
    // Rounds up to whole sectors: 1000 bytes at 512 need 2, the second giving 488. The size check
    // above also keeps this sum from overflowing.
    const std::vector<quint32> sectors = chain(m_fat, start, (size + quint64(sectorSize) - 1) / quint64(sectorSize));
    QByteArray bytes;
    bytes.reserve(int(std::min<quint64>(size, quint64(sectors.size()) * quint64(sectorSize))));
    for (const quint32 sector : sectors) {
        // chain() checks only against the FAT, which may have more entries than the file has
        // sectors.
        if (sector >= m_sectorCount)
            damaged();
        const qint64 offset = (qint64(sector) + 1) * sectorSize;
        const qint64 wanted = std::min<qint64>(sectorSize, qint64(size) - bytes.size());
        bytes.append(m_bytes.constData() + offset, int(std::min<qint64>(wanted, m_bytes.size() - offset)));
    }
    return bytes;
}

QByteArray CompoundFile::readMiniChain(quint32 start, quint64 size) const
{
    const qint64 sectorSize = qint64(1) << m_miniShift;
    if (size > quint64(m_miniStream.size()))
        damaged();
    const std::vector<quint32> sectors =
        chain(m_miniFat, start, (size + quint64(sectorSize) - 1) / quint64(sectorSize));
    QByteArray bytes;
    bytes.reserve(int(size));
    for (const quint32 sector : sectors) {
        // The mini stream has no header, so mini sector 3 starts at 3 * 64 = 192, without the
        // extra sector of readChain().
        const qint64 offset = qint64(sector) * sectorSize;
        if (offset + sectorSize > m_miniStream.size())
            damaged();
        bytes.append(m_miniStream.constData() + offset, int(std::min<qint64>(sectorSize, qint64(size) - bytes.size())));
    }
    return bytes;
}

// Walks the root's tree of children. A link out of range or back to an entry
// already seen is passed over: the streams still reachable are read.
const CompoundFile::Entry* CompoundFile::find(const QString& name) const
{
    // Only sibling links are followed from the root's first child, so entries inside nested
    // storages are not found. The sort order of the tree is not relied on.
    std::vector<quint32> pending{m_entries.front().child};
    std::vector<bool> visited(m_entries.size());
    while (!pending.empty()) {
        const quint32 id = pending.back();
        pending.pop_back();
        // A missing link, kNoStream, is out of range as well and is dropped here.
        if (id >= m_entries.size() || visited[id])
            continue;
        visited[id] = true;
        const Entry& entry = m_entries[id];
        // Matches by name whatever the type; the callers check for a stream. The pointer leads
        // into m_entries and lives no longer than this object.
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return nullptr;
}

bool CompoundFile::hasStream(const QString& name) const
{
    const Entry* entry = find(name);
    return entry && entry->type == 2;
}

QByteArray CompoundFile::stream(const QString& name) const
{
    const Entry* entry = find(name);
    // A missing name, a storage and an empty stream give the same empty array; hasStream() tells
    // them apart.
    if (!entry || entry->type != 2 || entry->size == 0)
        return QByteArray();
    // With a cutoff of 4096, a stream of 4095 bytes is in the mini stream and one of 4096 in
    // regular sectors.
    QByteArray bytes =
        entry->size < m_miniCutoff ? readMiniChain(entry->start, entry->size) : readChain(entry->start, entry->size);
    // Both readers return fewer bytes when a chain ends early, which only this comparison notices.
    if (quint64(bytes.size()) != entry->size)
        damaged();
    return bytes;
}
