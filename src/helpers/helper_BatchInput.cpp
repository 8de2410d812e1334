/*
 * Turns the command line's sources into a stream of files, fetching the next path only when asked.
 * BatchInputs::next() looks for work in a fixed order: undecodable names still owed, the open
 * folder walk, the open list, then the next source. A folder named inside a list is therefore
 * walked to its end before the list goes on. fromPath() decides whether a path is a file to return
 * or a folder to walk, and PathListReader cuts a list into paths. Each call resumes from state
 * left in the members.
 */
#include "helper_BatchInput.h"

#include "helper_ConversionError.h"
#include "helper_DocumentFormats.h"

#include <QFileInfo>

namespace {

constexpr qint64 listBlockSize = 64 * 1024;
// Far beyond any path a system accepts: a list without separators (a binary
// file, or a NUL-separated list read without -0) must not fill the memory.
constexpr int longestEntry = 1024 * 1024;

} // namespace

PathListReader::PathListReader(const QString& listPath, char separator)
    : m_separator(separator)
{
    // Unbuffered: a read returns what a pipe holds now instead of waiting to
    // fill a block. Descriptor 0 is standard input on every system.
    const bool opened = listPath == QLatin1String("-")
                            ? m_file.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered)
                            : (m_file.setFileName(listPath), m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    if (!opened)
        throw ConversionError(QStringLiteral("cannot read the list ") + listPath + QStringLiteral(": ")
                              + m_file.errorString());
}

std::optional<QString> PathListReader::next()
{
    for (;;) {
        const int end = m_buffer.indexOf(m_separator, m_pos);
        // At the end of the input, bytes left without a separator still form an entry, so a last
        // line needs no line feed.
        if (end >= 0 || (m_atEnd && m_pos < m_buffer.size())) {
            const int stop = end >= 0 ? end : m_buffer.size();
            const QByteArray entry = m_buffer.mid(m_pos, stop - m_pos);
            m_pos = stop + 1;
            if (!entry.isEmpty()) {
                QString path = QFile::decodeName(entry);
                // Bytes that do not decode become U+FFFD, which encodes to other bytes, so the
                // round trip shows whether the path still names the same entry.
                m_lastDecoded = QFile::encodeName(path) == entry;
                return path;
            }
            continue;
        }
        if (m_atEnd)
            return std::nullopt;

        // Only the unfinished entry is kept: after "a.pdf\nb.p" has given "a.pdf", the buffer
        // shrinks to "b.p" and the next block is appended to it.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
        if (m_buffer.size() > longestEntry)
            throw ConversionError(QStringLiteral("the list holds an entry longer than 1 MiB (a NUL-separated list "
                                                 "needs -0)"));
        const int kept = m_buffer.size();
        m_buffer.resize(kept + int(listBlockSize));
        const qint64 got = m_file.read(m_buffer.data() + kept, listBlockSize);
        if (got < 0)
            throw ConversionError(QStringLiteral("cannot read the list: ") + m_file.errorString());
        m_buffer.resize(kept + int(got));
        // A short read is normal for a pipe; only a read of zero bytes ends the list.
        m_atEnd = got == 0;
    }
}

BatchInputs::BatchInputs(std::vector<Source> sources, char listSeparator)
    : m_sources(std::move(sources))
    , m_separator(listSeparator)
{}

std::optional<BatchFile> BatchInputs::next()
{
    for (;;) {
        if (m_undecodableLeft > 0) {
            --m_undecodableLeft;
            return BatchFile{m_undecodablePath, m_walkRoot, true};
        }
        if (m_walk) {
            while (const std::optional<QString> path = m_walk->next()) {
                if (!DocumentFormats::accepts(*path))
                    continue;
                const int undecodable = FileIO::undecodableEntries(*path);
                if (undecodable == 0)
                    return BatchFile{*path, m_walkRoot};
                // One row for each entry, however often the listing gives the name.
                if (m_undecodableSeen.contains(*path))
                    continue;
                m_undecodableSeen.insert(*path);
                m_undecodablePath = *path;
                // This return reports the first entry: with a count of 3, two remain for the
                // branch at the top.
                m_undecodableLeft = undecodable - 1;
                return BatchFile{*path, m_walkRoot, true};
            }
            m_walk.reset();
            m_undecodableSeen.clear();
        }
        if (m_list) {
            if (const std::optional<QString> path = m_list->next()) {
                // No value here means that a walk has begun, not that the input is over.
                if (std::optional<BatchFile> file = fromPath(*path, m_list->lastDecoded()))
                    return file;
                continue;
            }
            m_list.reset();
        }
        if (m_nextSource == m_sources.size())
            return std::nullopt;

        // The index moves on before the list is opened, so a list that throws is not tried again.
        const Source& source = m_sources[m_nextSource++];
        if (source.kind == Source::Kind::List) {
            m_list.emplace(source.value, m_separator);
        } else if (std::optional<BatchFile> file = fromPath(source.value, source.decoded)) {
            return file;
        }
    }
}

std::optional<BatchFile> BatchInputs::fromPath(const QString& path, bool decoded)
{
    // A name rebuilt with U+FFFD is never looked at: it may be another's.
    if (!decoded || !QFileInfo(path).isDir())
        return BatchFile{path, QString(), !decoded};
    m_walk.emplace(path, true, -1);
    m_walkRoot = path;
    return std::nullopt;
}
