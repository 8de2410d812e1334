#include "helper_FileIO.h"

#include "helper_ConversionError.h"
#include "helper_NaturalOrder.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

using PathStyle = FileIO::PathStyle;

constexpr int utf8Mib = 106;

// Bytes in one file name on the common file systems.
constexpr int longestName = 255;

QChar separatorOf(PathStyle style)
{
    return style == PathStyle::Windows ? QLatin1Char('\\') : QLatin1Char('/');
}

// Length of a Windows drive ("C:") or share ("\\server\share") at the start of
// `path`; 0 elsewhere.
int driveLength(const QString& path, PathStyle style)
{
    if (style != PathStyle::Windows)
        return 0;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 && path.at(0).isLetter())
        return 2;
    if (path.size() >= 3 && FileIO::isSeparator(path.at(0), style) && FileIO::isSeparator(path.at(1), style)
        && !FileIO::isSeparator(path.at(2), style)) {
        int server = 2;
        while (server < path.size() && !FileIO::isSeparator(path.at(server), style))
            ++server;
        if (server + 1 >= path.size() || FileIO::isSeparator(path.at(server + 1), style))
            return 0;
        int share = server + 1;
        while (share < path.size() && !FileIO::isSeparator(path.at(share), style))
            ++share;
        return share;
    }
    return 0;
}

// Index just after the last separator of `path` (past its drive), or the end
// of the drive when there is none.
int nameStart(const QString& path, PathStyle style)
{
    const int drive = driveLength(path, style);
    int i = path.size();
    while (i > drive && !FileIO::isSeparator(path.at(i - 1), style))
        --i;
    return i;
}

QDir::Filters walkFilters()
{
    // System brings in broken links, sockets and pipes: they count as files.
    return QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
}

} // namespace

QStringList StringSequence::toList()
{
    QStringList items;
    while (std::optional<QString> item = next())
        items.append(std::move(*item));
    return items;
}

// ---------------------------------------------------------------------------

TextFile::TextFile(const QString& path, Mode mode, const QString& encoding, QTextCodec* codec, bool withBom)
    : m_file(path)
    , m_mode(mode)
    , m_encoding(encoding)
{
    // Invalid input decodes to U+0000 so the valid text before it can still
    // be delivered. A UTF-8 byte-order mark is skipped only for "utf-8-sig";
    // other codecs keep their own header handling.
    const bool utf8 = codec->mibEnum() == utf8Mib;
    if (mode == Mode::Read) {
        QTextCodec::ConversionFlags flags = QTextCodec::ConvertInvalidToNull;
        if (utf8 && !withBom)
            flags |= QTextCodec::IgnoreHeader;
        m_decoder.reset(codec->makeDecoder(flags));
    } else {
        // The UTF-8 mark is written by open(), never by the encoder.
        m_encoder.reset(codec->makeEncoder(utf8 ? QTextCodec::IgnoreHeader : QTextCodec::DefaultConversion));
    }
}

TextFile::~TextFile() = default;

std::unique_ptr<TextFile> TextFile::open(const QString& path, Mode mode, const QString& encoding)
{
    QString name = encoding.trimmed().toLower();
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    const bool withBom = name == QLatin1String("utf-8-sig") || name == QLatin1String("utf8-sig");
    QTextCodec* const codec = withBom ? QTextCodec::codecForMib(utf8Mib) : QTextCodec::codecForName(name.toLatin1());
    if (!codec)
        throw std::invalid_argument("unknown text encoding: " + encoding.toStdString());

    std::unique_ptr<TextFile> file(new TextFile(path, mode, encoding, codec, withBom));
    const QIODevice::OpenMode openMode =
        mode == Mode::Read ? QIODevice::ReadOnly : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!file->m_file.open(openMode))
        return nullptr;
    if (mode == Mode::Write && withBom) {
        static const char bom[] = "\xEF\xBB\xBF";
        if (file->m_file.write(bom, 3) != 3)
            return nullptr;
    }
    return file;
}

void TextFile::requireMode(Mode mode) const
{
    if (m_mode != mode)
        throw std::logic_error(mode == Mode::Read ? "text file opened for writing" : "text file opened for reading");
}

void TextFile::throwInvalid() const
{
    throw ConversionError(QStringLiteral("bytes not valid in %1 in %2").arg(m_encoding, path()));
}

