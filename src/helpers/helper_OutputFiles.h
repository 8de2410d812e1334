#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// What a text file of the program holds for `text`: UTF-8 without byte-order
// mark, one line end added, "\n" as the platform's line end.
QByteArray textFileBytes(const QString& text);

// A folder that output files go into, held open: once opened, renaming or
// swapping its path for a link cannot send a write elsewhere. Subfolders are
// opened one name at a time and never through a link, so a folder prepared by
// someone else (an unpacked archive, a shared drive) cannot turn a conversion
// into a write outside it. Failures throw ConversionError with a short
// reason. Movable, not copyable; one thread at a time per object.
class OutputFolder
{
public:
    // A folder the user chose; links in `path` are followed, as anywhere the
    // user points.
    static OutputFolder open(const QString& path);

    OutputFolder(OutputFolder&& other) noexcept;
    OutputFolder& operator=(OutputFolder&& other) noexcept;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // The subfolder `name` (one component), created when missing. A link or a
    // file of that name is in the way and is left alone.
    OutputFolder subfolder(const QString& name) const;
    // The chain of subfolders `relativePath` ("a/b/c"), each step as
    // subfolder(); empty, "." and ".." steps are refused. An empty path gives
    // this folder again.
    OutputFolder subfolders(const QString& relativePath) const;

    // Writes `bytes` as the file `name` in this folder, atomically: a
    // temporary file with a short name is created exclusively, flushed to disk
    // and renamed over `name`. A link at `name` is replaced, never followed;
    // an earlier file survives any failure and no temporary is left behind.
    // An earlier file's permissions are kept. A `source` is recorded with the
    // file where the system allows (see recordedSource).
    void writeFile(const QString& name, const QByteArray& bytes, const QString& source = QString()) const;

    // The source writeFile recorded for the file at `path` (a link is not
    // followed); empty when none was, or where the system records none.
    static QString recordedSource(const QString& path);
    // Whether this system records sources at all (Linux, in an extended
    // attribute; a file system without them records none).
    static bool recordsSources();

    // As given to open(), with the subfolders' names appended.
    QString path() const { return m_path; }

private:
    OutputFolder duplicate() const;

#ifdef Q_OS_WIN
    explicit OutputFolder(const QString& path);
#else
    OutputFolder(int fd, const QString& path);
    int m_fd = -1;
#endif
    QString m_path;
};

// The output names of one batch, claimed in list order, so that two inputs
// that would write the same file ("a.pdf" and "a.docx" both to "a.txt") keep
// both texts: the first keeps "a.txt", a later one gets its own extension
// ("a.docx.txt"). The same list claimed again gives the same names, and the
// same input claimed twice gets its earlier name. Remembers 64-bit digests of
// the claims, not the paths (16 bytes a slot), so a batch of millions stays
// small. Two outputs' digests colliding only gives a longer name; two inputs
// sharing a name would take their own digests colliding as well (odds of
// about 1 in 2^64 for each pair of inputs of one stem in one folder).
// Thread-compatible: claims need one thread at a time, in list order.
class OutputNames
{
public:
    // The file name for the text of `sourceFile` (a path, or a name in the
    // folder the output goes to) in `outputFolder`, with the extension
    // `suffix` (".txt"). Sources are told apart by their whole paths.
    QString claim(const QString& outputFolder, const QString& sourceFile,
                  const QString& suffix = QStringLiteral(".txt"));

private:
    struct Slot
    {
        std::uint64_t output = 0; // 0: free
        std::uint64_t source = 0;
    };

    // The slot holding `output`, or the free one where it would go.
    Slot& find(std::uint64_t output);
    void grow();

    std::vector<Slot> m_slots;
    std::size_t m_used = 0;
    QString m_lastFolder;
    QString m_lastKey;
    QString m_lastSourceFolder;
    QString m_lastSourceKey;
};
