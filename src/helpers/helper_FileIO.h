#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class QDirIterator;
class QTextCodec;
class QTextDecoder;
class QTextEncoder;

// Strings produced one at a time, on demand. next() gives the next one, or
// nothing once the sequence is done. Single pass: a range-for continues from
// where earlier reads stopped.
class StringSequence
{
public:
    class iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = QString;
        using difference_type = std::ptrdiff_t;
        using pointer = const QString*;
        using reference = const QString&;

        iterator() = default;
        explicit iterator(StringSequence* sequence)
            : m_sequence(sequence)
        {
            ++*this;
        }

        reference operator*() const { return *m_current; }
        pointer operator->() const { return &*m_current; }
        iterator& operator++()
        {
            m_current = m_sequence->next();
            if (!m_current)
                m_sequence = nullptr;
            return *this;
        }
        // Only "ended or not" matters for a single-pass sequence.
        bool operator==(const iterator& other) const { return m_sequence == other.m_sequence; }
        bool operator!=(const iterator& other) const { return !(*this == other); }

    private:
        StringSequence* m_sequence = nullptr;
        std::optional<QString> m_current;
    };

    virtual ~StringSequence() = default;
    virtual std::optional<QString> next() = 0;

    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

    // Everything not yet produced.
    QStringList toList();

protected:
    StringSequence() = default;
    StringSequence(StringSequence&&) = default;
    StringSequence& operator=(StringSequence&&) = default;
};

// A text file opened for reading or for writing in one encoding. Reading
// delivers every line end (CR LF, lone CR, LF) as "\n"; writing turns "\n" into
// the platform's line end. Bytes that are invalid in the encoding make the read
// that reaches them throw ConversionError (lines before them are delivered);
// text the encoding cannot hold and failed writes throw it as well. Closes the
// file when destroyed. One thread at a time.
class TextFile
{
public:
    enum class Mode { Read, Write };

    // Bytes read from disk at a time.
    static constexpr qint64 blockSize = 64 * 1024;

    // Opens `path`; empty when the file cannot be opened. `encoding` is a codec
    // name ("utf-8", "latin1", ...) or "utf-8-sig": UTF-8 whose leading
    // byte-order mark is skipped on reading and written first on writing.
    // Writing replaces earlier content. Throws std::invalid_argument for an
    // unknown encoding.
    static std::unique_ptr<TextFile> open(const QString& path, Mode mode, const QString& encoding);

    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // The next line with its "\n" (the last line may lack one), or nothing at
    // the end of the file.
    std::optional<QString> readLine();
    QString readAll();

    void write(const QString& text);
    // Flushes and closes; throws when the data could not be written.
    void close();

    QString path() const { return m_file.fileName(); }

private:
    TextFile(const QString& path, Mode mode, const QString& encoding, QTextCodec* codec, bool withBom);

    bool fill();
    void appendDecoded(const QString& text);
    void requireMode(Mode mode) const;
    [[noreturn]] void throwInvalid() const;

    QFile m_file;
    const Mode m_mode;
    const QString m_encoding;
    std::unique_ptr<QTextDecoder> m_decoder;
    std::unique_ptr<QTextEncoder> m_encoder;

    QString m_buffer;
    int m_pos = 0;
    bool m_pendingCR = false;
    bool m_exhausted = false;
    bool m_invalid = false;
};

// Successive strings of `sliceSize` lines of a text file, line ends kept; the
// last may hold fewer. A sliceSize below 1 yields nothing. Borrows a handle
// (which must outlive the sequence) or owns the one it was given.
class LineChunks : public StringSequence
{
public:
    LineChunks(TextFile& file, int sliceSize);
    LineChunks(std::unique_ptr<TextFile> file, int sliceSize);

    // Throws ConversionError when the file holds invalid bytes.
    std::optional<QString> next() override;

private:
    std::unique_ptr<TextFile> m_owned;
    TextFile* m_file;
    int m_sliceSize;
};

// The files beneath a folder, top-down: a folder's own files in the order the
// file system lists them, then each subfolder's whole walk in listing order.
// Files are entries that are not folders once links are followed (links to
// files, broken links, special and hidden entries); links to folders are
// neither yielded nor entered, so link loops end. Folders that cannot be
// listed are skipped; a missing or empty folder name yields nothing.
class FileWalk : public StringSequence
{
public:
    FileWalk(const QString& dname, bool fullpath, int limit);
    FileWalk(FileWalk&&) noexcept;
    FileWalk& operator=(FileWalk&&) noexcept;
    ~FileWalk() override;

    std::optional<QString> next() override;

private:
    bool openNextFolder();

