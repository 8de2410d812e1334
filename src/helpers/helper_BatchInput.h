#pragma once

#include "helper_FileIO.h"

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

// One file of a batch and where it came from.
struct BatchFile
{
    QString path; // as given, or the folder argument joined with the path beneath it
    QString root; // the folder argument it was found beneath; empty for a path given by itself
    // The name's bytes are not valid in the system's encoding (UTF-8): `path`
    // holds U+FFFD in their place and names another file, or none. Such a
    // file is reported, never opened.
    bool undecodable = false;
};

// The paths of a list file or of standard input ("-"), one at a time, ended
// by a line feed or by a NUL byte; empty entries are skipped. Holds one block
// of the list and one path at a time, so a list of millions of paths costs no
// more than a short one. One thread at a time.
class PathListReader
{
public:
    // Throws ConversionError when the list cannot be opened.
    PathListReader(const QString& listPath, char separator);

    // The next path, or nothing at the end of the list. Throws
    // ConversionError when the list cannot be read or holds an entry longer
    // than 1 MiB.
    std::optional<QString> next();
    // Whether the path next() gave last is its entry's bytes, decoded whole.
    bool lastDecoded() const { return m_lastDecoded; }

private:
    QFile m_file;
    const char m_separator;
    QByteArray m_buffer;
    int m_pos = 0;
    bool m_atEnd = false;
    bool m_lastDecoded = true;
};

// The files of a batch in order, produced on demand from the command line's
// sources: a path given by itself is one file, whatever its kind (the
// conversion says what it makes of it); a folder (links followed when named
// directly) is walked with FileWalk, keeping ".pdf" and ".docx" files in any
// case of the extension; a list gives paths that are taken the same way.
class BatchInputs
{
public:
    struct Source
    {
        enum class Kind { Path, List };
        Kind kind = Kind::Path;
        QString value;
        bool decoded = true; // false: `value` is not what the argument's bytes say (see BatchFile)
    };

    // `listSeparator`: '\n' or '\0' for every list.
    BatchInputs(std::vector<Source> sources, char listSeparator);

    // The next file, or nothing once every source is done. Throws
    // ConversionError when a list cannot be opened or read.
    std::optional<BatchFile> next();

private:
    std::optional<BatchFile> fromPath(const QString& path, bool decoded);

    const std::vector<Source> m_sources;
    const char m_separator;
    std::size_t m_nextSource = 0;
    std::optional<PathListReader> m_list;
    std::optional<FileWalk> m_walk;
    QString m_walkRoot;
    // Entries of the walk whose names are not valid UTF-8, still to report.
    QSet<QString> m_undecodableSeen;
    QString m_undecodablePath;
    int m_undecodableLeft = 0;
};