void TextFile::appendDecoded(const QString& text)
{
    if (text.isEmpty())
        return;
    int i = 0;
    if (m_pendingCR) {
        m_buffer += QLatin1Char('\n');
        m_pendingCR = false;
        if (text.at(0) == QLatin1Char('\n'))
            i = 1;
    }
    if (!text.contains(QLatin1Char('\r'))) {
        m_buffer += QStringView(text).mid(i);
        return;
    }
    m_buffer.reserve(m_buffer.size() + text.size());
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r')) {
            m_buffer += c;
            continue;
        }
        // A CR at the end of the block may be the first half of CR LF.
        if (i + 1 == text.size()) {
            m_pendingCR = true;
            break;
        }
        m_buffer += QLatin1Char('\n');
        if (text.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
}

bool TextFile::fill()
{
    if (m_exhausted)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }

    const QByteArray bytes = m_file.read(blockSize);
    if (bytes.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError)
            throw ConversionError(QStringLiteral("cannot read %1: %2").arg(path(), m_file.errorString()));
        m_exhausted = true;
        // A multi-byte sequence cut off by the end of the file.
        if (m_decoder->needsMoreData())
            m_invalid = true;
    } else {
        QString text = m_decoder->toUnicode(bytes);
        if (m_decoder->hasFailure()) {
            // A NUL of the file itself before the bad bytes cuts a little early,
            // which errs on the side of failing.
            const int bad = text.indexOf(QChar(0));
            text.truncate(bad >= 0 ? bad : 0);
            m_invalid = true;
            m_exhausted = true;
        }
        appendDecoded(text);
    }
    if (m_exhausted && m_pendingCR) {
        m_buffer += QLatin1Char('\n');
        m_pendingCR = false;
    }
    return true;
}

std::optional<QString> TextFile::readLine()
{
    requireMode(Mode::Read);
    int searchFrom = m_pos;
    for (;;) {
        const int end = m_buffer.indexOf(QLatin1Char('\n'), searchFrom);
        if (end >= 0) {
            QString line = m_buffer.mid(m_pos, end + 1 - m_pos);
            m_pos = end + 1;
            return line;
        }
        const int searched = m_buffer.size() - m_pos;
        if (!fill())
            break;
        searchFrom = m_pos + searched;
    }
    if (m_invalid)
        throwInvalid();
    if (m_pos >= m_buffer.size())
        return std::nullopt;
    QString line = m_buffer.mid(m_pos);
    m_pos = m_buffer.size();
    return line;
}

QString TextFile::readAll()
{
    requireMode(Mode::Read);
    while (fill()) {
    }
    if (m_invalid)
        throwInvalid();
    QString rest = m_buffer.mid(m_pos);
    m_pos = m_buffer.size();
    return rest;
}

void TextFile::write(const QString& text)
{
    requireMode(Mode::Write);
#ifdef Q_OS_WIN
    QString native = text;
    native.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    const QByteArray bytes = m_encoder->fromUnicode(native);
#else
    const QByteArray bytes = m_encoder->fromUnicode(text);
#endif
    if (m_encoder->hasFailure())
        throw ConversionError(QStringLiteral("text that %1 cannot hold, for %2").arg(m_encoding, path()));
    if (m_file.write(bytes) != bytes.size())
        throw ConversionError(QStringLiteral("cannot write %1: %2").arg(path(), m_file.errorString()));
}

void TextFile::close()
{
    if (m_mode == Mode::Write && m_file.isOpen() && !m_file.flush())
        throw ConversionError(QStringLiteral("cannot write %1: %2").arg(path(), m_file.errorString()));
    m_file.close();
}

// ---------------------------------------------------------------------------

LineChunks::LineChunks(TextFile& file, int sliceSize)
    : m_file(&file)
    , m_sliceSize(sliceSize)
{}

LineChunks::LineChunks(std::unique_ptr<TextFile> file, int sliceSize)
    : m_owned(std::move(file))
    , m_file(m_owned.get())
    , m_sliceSize(sliceSize)
{}

std::optional<QString> LineChunks::next()
{
    if (!m_file || m_sliceSize < 1)
        return std::nullopt;
    QString chunk;
    int lines = 0;
    while (lines < m_sliceSize) {
        std::optional<QString> line = m_file->readLine();
        if (!line)
            break;
        chunk += *line;
        ++lines;
    }
    if (lines == 0)
        return std::nullopt;
    return chunk;
}

// ---------------------------------------------------------------------------

FileWalk::FileWalk(const QString& dname, bool fullpath, int limit)
    : m_fullpath(fullpath)
    , m_limit(limit)
{
    // An empty name would list the working directory.
    if (!dname.isEmpty())
        m_pending.push_back(dname);
}

