#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// A compound file (the OLE2 container of .doc, .xls, encrypted OOXML): its
// streams by name. The whole file is held in memory; every sector index and
// chain is checked against the file's size and stops at loops, and no stream
// is longer than the file. Throws ConversionError: "not a compound file" when
// the signature is missing, and `damagedReason` (the caller names its format:
// "damaged Word file") when a structure is inconsistent. Read-only once made.
class CompoundFile
{
public:
    // Whether `head` (the file's first bytes) starts with the signature.
    static bool hasSignature(const QByteArray& head);

    // Reads the whole file; "document too large" past 1 GiB.
    static QByteArray readFile(const QString& path);

    explicit CompoundFile(QByteArray bytes, QString damagedReason = QStringLiteral("damaged compound file"));

    // Whether the top storage holds a stream of this name (any case).
    bool hasStream(const QString& name) const;

    // The stream of this name (any case) in the top storage, whole; throws
    // the damaged reason when its chain is broken, and returns an empty array
    // when there is none.
    QByteArray stream(const QString& name) const;

private:
    struct Entry
    {
        QString name;
        quint8 type = 0; // 1 storage, 2 stream, 5 root
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    void parse();
    [[noreturn]] void damaged() const;
    std::vector<quint32> chain(const std::vector<quint32>& table, quint32 start, quint64 limit) const;
    QByteArray readChain(quint32 start, quint64 size) const;
    QByteArray readMiniChain(quint32 start, quint64 size) const;
    const Entry* find(const QString& name) const;

    QByteArray m_bytes;
    QString m_damagedReason;
    int m_sectorShift = 9;
    int m_miniShift = 6;
    quint32 m_miniCutoff = 4096;
    quint32 m_sectorCount = 0;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStream;
};