    bool m_fullpath;
    int m_limit;
    int m_yielded = 0;
    std::vector<QString> m_pending;    // folders still to walk, the next one last
    std::vector<QString> m_subfolders; // of the folder being listed, in listing order
    QString m_folder;
    std::unique_ptr<QDirIterator> m_entries;
};

// The immediate subfolders of a folder (links to folders included), joined to
// it, in the order the file system lists them. A folder that cannot be listed
// yields nothing.
class SubFolders : public StringSequence
{
public:
    SubFolders(const QString& dname, int limit);
    SubFolders(SubFolders&&) noexcept;
    SubFolders& operator=(SubFolders&&) noexcept;
    ~SubFolders() override;

    std::optional<QString> next() override;

private:
    QString m_folder;
    int m_limit;
    int m_yielded = 0;
    std::unique_ptr<QDirIterator> m_entries;
};

// Stateless toolbox of file and path operations. Path operations follow the
// platform's rules by default ("/" and, on Windows, "\" and drives); the style
// can be chosen so either set of rules can be checked anywhere.
class FileIO
{
public:
    enum class PathStyle { Posix, Windows };
#ifdef Q_OS_WIN
    static constexpr PathStyle nativeStyle = PathStyle::Windows;
#else
    static constexpr PathStyle nativeStyle = PathStyle::Posix;
#endif

    // The value is ignored: the toolbox keeps no state.
    explicit FileIO(const QVariant& ignored = QVariant());

    static FileWalk walkFilePaths(const QString& dname = QString(), bool fullpath = true, int limit = -1);
    // `fullpath` is accepted for symmetry with walkFilePaths and changes nothing.
    static SubFolders get_sub_dirs(const QString& dname = QString(), bool fullpath = true, int limit = -1);

    static QStringList natural_sort(const QStringList& strings);
    static QStringList getUniqueEntries(const QStringList& strings);

    // "/" everywhere, and "\\" too in Windows paths.
    static bool isSeparator(QChar c, PathStyle style = nativeStyle);

    // `folder` and `name` joined by the platform's separator, with none added
    // when `folder` is empty or already ends with one; an absolute `name`
    // replaces `folder`.
    static QString joinPath(const QString& folder, const QString& name, PathStyle style = nativeStyle);
    // As QDir::cleanPath, but ".." stays where it is: after a link it leads
    // elsewhere than the name before it, so only the file system may resolve
    // it. Repeated separators and "." go; native separators come back.
    static QString cleanPathKeepingParents(const QString& path);
    // Everything before the last separator without the separators that end
    // it; a root keeps its separator ("/a" gives "/", "a//b" gives "a").
    static QString getBasePath(const QString& path, PathStyle style = nativeStyle);
    static QString getFileNameOnly(const QString& path, PathStyle style = nativeStyle);
    static QString getFileNameOnlyNoExt(const QString& path, PathStyle style = nativeStyle);
    // From the last "." of the last component, when something other than dots
    // comes before it there ("a.b.txt" gives ".txt", ".profile" gives none).
    static QString getExtension(const QString& path, PathStyle style = nativeStyle);

    // Opens a document for a conversion to read, or throws ConversionError
    // with the reason a person needs: "file not found", "is a folder, not a
    // file", "path too long", "file name is not valid UTF-8", "cannot read the
    // file: ...".
    static std::unique_ptr<QFile> openInputFile(const QString& path);

    // A folder's listing gives names decoded, with U+FFFD for bytes that are
    // not valid in the system's encoding (UTF-8): such a name may be another
    // file's, or no file's, and several entries may share it. The number of
    // entries of the folder of `path` whose bytes read as its name, when any
    // of them is not that name's own bytes; 0 when the name is what it says
    // (a real U+FFFD in a valid name included).
    static int undecodableEntries(const QString& path);

    // A system error number as a short lower-case reason ("permission
    // denied", "no space left on device"), in English whatever the locale.
    // With the `path` of the failed call, a name too long for the system
    // says whether a component or the whole path is too long.
    static QString errorReason(int error, const QString& path = QString());

    static std::unique_ptr<TextFile> getFileHandle(const QString& fname);
    // `encodingFinder` is accepted for compatibility and changes nothing.
    static std::unique_ptr<TextFile> getReadFileHandle(const QString& fname, const QString& encoding = utf8Sig(),
                                                       bool encodingFinder = false);
    static std::unique_ptr<TextFile> getWriteFileHandle(const QString& fname, const QString& encoding = utf8Sig(),
                                                        bool encodingFinder = false);

    static LineChunks yieldFileChunks(TextFile& handle, int sliceSize);
    // The chunk sequence owns the handle it opened; nothing when the file
    // cannot be opened.
    static std::optional<LineChunks> genFileChunks(const QString& path, int sliceSize);

private:
    static QString utf8Sig()
    {
        return QStringLiteral("utf-8-sig");
    }
};
