#include "helper_OutputFiles.h"

#include "helper_ConversionError.h"
#include "helper_FileIO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QSaveFile>
#include <direct.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// In the user namespace: any file the user may write can carry it.
const char sourceAttribute[] = "user.plainsmith.source";
#endif

} // namespace

QString OutputFolder::recordedSource(const QString& path)
{
#ifdef Q_OS_LINUX
    char value[4096];
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), sourceAttribute, value, sizeof value);
    return size > 0 ? QString::fromUtf8(value, int(size)) : QString();
#else
    Q_UNUSED(path)
    return QString();
#endif
}

bool OutputFolder::recordsSources()
{
#ifdef Q_OS_LINUX
    return true;
#else
    return false;
#endif
}

QByteArray textFileBytes(const QString& text)
{
    QString content = text + QLatin1Char('\n');
#ifdef Q_OS_WIN
    content.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
#endif
    return content.toUtf8();
}

namespace {

[[noreturn]] void fail(const QString& what, int error, const QString& path = QString())
{
    throw ConversionError(what + QStringLiteral(": ") + FileIO::errorReason(error, path));
}

[[noreturn]] void inTheWay(bool link, const QString& name)
{
    throw ConversionError((link ? QStringLiteral("a link named ") : QStringLiteral("a file named ")) + name
                          + QStringLiteral(" is in the way"));
}

// A folder's own name, short enough for a reason; a root shows whole.
QString shownName(const QString& folder)
{
    const QString cleaned = QDir::cleanPath(folder);
    const QString name = FileIO::getFileNameOnly(cleaned);
    return name.isEmpty() ? cleaned : name;
}

void requirePlainName(const QString& name)
{
    const bool plain = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                       && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return FileIO::isSeparator(c); });
    if (!plain)
        throw ConversionError(QStringLiteral("not a plain file name: ") + name);
}

#ifndef Q_OS_WIN

// Files are made in a folder through its descriptor, which needs no right to
// list it: a folder one may write to but not read still takes outputs.
#ifdef O_PATH
constexpr int folderAccess = O_PATH;
#else
constexpr int folderAccess = O_RDONLY;
#endif

// Closes the descriptor it holds.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Removes a temporary file unless it was renamed into place.
class TemporaryName
{
public:
    TemporaryName(int folder, QByteArray name)
        : m_folder(folder)
        , m_name(std::move(name))
    {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName()
    {
        if (!m_name.isEmpty())
            ::unlinkat(m_folder, m_name.constData(), 0);
    }

    void keep() { m_name.clear(); }

private:
    int m_folder;
    QByteArray m_name;
};

// With O_NOFOLLOW a link makes open() fail like a file does; lstat tells them
// apart for the reason.
[[noreturn]] void failToOpenFolder(int parent, const QString& name, const QByteArray& encoded, int error)
{
    struct stat info
    {};
    if (::fstatat(parent, encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            inTheWay(true, name);
        if (!S_ISDIR(info.st_mode))
            inTheWay(false, name);
    }
    fail(QStringLiteral("cannot open folder ") + name, error);
}

int openFolderAt(int parent, const QString& name)
{
    const QByteArray encoded = QFile::encodeName(name);
    const int flags = folderAccess | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, encoded.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        // mkdirat never follows a link, not even a dangling one.
        if (::mkdirat(parent, encoded.constData(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("cannot create folder ") + name, errno);
        fd = ::openat(parent, encoded.constData(), flags);
    }
    if (fd < 0)
        failToOpenFolder(parent, name, encoded, errno);
    return fd;
}

void writeAll(int fd, const QByteArray& bytes, const QString& name)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write ") + name, errno);
        }
        data += written;
        left -= written;
    }
}

#endif

// The first 64 bits of a SHA-256 digest: the same in every run, unlike
// qHash, so names do not depend on a per-process seed; never 0, which marks
// a free slot.
std::uint64_t digest(const QString& text)
{
    const QByteArray sum = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    const std::uint64_t value = qFromLittleEndian<quint64>(sum.constData());
    return value == 0 ? 1 : value;
}

// Where the file system ignores case (and, on macOS, the form of accents),
// so does the key.
QString nameKey(const QString& name)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
#else
    return name;
#endif
}

// Two spellings of one folder give one key.
QString folderKey(const QString& folder)
{
    return nameKey(QDir::cleanPath(QDir(folder).absolutePath())) + QLatin1Char('/');
}

} // namespace

#ifdef Q_OS_WIN

OutputFolder::OutputFolder(const QString& path)
    : m_path(path)
{}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept = default;
OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept = default;
OutputFolder::~OutputFolder() = default;

OutputFolder OutputFolder::open(const QString& path)
{
    if (!QFileInfo(path).isDir())
        fail(QStringLiteral("cannot open folder ") + shownName(path), ENOENT, path);
    return OutputFolder(path);
}

OutputFolder OutputFolder::duplicate() const
{
    return OutputFolder(m_path);
}

// Windows has no descriptor-relative calls in its C library: each step checks
// for a reparse point (symbolic link, junction, mount point) by path instead.
OutputFolder OutputFolder::subfolder(const QString& name) const
{
    requirePlainName(name);
    const QString path = FileIO::joinPath(m_path, name);
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (_wmkdir(native.c_str()) != 0 && errno != EEXIST)
            fail(QStringLiteral("cannot create folder ") + name, errno);
        attributes = GetFileAttributesW(native.c_str());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        inTheWay(true, name);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        inTheWay(false, name);
    return OutputFolder(path);
}

