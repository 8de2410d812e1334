/*
 * Opens a DOCX package from a path or from memory and reads its parts, reporting ZIP and XML
 * failures as ConversionError with a short reason. Reading is pulled by XmlPart::next(): it asks
 * the XML reader for a token and, when the reader runs dry, has feed() inflate, check and hand
 * over another chunk. next() also keeps the element depth and the namespace declarations in scope,
 * which AlternateContent needs to choose a branch. The relationship and metadata readers run on
 * the same loop, after locate() has given them the part's index. An XmlPart has one chunk buffer
 * and one forward read position, so a part is read either with readAll() or with next(), not both.
 */
#include "helper_DOCXtoText_package.h"

#include "helper_ConversionError.h"
#include "helper_DocumentMetadata.h"
#include "helper_FileIO.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <array>
#include <cstring>

namespace {

// Inflated bytes handed to the XML reader at a time.
constexpr zip_uint64_t kChunkSize = 64 * 1024;

// The XML reader holds a run of character data whole, and whitespace between
// elements compresses a thousandfold: longer runs are cut to this length. No
// real document has 64 Ki blanks in a row; a bomb made of them stays small.
constexpr int kMaxWhitespaceRun = 64 * 1024;

// The reader also holds a text node whole before handing it over: a longer
// stretch without markup is refused (a book fits many times over).
constexpr int kMaxTextRun = 64 * 1024 * 1024;

// Printable ASCII but '<': bytes that neither end a text run, nor count as
// whitespace, nor take part in a UTF-8 sequence.
constexpr std::array<bool, 256> kOrdinaryByte = [] {
    // Starts all false. The loop begins just past the space character, so blanks, control
    // characters and bytes from 0x80 up stay false and take the byte-by-byte path in feed().
    std::array<bool, 256> ordinary{};
    for (int byte = 0x21; byte < 0x80; ++byte)
        ordinary[size_t(byte)] = byte != '<';
    return ordinary;
}();

// The largest part worth inflating: ten times the biggest real documents,
// small enough that a ZIP bomb is refused before it costs minutes.
constexpr zip_uint64_t kMaxPartSize = zip_uint64_t(1) << 30;

// Real documents nest a few dozen elements deep.
constexpr int kMaxDepth = 2048;

// Goes through quint8 because char may be signed: a byte such as 0xD0 would otherwise widen to a
// negative int and its sign bits would swamp the result. Bytes 34 12 give 0x1234. The caller must
// have two readable bytes at `p`.
quint16 le16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

// The upper half is widened to 32 bits before the shift, so its top bit never lands in a signed
// int.
quint32 le32(const char* p)
{
    return quint32(le16(p)) | quint32(le16(p + 2)) << 16;
}

// An encrypted DOCX is an OLE compound file holding an "EncryptedPackage"
// stream; a legacy .doc is one holding "WordDocument". Walks the compound
// file's directory (bounded) to tell them apart.
QString oleReason(QFile& file)
{
    // The answer whenever the walk cannot go on or finds neither stream: a damaged container gets
    // this general reason and not an error of its own.
    const QString unknown = QStringLiteral("not a DOCX package (OLE compound file)");
    file.seek(0);
    const QByteArray header = file.read(512);
    if (header.size() < 512)
        return unknown;
    // The sector size is stored as a power of two. Only 512 (9) and 4096 (12) are accepted, which
    // also keeps the shift and the divisions below within sensible values.
    const int shift = le16(header.constData() + 0x1E);
    if (shift != 9 && shift != 12)
        return unknown;
    const qint64 sectorSize = qint64(1) << shift;
    const quint32 entriesPerFatSector = quint32(sectorSize / 4);
    constexpr int kHeaderFatSectors = 109;
    constexpr quint32 kLastRegularSector = 0xFFFFFFF9;

    // Follows the sector chain through the file allocation table, whose own sector numbers are
    // taken from the 109 slots in the header (0x4C + 109 * 4 = 512, its very end). With 512-byte
    // sectors a table sector holds 128 entries, so sector 300 is entry 44 of table sector 2, at
    // byte 176 in it. A failed lookup returns a value above the last regular sector, which ends
    // the caller's loop just as an end-of-chain mark does.
    auto nextSector = [&](quint32 sector) -> quint32 {
        const quint32 fatIndex = sector / entriesPerFatSector;
        if (fatIndex >= kHeaderFatSectors)
            return kLastRegularSector + 1;
        const quint32 fatSector = le32(header.constData() + 0x4C + 4 * fatIndex);
        if (fatSector > kLastRegularSector
            || !file.seek((qint64(fatSector) + 1) * sectorSize + qint64(sector % entriesPerFatSector) * 4))
            return kLastRegularSector + 1;
        const QByteArray entry = file.read(4);
        return entry.size() == 4 ? le32(entry.constData()) : kLastRegularSector + 1;
    };

    quint32 sector = le32(header.constData() + 0x30);
    // The limit of 256 sectors also ends a chain that loops back on itself. With 512-byte sectors,
    // four entries each, that is 1024 directory entries.
    for (int visited = 0; sector <= kLastRegularSector && visited < 256; ++visited) {
        // Sector 0 follows the header, hence the + 1. The sum is done in 64 bits since a sector
        // number near the top of the 32-bit range would overflow otherwise.
        if (!file.seek((qint64(sector) + 1) * sectorSize))
            break;
        const QByteArray entries = file.read(sectorSize);
        // Only whole 128-byte entries are looked at, so a last sector cut short by the end of the
        // file is not read past.
        for (int at = 0; at + 128 <= entries.size(); at += 128) {
            const char* entry = entries.constData() + at;
            // The stored length is in bytes and counts the terminating zero: "WordDocument" has
            // 26, giving 13 - 1 = 12 characters. The cap of 32 units keeps the loop inside the
            // 64-byte name field whatever length is stored; a length of 0 gives -1 and an empty
            // name.
            const int nameUnits = qMin<int>(le16(entry + 64) / 2, 32) - 1;
            QString name;
            for (int i = 0; i < nameUnits; ++i)
                name.append(QChar(le16(entry + 2 * i)));
            // Names compare without regard to case, as in the container itself.
            if (name.compare(QLatin1String("EncryptedPackage"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("password protected");
            if (name.compare(QLatin1String("WordDocument"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("legacy Word document (.doc), not DOCX");
        }
        sector = nextSector(sector);
    }
    return unknown;
}

} // namespace

// Tells empty files and OLE containers apart before libzip sees the file, because libzip would
// report both merely as something other than a ZIP archive. On return the archive is open; every
// failure throws.
DocxPackage::DocxPackage(const QString& path)
{
    {
        // Closed again before libzip opens the package itself.
        const std::unique_ptr<QFile> file = FileIO::openInputFile(path);
        if (file->size() == 0)
            throw ConversionError(QStringLiteral("empty file"));
        // The length 8 is given explicitly so that the literal's terminating zero stays out of the
        // comparison. A file shorter than that yields fewer bytes and simply does not match.
        static const char oleSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (file->read(8) == QByteArray(oleSignature, 8))
            throw ConversionError(oleReason(*file));
    }

    int error = 0;
    m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
    if (m_zip)
        return;
    switch (error) {
    case ZIP_ER_NOENT:
        throw ConversionError(QStringLiteral("file not found"));
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
        throw ConversionError(QStringLiteral("cannot read file"));
    case ZIP_ER_MEMORY:
        throw ConversionError(QStringLiteral("out of memory"));
    case ZIP_ER_INCONS:
        throw ConversionError(QStringLiteral("damaged ZIP package"));
    default:
        throw ConversionError(QStringLiteral("not a ZIP package"));
    }
}

// The ZIP source is created over m_bytes without copying it (the 0 tells libzip not to free the
// buffer either). m_bytes must therefore stay unchanged and alive for as long as m_zip is open.
DocxPackage::DocxPackage(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
    if (source)
        m_zip.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    // The code has to be taken before zip_error_fini releases the error. It is meaningful for both
    // steps, since creating the source and opening the archive report into the same object.
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (m_zip)
        return;
    // The archive takes the source over only when it opens.
    zip_source_free(source);
    if (code == ZIP_ER_MEMORY)
        throw ConversionError(QStringLiteral("out of memory"));
    throw ConversionError(code == ZIP_ER_INCONS ? QStringLiteral("damaged ZIP package")
                                                : QStringLiteral("not a ZIP package"));
}

QByteArray DocxPackage::readPart(zip_uint64_t index, int limit) const
{
    XmlPart part(*this, index); // opens the part with the same checks and reasons
    return part.readAll(limit);
}

// Prefers the exact name and falls back to a match without regard to case, for packages whose
// relationships spell a part differently from the ZIP directory. Returns a negative value when
// there is no such part, also for the empty name that resolvePartName gives for a target outside
// the package; test for it before converting to an unsigned index.
zip_int64_t DocxPackage::locate(const QString& partName) const
{
    if (partName.isEmpty())
        return -1;
    const QByteArray name = partName.toUtf8();
    const zip_int64_t exact = zip_name_locate(m_zip.get(), name.constData(), 0);
    return exact >= 0 ? exact : zip_name_locate(m_zip.get(), name.constData(), ZIP_FL_NOCASE);
}

XmlPart::XmlPart(const DocxPackage& package, zip_uint64_t index)
{
    // The size the archive declares is checked before anything is inflated. When libzip cannot
    // state a size the check is passed over and opening goes on.
    zip_stat_t stat;
    if (zip_stat_index(package.archive(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE)
        && stat.size > kMaxPartSize)
        throw ConversionError(QStringLiteral("document too large"));
    m_file.reset(zip_fopen_index(package.archive(), index, 0));
    if (m_file)
        return;
    // zip_fopen_index leaves its reason in the archive, so it is read from there and before any
    // other call on the archive can replace it.
    switch (zip_error_code_zip(zip_get_error(package.archive()))) {
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        throw ConversionError(QStringLiteral("password protected"));
    case ZIP_ER_COMPNOTSUPP:
        throw ConversionError(QStringLiteral("unsupported ZIP compression"));
    case ZIP_ER_MEMORY:
        throw ConversionError(QStringLiteral("out of memory"));
    default:
        throw ConversionError(QStringLiteral("damaged ZIP data"));
    }
}

// Collects the raw inflated bytes, without the XML reader and the checks made in feed(). The
// part's read position is used up afterwards.
QByteArray XmlPart::readAll(int limit)
{
    QByteArray bytes;
    m_chunk.resize(int(kChunkSize));
    for (;;) {
        const zip_int64_t got = zip_fread(m_file.get(), m_chunk.data(), kChunkSize);
        if (got < 0)
            throw ConversionError(QStringLiteral("damaged ZIP data"));
        if (got == 0)
            return bytes;
        // Compares against the room left instead of adding first, so the sum cannot overflow. A
        // part of exactly `limit` bytes passes: with 100000, a first read of 65536 leaves 34464,
        // and one byte more than that is refused.
        if (got > limit - bytes.size())
            throw ConversionError(QStringLiteral("document too large"));
        bytes.append(m_chunk.constData(), int(got));
    }
}

void XmlPart::feed()
{
    // The previous call cut the buffer down to the bytes it kept, so it has to be grown to full
    // size again before libzip writes into it.
    m_chunk.resize(int(kChunkSize));
    const zip_int64_t got = zip_fread(m_file.get(), m_chunk.data(), kChunkSize);
    // A corrupt deflate stream or a CRC mismatch shows up only here, possibly
    // after good bytes: the part is not trusted past it.
    if (got < 0)
        throw ConversionError(QStringLiteral("damaged ZIP data"));
    // The end is recorded before the UTF-8 check. Bytes still pending here mean that the part
    // stops in the middle of a character.
    if (got == 0) {
        m_atEnd = true;
        if (m_utf8Pending > 0)
            throw ConversionError(QStringLiteral("invalid UTF-8"));
        return;
    }
    m_chunk.resize(int(got));

    if (m_firstChunk) {
        m_firstChunk = false;
        // Parts are UTF-8 or UTF-16; an ASCII-based encoding may be declared.
        const QByteArray head = m_chunk.left(256).toLower();
        const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")
                           || head.startsWith(QByteArray("<\0", 2)) || head.startsWith(QByteArray("\0<", 2));
        QByteArray declared = "utf-8";
        // The text was lowercased above, so the case of the declaration does not matter. For
        // encoding="UTF-8" the part after the equals sign is trimmed and loses its quote, leaving
        // utf-8" and whatever follows, hence the comparison by prefix. Without a declaration at
        // the very start, the default of UTF-8 stands and the bytes are checked.
        const int encoding = head.startsWith("<?xml") ? head.indexOf("encoding") : -1;
        if (encoding >= 0)
            declared = head.mid(head.indexOf('=', encoding) + 1).trimmed().mid(1);
        m_checkUtf8 = !utf16 && (declared.startsWith("utf-8") || declared.startsWith("utf8"));
        // Bytes in UTF-16 are halves of characters: 0x20 may belong to a letter, and dropping a
        // single one would shift all that follows by half a unit.
        m_squeezeWhitespace = !utf16;
    }
    // Cuts long whitespace runs and checks the text run and UTF-8 in one pass,
    // moving kept bytes down over cut ones.
    char* const data = m_chunk.data();
    const int size = m_chunk.size();
    int kept = 0;
    // The counters for whitespace, text and pending UTF-8 are members, not locals, so a run or a
    // character split between two chunks is still measured as one. `kept` never runs ahead of `i`,
    // which is what makes working in place possible.
    for (int i = 0; i < size; ++i) {
        // Most bytes are ASCII other than '<' and whitespace: a run of them
        // only lengthens the text run, so it is taken at once.
        if (m_utf8Pending == 0 && kOrdinaryByte[static_cast<unsigned char>(data[i])]) {
            int end = i + 1;
            while (end < size && kOrdinaryByte[static_cast<unsigned char>(data[end])])
                ++end;
            // m_textRun never exceeds the maximum at this point, so the subtraction cannot go
            // negative. The fast path must not be taken while a UTF-8 sequence is pending: an
            // ASCII byte there is an error that only checkUtf8 notices.
            const int run = end - i;
            if (run > kMaxTextRun - m_textRun)
                throw ConversionError(QStringLiteral("document too large"));
            m_textRun += run;
            m_whitespaceRun = 0;
            if (kept != i)
                std::memmove(data + kept, data + i, size_t(run));
            kept += run;
            // One short of the end, because the loop's own increment follows.
            i = end - 1;
            continue;
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        // The first 65536 blanks of a run are kept and the rest dropped; dropped ones skip the
        // text count below as well. Any other byte starts the count anew.
        if (m_squeezeWhitespace && (byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r')) {
            if (++m_whitespaceRun > kMaxWhitespaceRun)
                continue;
        } else
            m_whitespaceRun = 0;
        // In UTF-16 other characters hold 0x3C bytes too: the check is looser there, never wrong.
        if (byte == '<')
            m_textRun = 0;
        else if (++m_textRun > kMaxTextRun)
            throw ConversionError(QStringLiteral("document too large"));
        data[kept++] = char(byte);
        if (m_checkUtf8 && (byte >= 0x80 || m_utf8Pending > 0))
            checkUtf8(byte);
    }
    m_chunk.truncate(kept);
    m_xml.addData(m_chunk);
}

// Takes one byte of a non-ASCII character; feed() calls it only for bytes from 0x80 up or while
// continuation bytes are due. The euro sign, E2 82 AC, sets two pending bytes and counts them down
// to zero. A plain ASCII byte passed with nothing pending would be refused as a bad lead byte.
void XmlPart::checkUtf8(unsigned char byte)
{
    if (m_utf8Pending > 0) {
        if (byte < m_utf8Low || byte > m_utf8High)
            throw ConversionError(QStringLiteral("invalid UTF-8"));
        --m_utf8Pending;
        // Only the first continuation byte has a narrower range. Restoring the full one here also
        // serves two-byte characters, whose lead byte sets no range itself.
        m_utf8Low = 0x80;
        m_utf8High = 0xBF;
        return;
    }
    // A lead byte: how many continuation bytes follow, and the narrower range
    // of the first one where overlong forms, surrogates or code points past
    // U+10FFFF would begin.
    if (byte >= 0xC2 && byte <= 0xDF)
        m_utf8Pending = 1;
    else if (byte >= 0xE0 && byte <= 0xEF) {
        m_utf8Pending = 2;
        // E0 80 would be an overlong form, so after E0 the range starts at A0; ED A0 would begin a
        // surrogate, so after ED it stops at 9F.
        m_utf8Low = byte == 0xE0 ? 0xA0 : 0x80;
        m_utf8High = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        m_utf8Pending = 3;
        m_utf8Low = byte == 0xF0 ? 0x90 : 0x80;
        m_utf8High = byte == 0xF4 ? 0x8F : 0xBF;
    } else
        throw ConversionError(QStringLiteral("invalid UTF-8"));
}

void XmlPart::drain()
{
    // libzip compares the CRC only when a read meets the end of the part.
    m_chunk.resize(int(kChunkSize));
    // The data is read and thrown away: only its integrity still matters. When feed() has already
    // met the end, nothing is read.
    while (!m_atEnd) {
        const zip_int64_t got = zip_fread(m_file.get(), m_chunk.data(), zip_uint64_t(m_chunk.size()));
        if (got < 0)
            throw ConversionError(QStringLiteral("damaged ZIP data"));
        m_atEnd = got == 0;
    }
}

// Moves to the next token and returns false once the document is complete. A premature end is no
// error while the part has bytes left: the reader is fed and resumes where it stopped. So anything
// after the root element is still parsed, and bad content there is reported as malformed. If the
// bytes run out with the root still open, the part is malformed too.
bool XmlPart::next()
{
    for (;;) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_atEnd) {
                feed();
                continue;
            }
            // The reader keeps waiting for more after the root element ends.
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && m_rootClosed) {
                drain();
                return false;
            }
            throw ConversionError(QStringLiteral("malformed XML (line %1)").arg(m_xml.lineNumber()));
        }
        if (token == QXmlStreamReader::StartElement) {
            if (++m_depth > kMaxDepth)
                throw ConversionError(QStringLiteral("XML nested too deeply"));
            // Const: a loop over the returned copy itself would detach it,
            // copying the reader's spare capacity at every element.
            const QXmlStreamNamespaceDeclarations declarations = m_xml.namespaceDeclarations();
            for (const QXmlStreamNamespaceDeclaration& declaration : declarations) {
                // Each declaration is noted with the depth of its element, and its URI goes on top
                // of the list for that prefix. If the root binds a prefix and a child binds it
                // again, the list holds both and the child's counts until the child ends.
                m_declarations.push_back({m_depth, declaration.prefix().toString()});
                m_namespaces[m_declarations.back().prefix].append(declaration.namespaceUri().toString());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Runs before the depth is lowered, so it removes just what the closing element
            // declared. By the time next() returns an end element, its own prefixes no longer
            // resolve; look them up at the start element.
            while (!m_declarations.empty() && m_declarations.back().depth >= m_depth) {
                const auto uris = m_namespaces.find(m_declarations.back().prefix);
                uris->removeLast();
                // An emptied list is removed at once: namespaceOf takes the last entry of any list
                // it finds without testing for an empty one.
                if (uris->isEmpty())
                    m_namespaces.erase(uris);
                m_declarations.pop_back();
            }
            m_rootClosed = --m_depth == 0;
        }
        if (token == QXmlStreamReader::DTD)
            throw ConversionError(QStringLiteral("DOCTYPE not allowed"));
        if (token == QXmlStreamReader::EndDocument) {
            drain();
            return false;
        }
        return true;
    }
}

QChar windows1252(quint8 byte)
{
    // 0x80..0x9F; the C1 controls where the code page has none.
    static constexpr char16_t kHigh[] = u"€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ";
    // Guards against a character lost or added in the literal, which would shift those after it;
    // the extra 1 is the terminating zero.
    static_assert(sizeof(kHigh) / sizeof(char16_t) == 32 + 1, "Windows-1252 table 0x80..0x9F");
    // Byte 0x99 picks entry 25, the trade mark sign. Outside 0x80..0x9F the code page agrees with
    // Latin-1, so the byte value is the code point.
    return byte >= 0x80 && byte < 0xA0 ? QChar(kHigh[byte - 0x80]) : QChar(byte);
}

// To be called before `more` characters are appended. Subtracting from the maximum avoids an
// overflowing sum; filling the text to exactly the maximum is allowed.
void ensureRoom(const QString& text, int more)
{
    if (more > kMaxTextLength - text.size())
        throw ConversionError(QStringLiteral("document too large"));
}

// The innermost open binding of `prefix`, or an empty string when none is in scope.
QString XmlPart::namespaceOf(QStringView prefix) const
{
    const auto uris = m_namespaces.constFind(prefix.toString());
    return uris == m_namespaces.constEnd() ? QString() : uris->last();
}

// Turns a relationship target into a part name without a leading slash. From folder "word",
// "media/a.png" gives "word/media/a.png" and "../b.xml" gives "b.xml", while "/c.xml" ignores the
// folder. Percent escapes are decoded first, so an escaped slash or dot takes part in the cleaning
// like a plain one.
QString resolvePartName(const QString& baseFolder, const QString& target)
{
    QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
    const bool fromRoot = decoded.startsWith(QLatin1Char('/'));
    if (!fromRoot && !baseFolder.isEmpty())
        decoded = baseFolder + QLatin1Char('/') + decoded;
    QString name = QDir::cleanPath(QLatin1Char('/') + decoded);
    // Cleaning "/.." keeps it; a target that climbs out of the package names nothing.
    if (name.startsWith(QLatin1String("/..")))
        return QString();
    return name.mid(1);
}

bool isWordNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/wordprocessingml/2006/main")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/wordprocessingml/main");
}

bool isMarkupCompatibility(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/markup-compatibility/2006");
}

// An empty value counts as on, because a switch element without a value turns its property on. An
// absent attribute looks the same, so the caller must know that the element itself is there. The
// comparison heeds case.
bool isOn(QStringView value)
{
    return value.isEmpty() || value == QLatin1String("1") || value == QLatin1String("true")
           || value == QLatin1String("on");
}

// Matches by namespace URI and not by prefix, since a document may bind any prefix it likes. The
// result is a view of text held by `attributes`, which must outlive it; it is null when nothing
// matches.
QStringView attributeIn(const QXmlStreamAttributes& attributes, QLatin1String name, bool (*inNamespace)(QStringView))
{
    for (const QXmlStreamAttribute& attribute : attributes) {
        if (attribute.name() == name && inNamespace(attribute.namespaceUri()))
            return attribute.value();
    }
    return QStringView();
}

QStringView wordAttribute(const QXmlStreamAttributes& attributes, QLatin1String name)
{
    return attributeIn(attributes, name, isWordNamespace);
}

namespace {

// Vocabularies whose content this reader takes in: Word's own, drawings,
// shapes, groups, canvases, ink, math, VML and the later Word extensions.
bool understood(const QString& uri)
{
    // Being listed here makes a Choice that requires the vocabulary win over its Fallback. A URI
    // whose content is not read would thus lose the text the Fallback offers. The comparison is
    // exact, and the empty URI of an unbound prefix never matches.
    static const QLatin1String kUnderstood[] = {
        QLatin1String("http://schemas.openxmlformats.org/wordprocessingml/2006/main"),
        QLatin1String("http://purl.oclc.org/ooxml/wordprocessingml/main"),
        QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
        QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/main"),
        QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"),
        QLatin1String("http://schemas.openxmlformats.org/drawingml/2006/picture"),
        QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/math"),
        QLatin1String("http://purl.oclc.org/ooxml/officeDocument/math"),
        QLatin1String("urn:schemas-microsoft-com:vml"),
        QLatin1String("urn:schemas-microsoft-com:office:office"),
        QLatin1String("urn:schemas-microsoft-com:office:word"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordprocessingShape"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordprocessingInk"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"),
        QLatin1String("http://schemas.microsoft.com/office/word/2010/wordml"),
        QLatin1String("http://schemas.microsoft.com/office/word/2012/wordml"),
        QLatin1String("http://schemas.microsoft.com/office/word/2015/wordml/symex"),
        QLatin1String("http://schemas.microsoft.com/office/word/2016/wordml/cid"),
        QLatin1String("http://schemas.microsoft.com/office/word/2018/wordml"),
        QLatin1String("http://schemas.microsoft.com/office/word/2018/wordml/cex"),
        QLatin1String("http://schemas.microsoft.com/office/drawing/2010/main"),
    };
    for (const QLatin1String& known : kUnderstood) {
        if (uri == known)
            return true;
    }
    return false;
}

} // namespace

// Expects the part to stand on a start element, with that element's own declarations already in
// scope. m_taken has one entry for each open AlternateContent, telling whether a branch was
// chosen; nested ones use the innermost.
AlternateContent::Role AlternateContent::start(const XmlPart& part)
{
    const QXmlStreamReader& xml = part.xml();
    if (!isMarkupCompatibility(xml.namespaceUri()))
        return Role::Content;
    const QStringView name = xml.name();
    if (name == QLatin1String("AlternateContent")) {
        m_taken.push_back(false);
        return Role::Wrapper;
    }
    const bool choice = name == QLatin1String("Choice");
    if (!choice && name != QLatin1String("Fallback"))
        return Role::Content;
    // A branch outside a wrapper, or after the chosen one, is passed over.
    if (m_taken.empty() || m_taken.back())
        return Role::Skipped;
    if (choice) {
        const QStringList prefixes =
            xml.attributes().value(QLatin1String("Requires")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // All the listed prefixes must be understood: "wps wp14" fails if either is not. An empty
        // or missing list fails as well. A skipped Choice leaves the entry false, so a later
        // Choice or the Fallback can still be taken.
        bool met = !prefixes.isEmpty();
        for (const QString& prefix : prefixes)
            met = met && understood(part.namespaceOf(prefix));
        if (!met)
            return Role::Skipped;
    }
    m_taken.back() = true;
    return Role::Wrapper;
}

// Counterpart of start(), returning true for the tags that merely wrap content. The entry is
// dropped at the wrapper's own end tag, so end() must see that tag whenever start() saw the
// opening one.
bool AlternateContent::end(const QXmlStreamReader& xml)
{
    if (!isMarkupCompatibility(xml.namespaceUri()))
        return false;
    const QStringView name = xml.name();
    if (name == QLatin1String("AlternateContent")) {
        if (!m_taken.empty())
            m_taken.pop_back();
        return true;
    }
    return name == QLatin1String("Choice") || name == QLatin1String("Fallback");
}

Relationships readRelationships(const DocxPackage& package, const QString& partName)
{
    Relationships targets;
    const int slash = partName.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : partName.left(slash);
    // "word/document.xml" gives "word/_rels/document.xml.rels"; an empty part name gives
    // "_rels/.rels", the relationships of the package itself.
    const QString relsName = (slash < 0 ? QString() : folder + QLatin1Char('/')) + QLatin1String("_rels/")
                             + partName.mid(slash + 1) + QLatin1String(".rels");
    // A part without relationships is normal and gives an empty result, whereas a damaged
    // relationships part throws.
    const zip_int64_t index = package.locate(relsName);
    if (index < 0)
        return targets;
    static const QLatin1String kTypePrefixes[] = {
        QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships/"),
        QLatin1String("http://purl.oclc.org/ooxml/officeDocument/relationships/"),
        // Word's own parts, such as the threads of comments ("commentsExtended").
        QLatin1String("http://schemas.microsoft.com/office/2011/relationships/")};
    XmlPart part(package, zip_uint64_t(index));
    while (part.next()) {
        QXmlStreamReader& xml = part.xml();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship")
            || xml.namespaceUri() != QLatin1String("http://schemas.openxmlformats.org/package/2006/relationships"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // External targets are kept apart and not resolved, as they do not name parts. They are
        // cut at 8192 characters and not listed by type.
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External")) {
            targets.externalById.insert(attributes.value(QLatin1String("Id")).toString(),
                                        attributes.value(QLatin1String("Target")).left(8192).toString());
            continue;
        }
        const QString target = resolvePartName(folder, attributes.value(QLatin1String("Target")).toString());
        targets.byId.insert(attributes.value(QLatin1String("Id")).toString(), target);
        const QStringView type = attributes.value(QLatin1String("Type"));
        // The type is reduced to what follows a known prefix, so that the transitional and strict
        // forms of ".../relationships/styles" both become "styles". The first relationship of a
        // kind is the one kept.
        for (const QLatin1String& prefix : kTypePrefixes) {
            const QString kind = type.startsWith(prefix) ? type.mid(prefix.size()).toString() : QString();
            if (!kind.isEmpty() && !targets.byType.contains(kind))
                targets.byType.insert(kind, target);
        }
    }
    return targets;
}

bool isRelationshipNamespace(QStringView uri)
{
    return uri == QLatin1String("http://schemas.openxmlformats.org/officeDocument/2006/relationships")
           || uri == QLatin1String("http://purl.oclc.org/ooxml/officeDocument/relationships");
}

// The value of a relationship reference such as r:id (empty when absent).
QStringView relationshipAttribute(const QXmlStreamAttributes& attributes, QLatin1String name)
{
    return attributeIn(attributes, name, isRelationshipNamespace);
}

// Calls `take` for every element without child elements, with the text gathered since its start
// tag. In <a>x<b>y</b>z</a> only b is reported, with "y": its start tag clears the "x", and its
// end tag makes the reader ignore the "z". The views passed to `take` are valid only during the
// call.
void readMetadataPart(const DocxPackage& package, const QString& partName,
                      const std::function<void(QStringView uri, QStringView name, const QString& value)>& take)
{
    const zip_int64_t index = package.locate(partName);
    if (index < 0)
        return;
    // Metadata is optional, so a damaged part does not stop the conversion; the values handed over
    // before the error stay in place.
    try {
        XmlPart part(package, zip_uint64_t(index));
        QString value;
        bool leaf = false; // the open element has had no child element yet
        while (part.next()) {
            const QXmlStreamReader& xml = part.xml();
            if (xml.isStartElement()) {
                value.clear();
                leaf = true;
            } else if (xml.isCharacters() && leaf && value.size() < 64 * 1024) {
                value += xml.text();
            } else if (xml.isEndElement()) {
                if (leaf)
                    take(xml.namespaceUri(), xml.name(), value);
                leaf = false;
            }
        }
    } catch (const ConversionError&) {
    }
}

Document::Metadata officeCoreProperties(const DocxPackage& package)
{
    Document::Metadata metadata;
    // Names are compared within their namespace, since the same local name may mean something else
    // in another. If an element occurs twice, the later text value replaces the earlier. Capturing
    // `metadata` by reference is sound because all calls are made before readMetadataPart returns;
    // without the part, it keeps its initial values.
    readMetadataPart(
        package, QStringLiteral("docProps/core.xml"),
        [&metadata](QStringView uri, QStringView name, const QString& value) {
            if (uri == QLatin1String("http://purl.org/dc/elements/1.1/")) {
                if (name == QLatin1String("title"))
                    metadata.title = value.trimmed();
                else if (name == QLatin1String("creator"))
                    metadata.author = value.trimmed();
                else if (name == QLatin1String("subject"))
                    metadata.subject = value.trimmed();
                else if (name == QLatin1String("language"))
                    metadata.language = value.trimmed();
            } else if (uri
                       == QLatin1String("http://schemas.openxmlformats.org/package/2006/metadata/core-properties")) {
                if (name == QLatin1String("keywords"))
                    metadata.keywords = value.trimmed();
            } else if (uri == QLatin1String("http://purl.org/dc/terms/")) {
                if (name == QLatin1String("created"))
                    DocumentMetadata::setDate(metadata, &Document::Metadata::created, QStringLiteral("created"), value,
                                              DocumentMetadata::isoDateFromW3c);
                else if (name == QLatin1String("modified"))
                    DocumentMetadata::setDate(metadata, &Document::Metadata::modified, QStringLiteral("modified"),
                                              value, DocumentMetadata::isoDateFromW3c);
            }
        });
    return metadata;
}