FileWalk::FileWalk(FileWalk&&) noexcept = default;
FileWalk& FileWalk::operator=(FileWalk&&) noexcept = default;
FileWalk::~FileWalk() = default;

bool FileWalk::openNextFolder()
{
    // The subfolders of the folder just listed come next, the first on top.
    m_pending.insert(m_pending.end(), m_subfolders.rbegin(), m_subfolders.rend());
    m_subfolders.clear();
    m_entries.reset();
    if (m_pending.empty())
        return false;
    m_folder = std::move(m_pending.back());
    m_pending.pop_back();
    m_entries = std::make_unique<QDirIterator>(m_folder, walkFilters());
    return true;
}

std::optional<QString> FileWalk::next()
{
    if (m_limit > 0 && m_yielded >= m_limit) {
        m_pending.clear();
        m_subfolders.clear();
        m_entries.reset();
        return std::nullopt;
    }
    for (;;) {
        if (m_entries && m_entries->hasNext()) {
            m_entries->next();
            const QFileInfo info = m_entries->fileInfo();
            if (info.isDir()) {
                // Links to folders are not entered: that also ends link loops.
                if (!info.isSymLink())
                    m_subfolders.push_back(FileIO::joinPath(m_folder, m_entries->fileName()));
                continue;
            }
            ++m_yielded;
            return m_fullpath ? FileIO::joinPath(m_folder, m_entries->fileName()) : m_entries->fileName();
        }
        if (!openNextFolder())
            return std::nullopt;
    }
}

// ---------------------------------------------------------------------------

SubFolders::SubFolders(const QString& dname, int limit)
    : m_folder(dname)
    , m_limit(limit)
{
    if (!dname.isEmpty())
        m_entries = std::make_unique<QDirIterator>(dname, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

SubFolders::SubFolders(SubFolders&&) noexcept = default;
SubFolders& SubFolders::operator=(SubFolders&&) noexcept = default;
SubFolders::~SubFolders() = default;

std::optional<QString> SubFolders::next()
{
    if (!m_entries || (m_limit > 0 && m_yielded >= m_limit) || !m_entries->hasNext()) {
        m_entries.reset();
        return std::nullopt;
    }
    m_entries->next();
    ++m_yielded;
    return FileIO::joinPath(m_folder, m_entries->fileName());
}

// ---------------------------------------------------------------------------

FileIO::FileIO(const QVariant& /*ignored*/) {}

FileWalk FileIO::walkFilePaths(const QString& dname, bool fullpath, int limit)
{
    return FileWalk(dname, fullpath, limit);
}

SubFolders FileIO::get_sub_dirs(const QString& dname, bool /*fullpath*/, int limit)
{
    return SubFolders(dname, limit);
}

QStringList FileIO::natural_sort(const QStringList& strings)
{
    return NaturalOrder::sorted(strings);
}

QStringList FileIO::getUniqueEntries(const QStringList& strings)
{
    return NaturalOrder::uniqueEntries(strings);
}

QString FileIO::joinPath(const QString& folder, const QString& name, PathStyle style)
{
    if (driveLength(name, style) > 0)
        return name;
    if (!name.isEmpty() && FileIO::isSeparator(name.at(0), style))
        return folder.left(driveLength(folder, style)) + name;
    if (folder.isEmpty() || FileIO::isSeparator(folder.at(folder.size() - 1), style)
        || (style == PathStyle::Windows && folder.size() == 2 && driveLength(folder, style) == 2))
        return folder + name;
    return folder + separatorOf(style) + name;
}

QString FileIO::cleanPathKeepingParents(const QString& path)
{
    const QString posix = QDir::fromNativeSeparators(path);
    const int drive = driveLength(posix, nativeStyle);
    const bool absolute = posix.size() > drive && posix.at(drive) == QLatin1Char('/');
    QStringList kept;
    const QStringList parts = posix.mid(drive).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part != QLatin1String("."))
            kept.append(part);
    }
    QString cleaned = posix.left(drive) + (absolute ? QStringLiteral("/") : QString()) + kept.join(QLatin1Char('/'));
    if (cleaned.isEmpty())
        cleaned = QStringLiteral(".");
    return QDir::toNativeSeparators(cleaned);
}

QString FileIO::getBasePath(const QString& path, PathStyle style)
{
    const int drive = driveLength(path, style);
    int end = nameStart(path, style);
    // Separators that end the folder part go, unless they are all there is.
    int trimmed = end;
    while (trimmed > drive && FileIO::isSeparator(path.at(trimmed - 1), style))
        --trimmed;
    if (trimmed > drive)
        end = trimmed;
    return path.left(end);
}