void OutputFolder::writeFile(const QString& name, const QByteArray& bytes, const QString&) const
{
    requirePlainName(name);
    const QString target = FileIO::joinPath(m_path, name);
    // QSaveFile writes through a link to its target, so a link goes first.
    const std::wstring native = QDir::toNativeSeparators(target).toStdWString();
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && !((attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(native.c_str()) : DeleteFileW(native.c_str())))
        throw ConversionError(QStringLiteral("cannot write ") + name + QStringLiteral(": cannot remove the link"));
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QString reason = file.errorString();
        if (!reason.isEmpty())
            reason[0] = reason.at(0).toLower();
        throw ConversionError(QStringLiteral("cannot write ") + name + QStringLiteral(": ") + reason);
    }
}

#else

OutputFolder::OutputFolder(int fd, const QString& path)
    : m_fd(fd)
    , m_path(path)
{}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{}

OutputFolder& OutputFolder::operator=(OutputFolder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

OutputFolder::~OutputFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OutputFolder OutputFolder::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folderAccess | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("cannot open folder ") + shownName(path), errno, path);
    return OutputFolder(fd, path);
}

OutputFolder OutputFolder::duplicate() const
{
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        fail(QStringLiteral("cannot open folder ") + shownName(m_path), errno);
    return OutputFolder(fd, m_path);
}

OutputFolder OutputFolder::subfolder(const QString& name) const
{
    requirePlainName(name);
    return OutputFolder(openFolderAt(m_fd, name), FileIO::joinPath(m_path, name));
}

void OutputFolder::writeFile(const QString& name, const QByteArray& bytes, const QString& source) const
{
    requirePlainName(name);
    const QByteArray encoded = QFile::encodeName(name);
    const QString what = QStringLiteral("cannot write ") + name;

    // An earlier output keeps its permissions, and one the user made
    // read-only is not replaced.
    struct stat earlier
    {};
    const bool earlierFile =
        ::fstatat(m_fd, encoded.constData(), &earlier, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(earlier.st_mode);
    if (earlierFile && ::faccessat(m_fd, encoded.constData(), W_OK, AT_EACCESS) != 0)
        fail(what, errno);

    // A short name of its own fits any file-name limit the output fits.
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary =
            ".ps-" + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') + ".tmp";
        fd = ::openat(m_fd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        fail(what, errno);
    Descriptor file(fd);
    TemporaryName cleanup(m_fd, temporary);

    if (earlierFile && ::fchmod(file.get(), earlier.st_mode & 0777) != 0)
        fail(what, errno);
    writeAll(file.get(), bytes, name);
#ifdef Q_OS_LINUX
    // A file system without user attributes records nothing; the output is
    // then simply never taken as up to date.
    if (!source.isEmpty()) {
        const QByteArray value = source.toUtf8();
        ::fsetxattr(file.get(), sourceAttribute, value.constData(), size_t(value.size()), 0);
    }
#else
    Q_UNUSED(source)
#endif
    // EINVAL: a file system that has nothing to flush.
    if (::fsync(file.get()) != 0 && errno != EINVAL)
        fail(what, errno);
    if (::close(file.release()) != 0)
        fail(what, errno);
    if (::renameat(m_fd, temporary.constData(), m_fd, encoded.constData()) != 0)
        fail(what, errno);
    cleanup.keep();
}

#endif

OutputFolder OutputFolder::subfolders(const QString& relativePath) const
{
    if (relativePath.isEmpty())
        return duplicate();
    const QStringList names = QDir::fromNativeSeparators(relativePath).split(QLatin1Char('/'));
    for (const QString& name : names)
        requirePlainName(name);
    OutputFolder folder = subfolder(names.first());
    for (int i = 1; i < names.size(); ++i)
        folder = folder.subfolder(names.at(i));
    return folder;
}

// ---------------------------------------------------------------------------

QString OutputNames::claim(const QString& outputFolder, const QString& sourceFile, const QString& suffix)
{
    // Inputs come folder by folder: the last folder's key is kept.
    if (outputFolder != m_lastFolder || m_lastKey.isEmpty()) {
        m_lastFolder = outputFolder;
        m_lastKey = folderKey(outputFolder);
    }
    const QString& folder = m_lastKey;
    const QString name = FileIO::getFileNameOnly(sourceFile);
    // The source by its whole path: two sources of one name from different
    // folders may share an output folder (-o with two folder arguments).
    const QString sourceFolder = FileIO::getBasePath(sourceFile);
    if (sourceFolder != m_lastSourceFolder || m_lastSourceKey.isEmpty()) {
        m_lastSourceFolder = sourceFolder;
        m_lastSourceKey = sourceFolder.isEmpty() ? QString() : folderKey(sourceFolder);
    }
    const std::uint64_t source = digest((sourceFolder.isEmpty() ? folder : m_lastSourceKey) + nameKey(name));

    QString candidate = FileIO::getFileNameOnlyNoExt(name) + suffix;
    for (int round = 1;; ++round) {
        const std::uint64_t output = digest(folder + nameKey(candidate));
        Slot& slot = find(output);
        if (slot.output == 0) {
            slot = {output, source};
            ++m_used;
            grow();
            return candidate;
        }
        if (slot.source == source)
            return candidate;
        candidate = name + (round == 1 ? QString() : QStringLiteral(" (%1)").arg(round)) + suffix;
    }
}

OutputNames::Slot& OutputNames::find(std::uint64_t output)
{
    if (m_slots.empty())
        m_slots.resize(64);
    // Linear probing over a power-of-two table; the digests are uniform.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = output & mask;; i = (i + 1) & mask) {
        if (m_slots[i].output == output || m_slots[i].output == 0)
            return m_slots[i];
    }
}

void OutputNames::grow()
{
    // At most three quarters full, so every probe ends at a free slot.
    if (m_used * 4 < m_slots.size() * 3)
        return;
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    for (const Slot& slot : old) {
        if (slot.output != 0)
            find(slot.output) = slot;
    }
}