bool FileIO::isSeparator(QChar c, PathStyle style)
{
    return c == QLatin1Char('/') || (style == PathStyle::Windows && c == QLatin1Char('\\'));
}

QString FileIO::getFileNameOnly(const QString& path, PathStyle style)
{
    return path.mid(nameStart(path, style));
}

QString FileIO::getExtension(const QString& path, PathStyle style)
{
    const int start = nameStart(path, style);
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= start)
        return QString();
    for (int i = start; i < dot; ++i) {
        if (path.at(i) != QLatin1Char('.'))
            return path.mid(dot);
    }
    return QString();
}

QString FileIO::getFileNameOnlyNoExt(const QString& path, PathStyle style)
{
    const QString name = getFileNameOnly(path, style);
    return name.left(name.size() - getExtension(name, style).size());
}

int FileIO::undecodableEntries(const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path)
    return 0;
#else
    if (!path.contains(QChar::ReplacementCharacter))
        return 0;
    const QString name = FileIO::getFileNameOnly(path);
    const QByteArray encoded = QFile::encodeName(name);
    const QString folder = FileIO::getBasePath(path);
    DIR* const listing = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!listing)
        return 1;
    int sharing = 0;
    bool undecodable = false;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray raw(entry->d_name);
        if (QFile::decodeName(raw) == name) {
            ++sharing;
            undecodable = undecodable || raw != encoded;
        }
    }
    ::closedir(listing);
    return undecodable ? sharing : 0;
#endif
}

QString FileIO::errorReason(int error, const QString& path)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no space left on device");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("disk quota exceeded");
#endif
    case EFBIG:
        return QStringLiteral("file too large");
    case ENAMETOOLONG: {
        const QStringList names = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
        const bool longName = std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
            return QFile::encodeName(name).size() > longestName;
        });
        return path.isEmpty() || longName ? QStringLiteral("file name too long") : QStringLiteral("path too long");
    }
    case EACCES:
        return QStringLiteral("permission denied");
    case EPERM:
        return QStringLiteral("operation not permitted");
    case EROFS:
        return QStringLiteral("read-only file system");
    case ENOENT:
        return QStringLiteral("no such file or directory");
    case ENOTDIR:
        return QStringLiteral("not a folder");
    case EISDIR:
        return QStringLiteral("is a folder");
    case EIO:
        return QStringLiteral("input/output error");
    case ENOMEM:
        return QStringLiteral("out of memory");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many open files");
    default:
        break;
    }
    QString reason = qt_error_string(error);
    if (!reason.isEmpty())
        reason[0] = reason.at(0).toLower();
    return reason;
}

std::unique_ptr<QFile> FileIO::openInputFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
#ifndef Q_OS_WIN
        struct stat status
        {};
        if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
            // Bytes that are not UTF-8 reach us as U+FFFD, which names
            // another file: the one listed cannot be reached by name.
            if (errno == ENOENT && path.contains(QChar::ReplacementCharacter))
                throw ConversionError(QStringLiteral("file name is not valid UTF-8"));
            if (errno != ENOENT && errno != ENOTDIR)
                throw ConversionError(errorReason(errno, path));
        }
#endif
        throw ConversionError(QStringLiteral("file not found"));
    }
    if (info.isDir())
        throw ConversionError(QStringLiteral("is a folder, not a file"));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw ConversionError(QStringLiteral("cannot read the file: ") + file->errorString());
    return file;
}

std::unique_ptr<TextFile> FileIO::getFileHandle(const QString& fname)
{
    return getReadFileHandle(fname);
}

std::unique_ptr<TextFile> FileIO::getReadFileHandle(const QString& fname, const QString& encoding,
                                                    bool /*encodingFinder*/)
{
    return TextFile::open(fname, TextFile::Mode::Read, encoding);
}

std::unique_ptr<TextFile> FileIO::getWriteFileHandle(const QString& fname, const QString& encoding,
                                                     bool /*encodingFinder*/)
{
    return TextFile::open(fname, TextFile::Mode::Write, encoding);
}

LineChunks FileIO::yieldFileChunks(TextFile& handle, int sliceSize)
{
    return LineChunks(handle, sliceSize);
}

std::optional<LineChunks> FileIO::genFileChunks(const QString& path, int sliceSize)
{
    std::unique_ptr<TextFile> handle = getFileHandle(path);
    if (!handle)
        return std::nullopt;
    return std::optional<LineChunks>(std::in_place, std::move(handle), sliceSize);
}
