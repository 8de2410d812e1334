#include "helper_DOCtoText.h"

#include "helper_CompoundFile.h"
#include "helper_ConversionError.h"
#include "helper_DOCXtoText.h"
#include "helper_DOCXtoText_numbering.h"
#include "helper_DOCXtoText_package.h"
#include "helper_DocumentMetadata.h"
#include "helper_OfficeCrypto.h"

#include <QHash>
#include <QtEndian>
#include <QSet>
#include <QStringList>

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Fields nest a few deep in real documents; deeper ones count as code.
constexpr int kMaxFieldDepth = 64;
// Enough of a field's code to know its kind ("PAGE", "NUMPAGES").
constexpr int kMaxFieldName = 16;
// A hyperlink field's code holds its target: addresses are seldom longer.
constexpr int kMaxLinkCode = 4096;
constexpr int kFkpSize = 512;
// The style index that names no style.
constexpr quint16 kNoStyle = 0x0FFF;

// Versions of the file format (the FIB's nFib).
constexpr quint16 kWord6 = 101;
constexpr quint16 kWord95 = 105;
constexpr quint16 kWord97 = 0xC0;

// Character flags, one byte per character of the document.
constexpr quint8 kDeleted = 1;
constexpr quint8 kHidden = 2;
constexpr quint8 kRowEnd = 4;
// Marked only for the structure: a paragraph in a table, and emphasis.
constexpr quint8 kInTable = 8;
constexpr quint8 kBold = 16;
constexpr quint8 kItalic = 32;
constexpr quint8 kStrike = 64;

// Indexes of (offset, length) pairs in the FIB.
enum FibPair {
    kStshf = 1,
    kPlcffndRef = 2,
    kPlcffndTxt = 3,
    kPlcfHdd = 11,
    kPlcfBteChpx = 12,
    kPlcfBtePapx = 13,
    kSttbfFfn = 15,
    kClx = 33,
    kPlcSpaMom = 40,
    kPlcSpaHdr = 41,
    kPlcfendRef = 46,
    kPlcfendTxt = 47,
    kPlcftxbxTxt = 56,
    kPlcfHdrtxbxTxt = 58,
    kPlfLst = 73,
    kPlfLfo = 74,
};

// Text stories, in the order they follow each other in the document's text.
enum Story { kMain, kFootnotes, kHeaders, kMacros, kComments, kEndnotes, kTextBoxes, kHeaderTextBoxes, kStories };

[[noreturn]] void damaged()
{
    throw ConversionError(QStringLiteral("damaged Word file"));
}

struct ConverterClose
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The Windows code page of a language (Word 6 and 95 write 8-bit text in the
// code page of the system that wrote it, and name only the language);
// nullptr for Windows-1252 and the double-byte pages, which are not read.
const char* codePageOf(quint16 language)
{
    switch (language & 0x3FF) {
    case 0x19:
    case 0x22:
    case 0x02:
    case 0x23:
    case 0x2F: // Russian, Ukrainian, Bulgarian, Belarusian, Macedonian
        return "windows-1251";
    case 0x1A: // Croatian in Latin letters, Serbian in Cyrillic
        return language == 0x0C1A ? "windows-1251" : "windows-1250";
    case 0x05:
    case 0x0E:
    case 0x15:
    case 0x18:
    case 0x1B:
    case 0x24:
    case 0x1C:
        return "windows-1250"; // Czech, Hungarian, Polish, Romanian, Slovak, Slovenian, Albanian
    case 0x08:
        return "windows-1253";
    case 0x1F:
        return "windows-1254";
    case 0x0D:
        return "windows-1255";
    case 0x01:
    case 0x29:
    case 0x20: // Arabic, Farsi, Urdu
        return "windows-1256";
    case 0x25:
    case 0x26:
    case 0x27: // Estonian, Latvian, Lithuanian
        return "windows-1257";
    case 0x2A:
        return "windows-1258";
    case 0x1E:
        return "windows-874";
    default:
        return nullptr;
    }
}

// The Windows code page of a font's character set; nullptr for ANSI, symbols
// and the double-byte sets.
const char* codePageOfCharset(quint8 charset)
{
    switch (charset) {
    case 204:
        return "windows-1251";
    case 238:
        return "windows-1250";
    case 161:
        return "windows-1253";
    case 162:
        return "windows-1254";
    case 177:
        return "windows-1255";
    case 178:
        return "windows-1256";
    case 186:
        return "windows-1257";
    case 163:
        return "windows-1258";
    case 222:
        return "windows-874";
    default:
        return nullptr;
    }
}

// The characters of the 256 bytes of 8-bit text. Word 97 and later write
// Windows-1252 there whatever the language.
std::array<QChar, 256> byteCharacters(const char* codePage)
{
    std::array<QChar, 256> table;
    for (int byte = 0; byte < 256; ++byte)
        table[size_t(byte)] = windows1252(quint8(byte));
    if (!codePage)
        return table;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(codePage, &status));
    if (U_FAILURE(status))
        return table;
    for (int byte = 0x80; byte < 256; ++byte) {
        const char in = char(byte);
        UChar out[4];
        status = U_ZERO_ERROR;
        if (ucnv_toUChars(converter.get(), out, 4, &in, 1, &status) == 1 && U_SUCCESS(status) && out[0] != 0xFFFD
            && out[0] != 0x1A)
            table[size_t(byte)] = QChar(out[0]);
    }
    return table;
}

// A bounded view of bytes.
struct Bytes
{
    const char* data = nullptr;
    quint32 size = 0;
};

// The part [offset, offset + length) of `stream`; damaged when it lies outside.
Bytes slice(const QByteArray& stream, quint32 offset, quint32 length)
{
    if (quint64(offset) + length > quint64(stream.size()))
        damaged();
    return {stream.constData() + offset, length};
}

// Calls `handle(sprm, operand)` for each property modifier of a grpprl;
// stops at the first that runs past its end.
template <typename Handle>
void forEachSprm(Bytes grpprl, Handle handle)
{
    quint32 at = 0;
    while (at + 2 <= grpprl.size) {
        const quint16 sprm = qFromLittleEndian<quint16>(grpprl.data + at);
        at += 2;
        quint32 size = 0;
        switch (sprm >> 13) {
        case 0:
        case 1:
            size = 1;
            break;
        case 2:
        case 4:
        case 5:
            size = 2;
            break;
        case 3:
            size = 4;
            break;
        case 7:
            size = 3;
            break;
        default: // variable: the operand says its length
            if (at >= grpprl.size)
                return;
            if (sprm == 0xD608 || sprm == 0xD606) { // table definitions: a 16-bit length, one more than follows
                if (at + 2 > grpprl.size)
                    return;
                size = 2 + std::max(1, int(qFromLittleEndian<quint16>(grpprl.data + at))) - 1;
            } else if (sprm == 0xC615 && quint8(grpprl.data[at]) == 255) { // tab changes of the long form
                if (at + 2 > grpprl.size)
                    return;
                const quint32 deleted = quint8(grpprl.data[at + 1]);
                const quint32 addedAt = at + 2 + 4 * deleted;
                if (addedAt >= grpprl.size)
                    return;
                size = 3 + 4 * deleted + 3 * quint8(grpprl.data[addedAt]);
            } else
                size = 1 + quint8(grpprl.data[at]);
        }
        if (at + size > grpprl.size)
            return;
        handle(sprm, Bytes{grpprl.data + at, size});
        at += size;
    }
}

// Character or paragraph properties by file offset: a bin table in the table
// stream points to 512-byte pages (FKPs) in the document stream, each a run
// table of offsets and their property modifiers.
class PropertyRuns
{
public:
    PropertyRuns(const QByteArray& document, Bytes plc, bool paragraphs)
        : m_document(document)
        , m_paragraphs(paragraphs)
    {
        if (plc.size < 4 || (plc.size - 4) % 8 != 0)
            return;
        const quint32 count = (plc.size - 4) / 8;
        for (quint32 i = 0; i <= count; ++i)
            m_offsets.push_back(qFromLittleEndian<quint32>(plc.data + 4 * i));
        for (quint32 i = 0; i < count; ++i)
            m_pages.push_back(qFromLittleEndian<quint32>(plc.data + 4 * (count + 1) + 4 * i) & 0x3FFFFF);
    }

    struct Run
    {
        Bytes grpprl;
        quint32 end;              // the file offset where the next run begins, above the one asked for
        quint16 style = kNoStyle; // a paragraph's style
    };

    // The run at file offset `fc`; no modifiers where no run is known.
    Run at(quint32 fc) const
    {
        const auto next = std::upper_bound(m_offsets.begin(), m_offsets.end(), fc);
        if (next == m_offsets.begin() || next == m_offsets.end())
            return {{}, next == m_offsets.end() ? std::numeric_limits<quint32>::max() : *next};
        const size_t index = size_t(next - m_offsets.begin()) - 1;
        const quint32 pageEnd = *next;
        const qint64 pageAt = qint64(m_pages[index]) * kFkpSize;
        if (pageAt + kFkpSize > m_document.size())
            return {{}, pageEnd};
        const char* page = m_document.constData() + pageAt;
        const quint32 runs = quint8(page[kFkpSize - 1]);
        const quint32 entrySize = m_paragraphs ? 13 : 1;
        if (runs == 0 || (runs + 1) * 4 + runs * entrySize > kFkpSize - 1)
            return {{}, pageEnd};
        // The first run whose end lies above fc.
        quint32 run = 0;
        while (run < runs && qFromLittleEndian<quint32>(page + 4 * (run + 1)) <= fc)
            ++run;
        if (run == runs || qFromLittleEndian<quint32>(page + 4 * run) > fc)
            return {{}, run == runs ? pageEnd : std::min(pageEnd, qFromLittleEndian<quint32>(page + 4 * run))};
        const quint32 end = std::min(pageEnd, qFromLittleEndian<quint32>(page + 4 * (run + 1)));
        const quint32 offset = quint32(quint8(page[(runs + 1) * 4 + run * entrySize])) * 2;
        if (offset == 0 || offset >= kFkpSize - 1)
            return {{}, end};
        quint32 size = quint8(page[offset]);
        quint32 from = offset + 1;
        quint16 style = kNoStyle;
        if (m_paragraphs) {
            // 2*cb-1 bytes, or cb' in the next byte and 2*cb' bytes; then
            // the style (2 bytes) before the modifiers.
            if (size == 0) {
                size = 2 * quint32(quint8(page[offset + 1]));
                from = offset + 2;
            } else
                size = 2 * size - 1;
            if (size >= 2 && from + 2 <= kFkpSize - 1)
                style = qFromLittleEndian<quint16>(page + from);
            from += 2;
            size = size >= 2 ? size - 2 : 0;
        }
        if (from + size > kFkpSize - 1)
            return {{}, end};
        return {{page + from, size}, end, style};
    }

    bool empty() const { return m_pages.empty(); }

private:
    const QByteArray& m_document;
    const bool m_paragraphs;
    std::vector<quint32> m_offsets;
    std::vector<quint32> m_pages;
};

// With `structure`, emphasis too.
quint8 characterFlags(Bytes grpprl, bool structure)
{
    quint8 flags = 0;
    forEachSprm(grpprl, [&](quint16 sprm, Bytes operand) {
        const quint8 value = quint8(operand.data[0]);
        // 1 switches on; 0x81 is "the opposite of the style's", which is off.
        const bool on = value == 1 || value == 0x81;
        if (sprm == 0x0800 && value != 0 && value != 0x80)
            flags |= kDeleted;
        else if (sprm == 0x083C && on)
            flags |= kHidden;
        else if (structure && sprm == 0x0835 && on)
            flags |= kBold;
        else if (structure && sprm == 0x0836 && on)
            flags |= kItalic;
        else if (structure && (sprm == 0x0837 || sprm == 0x2A53) && on)
            flags |= kStrike;
    });
    return flags;
}

// With `structure`, a paragraph's place in a table too.
quint8 paragraphFlags(Bytes grpprl, bool structure)
{
    quint8 flags = 0;
    forEachSprm(grpprl, [&](quint16 sprm, Bytes operand) {
        // The end of a table row, and of a row of a table inside a cell.
        if ((sprm == 0x2417 || sprm == 0x244C) && operand.data[0] != 0)
            flags |= kRowEnd;
        else if (structure && sprm == 0x2416 && operand.data[0] != 0)
            flags |= kInTable;
    });
    return flags;
}

// A paragraph's outline level (sprmPOutLvl) as a heading level; 0 for body
// text or none given, -1 where the properties say nothing.
int outlineHeading(Bytes grpprl)
{
    int heading = -1;
    forEachSprm(grpprl, [&](quint16 sprm, Bytes operand) {
        if (sprm == 0x2640)
            heading = quint8(operand.data[0]) < 9 ? quint8(operand.data[0]) + 1 : 0;
    });
    return heading;
}

// What a paragraph's or a style's properties say of its list: the list
// override it uses (from 1; 0 for none) and its level; -1 where they say
// nothing.
struct ListProperties
{
    int list = -1;
    int level = -1;
};

ListProperties listProperties(Bytes grpprl)
{
    ListProperties properties;
    forEachSprm(grpprl, [&](quint16 sprm, Bytes operand) {
        if (sprm == 0x460B && operand.size >= 2) // negative: in no list, whatever the style says
            properties.list = std::max(0, int(qint16(qFromLittleEndian<quint16>(operand.data))));
        else if (sprm == 0x260A)
            properties.level = quint8(operand.data[0]);
    });
    return properties;
}

// A paragraph style's list, the style it is based on, and its heading level
// (0: body text; -1: as its base's).
struct StyleList
{
    quint16 base = kNoStyle;
    ListProperties properties;
    int heading = -1;
};

// Paragraphs [from, to) (document positions) of one heading level.
struct HeadingParagraphs
{
    quint32 from;
    quint32 to;
    int level;
};

// A text box and the position of the shape that shows it, in the story
// that holds the shape.
struct AnchoredBox
{
    quint32 cp;
    quint32 box;
};

// The text boxes of the body, or of the running heads.
struct TextBoxes
{
    Story story;                        // that holds their text
    std::vector<quint32> starts;        // of each box in that story, then the end
    std::vector<AnchoredBox> anchored;  // by anchor
    std::vector<quint32> unanchored;
};

// The paragraphs [from, to) (document positions) of one list and level.
struct ListParagraphs
{
    quint32 from;
    quint32 to;
    ListProperties properties;
    quint16 style;
};

struct Piece
{
    quint32 cpStart;
    quint32 cpEnd;
    quint32 fc;
    bool compressed;
};

class WordDocument
{
public:
    // An encrypted Word 2007 package in the container is decrypted with the
    // first of `passwords` that fits and left in encryptedPackage() for the
    // DOCX reader.
    // With `structure`, what blocks need is read beside the text.
    WordDocument(const QString& path, const ProgressCallback& progress, const QList<QByteArray>& passwords,
                 bool structure)
        : m_progress(progress)
        , m_structure(structure)
    {
        report();
        QByteArray bytes = CompoundFile::readFile(path);
        if (!CompoundFile::hasSignature(bytes)) {
            // Word 1 and 2 wrote their FIB at the file's start, with no container.
            if (!bytes.startsWith("\x9B\xA5") && !bytes.startsWith("\xDB\xA5"))
                throw ConversionError(QStringLiteral("not a Word document"));
            m_document = std::move(bytes);
            readWord2Fib();
            readText();
            return;
        }
        const CompoundFile file(std::move(bytes), QStringLiteral("damaged Word file"));
        if (OfficeCrypto::isEncryptedPackage(file)) {
            m_decryptedPackage = OfficeCrypto::decryptPackage(file, passwords);
            return;
        }
        if (!file.hasStream(QStringLiteral("WordDocument")))
            throw ConversionError(QStringLiteral("not a Word document"));
        m_document = file.stream(QStringLiteral("WordDocument"));
        readSummary(file);
        readFib();
        if (!m_word6)
            m_table = file.stream(m_fibFlags & 0x0200 ? QStringLiteral("1Table") : QStringLiteral("0Table"));
        if (m_table.isEmpty())
            damaged();
        readText();
    }

    QByteArray takeDecryptedPackage() { return std::move(m_decryptedPackage); }

    const Document::Metadata& metadata() const { return m_metadata; }

    // The text in its parts: the running heads apart from the body's lines
    // (the main text, text boxes, notes), and where its pages begin; with
    // `structure` (the reader made with it) the body's structure too, the
    // running heads left out of it.
    struct Text
    {
        QStringList headers;
        QStringList body;
        std::vector<int> pageStarts; // lines of `body` that begin a page
        QStringList footers;
        std::vector<Document::Block> blocks;
    };

    Text text(bool structure = false)
    {
        Text text;
        std::vector<Document::Block>* const blocks = structure ? &text.blocks : nullptr;
        report();
        readHeaders(text.headers, text.footers);
        report();
        const qint64 mainEnd = std::min<qint64>(m_storyStart[kMain + 1], m_text.size());
        m_boxes = readTextBoxes(kPlcSpaMom, kPlcftxbxTxt, kTextBoxes);
        text.body = storyLines(0, mainEnd, StoryKind::Main, blocks);
        text.pageStarts = std::move(m_pageStarts);
        const QStringList lastBoxes = anchoredBoxLines(std::numeric_limits<qint64>::max());
        text.body += lastBoxes;
        report();
        std::vector<Document::Block> notes;
        text.body += noteLines(blocks ? &notes : nullptr);
        report();
        QStringList unanchored;
        for (const quint32 box : m_boxes.unanchored)
            unanchored += textBoxLines(m_boxes, box);
        text.body += unanchored;
        if (blocks) {
            addParagraphs(*blocks, lastBoxes.join(QLatin1Char('\n')));
            std::move(notes.begin(), notes.end(), std::back_inserter(*blocks));
            addParagraphs(*blocks, unanchored.join(QLatin1Char('\n')));
        }
        return text;
    }

private:
    enum class StoryKind { Main, Note, Header, Other };

    struct NoteReference
    {
        bool endnote;
        int index;
        QString mark;
    };

    // What the file says about itself: the text does not depend on it, so a
    // damaged summary gives no metadata rather than a failed file.
    void readSummary(const CompoundFile& file)
    {
        try {
            DocumentMetadata::readSummaryInformation(file.stream(QChar(5) + QStringLiteral("SummaryInformation")),
                                                     m_metadata);
        } catch (const ConversionError&) {
        }
    }

    void report()
    {
        if (m_progress)
            m_progress({++m_partsBegun, 0, ExtractionProgress::Stage::Reading});
    }

    // The table stream's bytes for a FIB pair; empty when absent. Of Word 6
    // and 95's structures only the piece table and the footnotes are read as
    // the later ones: their properties, running heads and text boxes differ.
    Bytes tablePart(int index) const
    {
        if (m_word6 && index != kClx && index != kPlcffndRef && index != kPlcffndTxt)
            return {};
        return tablePartOf(index);
    }

    Bytes tablePartOf(int index) const
    {
        if (index >= m_pairCount)
            return {};
        const char* at = m_document.constData() + m_pairsAt + 8 * index;
        const quint32 length = qFromLittleEndian<quint32>(at + 4);
        if (length == 0)
            return {};
        // Without its piece table there is no text; a damaged table of notes
        // or properties only costs what it describes, as in other readers.
        if (index != kClx && quint64(qFromLittleEndian<quint32>(at)) + length > quint64(m_table.size()))
            return {};
        return slice(m_table, qFromLittleEndian<quint32>(at), length);
    }

    void readFib()
    {
        if (m_document.size() < 34)
            damaged();
        const char* fib = m_document.constData();
        const quint16 ident = qFromLittleEndian<quint16>(fib);
        const quint16 version = qFromLittleEndian<quint16>(fib + 2);
        m_fibFlags = qFromLittleEndian<quint16>(fib + 0x0A);
        if (version >= kWord6 && version <= kWord95) {
            readWord6Fib();
            return;
        }
        // Either mark of Word 97 and later will do: writers other than Word
        // leave the other wrong, and the structures below are checked anyway.
        if (version < kWord97 && ident != 0xA5EC)
            throw ConversionError(version < kWord6 ? QStringLiteral("Word 2 or older is not supported")
                                                   : QStringLiteral("not a Word document"));
        // Encrypted (with or without obfuscation: XOR is a password too).
        if (m_fibFlags & 0x0100 || m_fibFlags & 0x8000)
            throw ConversionError(QStringLiteral("password protected"));
        // 14 shorts and 22 longs in every version; a count written wrong is
        // taken as that.
        constexpr quint32 kShorts = 14;
        constexpr quint32 kLongs = 22;
        quint32 at = 32;
        const bool countsWrong = qFromLittleEndian<quint16>(fib + at) != kShorts;
        at += 2 + 2 * kShorts;
        if (at + 2 > quint32(m_document.size()))
            damaged();
        quint32 longs = qFromLittleEndian<quint16>(fib + at);
        if (longs < kLongs || countsWrong)
            longs = kLongs;
        at += 2;
        if (at + 4 * longs + 2 > quint32(m_document.size()))
            damaged();
        const char* counts = fib + at;
        at += 4 * longs;
        qint64 cp = 0;
        m_storyStart[kMain] = 0;
        for (int story = kMain; story < kStories; ++story) {
            const qint32 length = qint32(qFromLittleEndian<quint32>(counts + 4 * (3 + story)));
            if (length < 0)
                damaged();
            cp += length;
            m_storyStart[story + 1] = cp;
        }
        m_pairCount = qFromLittleEndian<quint16>(fib + at);
        at += 2;
        if (at + 8 * quint32(m_pairCount) > quint32(m_document.size()))
            damaged();
        m_pairsAt = at;
    }

    // Word 6 and 95: counts at fixed places, 8-bit text in the language's
    // code page, all in the one stream.
    void readWord6Fib()
    {
        constexpr quint32 kPairs = 0x58;
        constexpr int kWord6Pairs = 74;
        if (quint32(m_document.size()) < kPairs + 8 * (kClx + 1))
            damaged();
        readWord6Counts();
        m_pairsAt = kPairs;
        m_pairCount = std::min<int>(kWord6Pairs, int((quint32(m_document.size()) - kPairs) / 8));
        m_table = m_document; // one stream held both
        const char* codePage = codePageOf(qFromLittleEndian<quint16>(m_document.constData() + 6));
        m_bytes = byteCharacters(codePage ? codePage : fontCodePage());
    }

    // Word 2: the FIB of Word 6 at the file's start. Only a file saved whole
    // is read (its body); Word 1 and the pieces of fast saves are not.
    void readWord2Fib()
    {
        constexpr quint16 kComplex = 0x0004;
        constexpr quint16 kWord2 = 45;
        m_fibFlags = m_document.size() >= 0x58 ? qFromLittleEndian<quint16>(m_document.constData() + 0x0A) : 0;
        if (m_document.size() < 0x58 || !m_document.startsWith("\xDB\xA5")
            || qFromLittleEndian<quint16>(m_document.constData() + 2) > kWord2 || (m_fibFlags & kComplex))
            throw ConversionError(QStringLiteral("Word 2 or older is not supported"));
        readWord6Counts();
        m_bytes = byteCharacters(codePageOf(qFromLittleEndian<quint16>(m_document.constData() + 6)));
    }

    // The story lengths and the text's start, where Word 2, 6 and 95 keep them.
    void readWord6Counts()
    {
        m_word6 = true;
        if (m_fibFlags & 0x0100)
            throw ConversionError(QStringLiteral("password protected"));
        constexpr quint32 kCounts = 0x34;
        const char* fib = m_document.constData();
        qint64 cp = 0;
        for (int story = kMain; story < kStories; ++story) {
            const qint32 length = qint32(qFromLittleEndian<quint32>(fib + kCounts + 4 * story));
            if (length < 0)
                damaged();
            cp += length;
            m_storyStart[story + 1] = cp;
        }
        m_textStart = qFromLittleEndian<quint32>(fib + 0x18);
    }

    // A document marked as English is often written in another script by its
    // fonts: the code page most of its fonts name, if any.
    const char* fontCodePage() const
    {
        const Bytes fonts = tablePartOf(kSttbfFfn);
        QHash<const char*, int> votes;
        // A 16-bit total length, then fonts of (first byte + 1) bytes, the character set at their fifth.
        for (quint32 at = 2; fonts.data && at + 5 <= fonts.size; at += quint32(quint8(fonts.data[at])) + 1)
            if (const char* codePage = codePageOfCharset(quint8(fonts.data[at + 4])))
                ++votes[codePage];
        const char* best = nullptr;
        for (auto vote = votes.cbegin(); vote != votes.cend(); ++vote)
            if (!best || vote.value() > votes.value(best))
                best = vote.key();
        return best;
    }

    // The pieces of the text, from the piece table in the CLX; a Word 6 file
    // saved whole has none, its text being one run from its start offset.
    std::vector<Piece> readPieces() const
    {
        constexpr quint16 kComplex = 0x0004;
        // Word 6 and 95 write 8-bit text at plain offsets, unless the file
        // says it uses extended characters (the Far East editions): then the
        // text and its pieces are as Word 97 writes them.
        constexpr quint16 kExtendedCharacters = 0x1000;
        const bool plainBytes = m_word6 && !(m_fibFlags & kExtendedCharacters);
        if (m_word6 && !(m_fibFlags & kComplex)) {
            const quint64 length = quint64(std::max<qint64>(m_storyStart[kStories], 0));
            if (m_textStart + length * (plainBytes ? 1 : 2) > quint64(m_document.size()))
                damaged();
            return {{0, quint32(length), m_textStart, plainBytes}};
        }
        const Bytes clx = tablePart(kClx);
        if (!clx.data)
            damaged();
        quint32 at = 0;
        while (at < clx.size && clx.data[at] == 0x01) { // formatting of pieces, not needed for text
            if (at + 3 > clx.size)
                damaged();
            at += 3 + qFromLittleEndian<quint16>(clx.data + at + 1);
        }
        if (at + 5 > clx.size || clx.data[at] != 0x02)
            damaged();
        const quint32 length = qFromLittleEndian<quint32>(clx.data + at + 1);
        at += 5;
        if (length < 4 || length > clx.size - at || (length - 4) % 12 != 0)
            damaged();
        const char* plc = clx.data + at;
        const quint32 count = (length - 4) / 12;
        std::vector<Piece> pieces;
        pieces.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const char* descriptor = plc + 4 * (count + 1) + 8 * i;
            const quint32 raw = qFromLittleEndian<quint32>(descriptor + 2);
            Piece piece{qFromLittleEndian<quint32>(plc + 4 * i), qFromLittleEndian<quint32>(plc + 4 * (i + 1)),
                        plainBytes ? raw : raw & 0x3FFFFFFF, plainBytes || (raw & 0x40000000) != 0};
            if (piece.cpEnd < piece.cpStart || (i > 0 && piece.cpStart < pieces.back().cpEnd))
                damaged();
            if (piece.compressed && !plainBytes)
                piece.fc /= 2;
            const quint64 bytes = quint64(piece.cpEnd - piece.cpStart) * (piece.compressed ? 1 : 2);
            if (piece.fc + bytes > quint64(m_document.size()))
                damaged();
            pieces.push_back(piece);
        }
        return pieces;
    }

    // The whole text of every story, and each character's flags.
    void readText()
    {
        const std::vector<Piece> pieces = readPieces();
        const qint64 length = std::min<qint64>(m_storyStart[kStories], pieces.empty() ? 0 : pieces.back().cpEnd);
        if (length > kMaxTextLength)
            throw ConversionError(QStringLiteral("document too large"));
        m_text.resize(int(length));
        m_flags = QByteArray(int(length), '\0');
        QChar* text = m_text.data();
        const PropertyRuns characters(m_document, tablePart(kPlcfBteChpx), false);
        const PropertyRuns paragraphs(m_document, tablePart(kPlcfBtePapx), true);
        readLists();
        if (m_hasLists || m_structure)
            readStyles();
        for (const Piece& piece : pieces) {
            if (piece.cpStart >= length)
                break;
            const quint32 end = quint32(std::min<qint64>(piece.cpEnd, length));
            const char* bytes = m_document.constData() + piece.fc;
            for (quint32 cp = piece.cpStart; cp < end; ++cp) {
                if (piece.compressed)
                    text[cp] = m_bytes[quint8(bytes[cp - piece.cpStart])];
                else
                    text[cp] = QChar(qFromLittleEndian<quint16>(bytes + 2 * (cp - piece.cpStart)));
            }
            forEachRun(piece, end, characters, [&](quint32 first, quint32 last, const PropertyRuns::Run& run) {
                mark(first, last, characterFlags(run.grpprl, m_structure));
            });
            forEachRun(piece, end, paragraphs, [&](quint32 first, quint32 last, const PropertyRuns::Run& run) {
                mark(first, last, paragraphFlags(run.grpprl, m_structure));
                if (m_structure) {
                    int heading = outlineHeading(run.grpprl);
                    if (heading < 0)
                        heading = styleHeading(run.style);
                    if (heading > 0)
                        m_headingParagraphs.push_back({first, last, heading});
                }
                if (!m_hasLists)
                    return;
                const ListProperties list = styledList(listProperties(run.grpprl), run.style);
                if (list.list > 0)
                    m_listParagraphs.push_back({first, last, list, run.style});
            });
        }
    }

    // Calls `handle(first, last, run)` for each run of properties on the
    // piece's characters [first, last), up to `cpEnd`.
    template <typename Handle>
    static void forEachRun(const Piece& piece, quint32 cpEnd, const PropertyRuns& runs, Handle handle)
    {
        if (runs.empty())
            return;
        const quint32 width = piece.compressed ? 1 : 2;
        const quint32 fcEnd = piece.fc + (cpEnd - piece.cpStart) * width;
        quint32 fc = piece.fc;
        while (fc < fcEnd) {
            const PropertyRuns::Run run = runs.at(fc);
            const quint32 end = std::min(fcEnd, std::max(run.end, fc + 1));
            const quint32 first = piece.cpStart + (fc - piece.fc) / width;
            const quint32 last = std::min(cpEnd, piece.cpStart + (end - piece.fc + width - 1) / width);
            handle(first, last, run);
            fc = end;
        }
    }

    void mark(quint32 first, quint32 last, quint8 flags)
    {
        if (!flags)
            return;
        for (quint32 cp = first; cp < last; ++cp)
            m_flags[int(cp)] = char(quint8(m_flags[int(cp)]) | flags);
    }

    // The list tables: each list an abstract numbering, each list override
    // an instance of it, numbered from 1 as paragraphs name them. A damaged
    // table costs the labels it would give, not the text.
    void readLists()
    {
        constexpr quint32 kListSize = 28;
        constexpr quint32 kOverrideSize = 16;
        const Bytes lists = tablePart(kPlfLst);
        const Bytes overrides = tablePart(kPlfLfo);
        if (lists.size < 2 || overrides.size < 4)
            return;
        const int count = qint16(qFromLittleEndian<quint16>(lists.data));
        if (count <= 0 || 2 + kListSize * quint32(count) > lists.size)
            return;
        // Each list's levels (one for a simple list, else nine) follow the
        // table of lists, in its order.
        const char* tableEnd = m_table.constData() + m_table.size();
        const Bytes levels{lists.data + lists.size, quint32(tableEnd - (lists.data + lists.size))};
        quint32 at = 0;
        QHash<qint32, int> listOfId;
        for (int index = 0; index < count; ++index) {
            const char* list = lists.data + 2 + kListSize * quint32(index);
            const int levelCount = (quint8(list[26]) & 0x01) ? 1 : ListNumbering::kLevels;
            std::vector<std::pair<int, ListNumbering::Level>> definitions;
            for (int level = 0; level < levelCount; ++level) {
                ListNumbering::Level definition;
                if (!readLevel(levels, at, definition))
                    break;
                // The style that puts its paragraphs at this level.
                const quint16 style = qFromLittleEndian<quint16>(list + 8 + 2 * level);
                if (style != kNoStyle)
                    definition.styleId = QString::number(style);
                definitions.emplace_back(level, std::move(definition));
            }
            if (int(definitions.size()) < levelCount)
                break;
            m_numbering.defineAbstract(index, definitions);
            listOfId.insert(qint32(qFromLittleEndian<quint32>(list)), index);
        }

        const quint32 overrideCount = qFromLittleEndian<quint32>(overrides.data);
        if (overrideCount > (overrides.size - 4) / kOverrideSize)
            return;
        // Each override's changed levels follow the table of overrides, in its order.
        const quint32 changesAt = 4 + kOverrideSize * overrideCount;
        const Bytes changes{overrides.data + changesAt, overrides.size - changesAt};
        at = 0;
        bool changesIntact = true;
        // Paragraphs name no override past the 2046th.
        constexpr quint32 kMaxOverrides = 0x7FE;
        for (quint32 index = 0; index < std::min(overrideCount, kMaxOverrides); ++index) {
            const char* entry = overrides.data + 4 + kOverrideSize * index;
            std::vector<ListNumbering::Override> levelChanges;
            if (changesIntact)
                changesIntact = readOverrides(changes, at, quint8(entry[12]), levelChanges);
            const auto list = listOfId.constFind(qint32(qFromLittleEndian<quint32>(entry)));
            if (list != listOfId.constEnd())
                m_numbering.defineInstance(int(index) + 1, *list,
                                           changesIntact ? levelChanges : std::vector<ListNumbering::Override>());
        }
        m_hasLists = !listOfId.isEmpty();
    }

    // A list override's position and its `count` changed levels at `at`,
    // moving past them; false where they run past the end.
    bool readOverrides(Bytes data, quint32& at, quint32 count, std::vector<ListNumbering::Override>& changes)
    {
        constexpr quint32 kChangeSize = 8;
        if (quint64(at) + 4 > data.size)
            return false;
        at += 4;
        for (quint32 i = 0; i < count; ++i) {
            if (quint64(at) + kChangeSize > data.size)
                return false;
            const char* change = data.data + at;
            at += kChangeSize;
            ListNumbering::Override level;
            const quint8 flags = quint8(change[4]);
            level.level = flags & 0x0F;
            if (flags & 0x10)
                level.start = qint32(qFromLittleEndian<quint32>(change));
            if (flags & 0x20) {
                level.hasLevel = true;
                if (!readLevel(data, at, level.definition))
                    return false;
            }
            changes.push_back(std::move(level));
        }
        return true;
    }

    // The list level at `at` of `data`, moving past it: its fixed part, its
    // paragraph and label properties, and its label text, in which the level
    // numbers stand as characters 0 to 8. False where it runs past the end.
    bool readLevel(Bytes data, quint32& at, ListNumbering::Level& level)
    {
        constexpr quint32 kFixedSize = 28;
        if (quint64(at) + kFixedSize > data.size)
            return false;
        const char* fixed = data.data + at;
        const quint32 labelPropertiesSize = quint8(fixed[24]);
        const quint64 labelPropertiesAt = quint64(at) + kFixedSize + quint8(fixed[25]);
        const quint64 textAt = labelPropertiesAt + labelPropertiesSize + 2;
        if (textAt > data.size)
            return false;
        const quint32 length = qFromLittleEndian<quint16>(data.data + textAt - 2);
        if (textAt + 2 * quint64(length) > data.size)
            return false;
        at = quint32(textAt + 2 * length);

        const quint8 flags = quint8(fixed[5]);
        level.start = qint32(qFromLittleEndian<quint32>(fixed));
        level.format = ListNumbering::formatName(quint8(fixed[4]));
        level.legal = flags & 0x04;
        // Restarted only by the levels above the one named, when so marked.
        level.restartAfter = (flags & 0x08) ? quint8(fixed[26]) : -1;
        // The 1-based positions of the level numbers in the text, ascending, 0 after the last.
        const char* positions = fixed + 6;
        const bool positioned = positions[0] != 0;
        const char* text = data.data + textAt;
        for (quint32 i = 0; i < length && level.text.size() < ListNumbering::kMaxLabel; ++i) {
            const char16_t c = qFromLittleEndian<quint16>(text + 2 * i);
            const bool number = c < ListNumbering::kLevels
                                && (!positioned
                                    || (i < 255
                                        && std::find(positions, positions + ListNumbering::kLevels, char(i + 1))
                                               != positions + ListNumbering::kLevels));
            if (number)
                level.text += QStringLiteral("%") + QChar(char16_t(u'1' + c));
            else if (c >= 0x20)
                level.text += QChar(c);
        }
        level.font = labelFont(Bytes{data.data + labelPropertiesAt, labelPropertiesSize});
        return true;
    }

    // The name of the font a label's properties choose; a bullet's glyph
    // depends on it.
    QString labelFont(Bytes grpprl)
    {
        int font = -1;
        forEachSprm(grpprl, [&](quint16 sprm, Bytes operand) {
            if (sprm == 0x4A4F && operand.size >= 2)
                font = qFromLittleEndian<quint16>(operand.data);
        });
        if (font < 0)
            return QString();
        if (!m_fontsRead)
            readFontNames();
        return m_fontNames.value(font);
    }

    // The font table: a count and the size of extra data, then each font's
    // length less one and the font, its name from its 40th byte.
    void readFontNames()
    {
        m_fontsRead = true;
        constexpr quint32 kNameAt = 40;
        const Bytes fonts = tablePart(kSttbfFfn);
        for (quint32 at = 4; fonts.data && at < fonts.size; at += quint32(quint8(fonts.data[at])) + 1) {
            const quint32 end = std::min(fonts.size, at + quint32(quint8(fonts.data[at])) + 1);
            QString name;
            for (quint32 c = at + kNameAt; c + 2 <= end && fonts.data[c] | fonts.data[c + 1]; c += 2)
                name += QChar(qFromLittleEndian<quint16>(fonts.data + c));
            m_fontNames += name;
        }
    }

    // The lists of the paragraph styles, by style index.
    void readStyles()
    {
        constexpr quint32 kMinBaseSize = 10;
        const Bytes sheet = tablePart(kStshf);
        if (sheet.size < 6)
            return;
        const quint32 count = qFromLittleEndian<quint16>(sheet.data + 2);
        const quint32 baseSize = qFromLittleEndian<quint16>(sheet.data + 4);
        if (baseSize < kMinBaseSize)
            return;
        // A header of its own length, then each style after its 16-bit length (0: no style).
        quint32 at = 2 + qFromLittleEndian<quint16>(sheet.data);
        for (quint32 index = 0; index < count && quint64(at) + 2 <= sheet.size; ++index) {
            const quint32 size = qFromLittleEndian<quint16>(sheet.data + at);
            at += 2;
            if (size > sheet.size - at)
                break;
            m_styleLists.push_back(styleList(Bytes{sheet.data + at, size}, baseSize));
            at += size;
        }
    }

    // A style's fixed part (kind and base in its second 16 bits), its name,
    // then for a paragraph style its paragraph properties (their length, the
    // style's index, the modifiers).
    static StyleList styleList(Bytes style, quint32 baseSize)
    {
        StyleList list;
        if (style.size < baseSize)
            return list;
        const quint16 kindAndBase = qFromLittleEndian<quint16>(style.data + 2);
        if ((kindAndBase & 0x0F) != 1)
            return list;
        list.base = kindAndBase >> 4;
        // Built-in styles by their identifier: headings 1 to 9, the title.
        const quint16 identifier = qFromLittleEndian<quint16>(style.data) & 0x0FFF;
        if ((identifier >= 1 && identifier <= 9) || identifier == 62)
            list.heading = identifier == 62 ? 1 : identifier;
        quint64 at = baseSize;
        if (at + 2 > style.size)
            return list;
        at += 2 + 2 * quint64(qFromLittleEndian<quint16>(style.data + at)) + 2;
        if (at + 2 > style.size)
            return list;
        const quint32 size = qFromLittleEndian<quint16>(style.data + at);
        at += 2;
        if (size >= 2 && at + size <= style.size) {
            list.properties = listProperties(Bytes{style.data + at + 2, size - 2});
            const int outline = outlineHeading(Bytes{style.data + at + 2, size - 2});
            if (outline >= 0)
                list.heading = outline;
        }
        return list;
    }

    // A paragraph's list and level: its own, else its style's or that
    // style's bases' (bounded: bases may form a loop).
    ListProperties styledList(ListProperties own, quint16 style) const
    {
        constexpr int kMaxBases = 32;
        for (int hops = 0; hops < kMaxBases && style < m_styleLists.size() && (own.list < 0 || own.level < 0); ++hops) {
            const StyleList& styled = m_styleLists[style];
            if (own.list < 0)
                own.list = styled.properties.list;
            if (own.level < 0)
                own.level = styled.properties.level;
            style = styled.base;
        }
        return own;
    }

    // A paragraph style's heading level, its bases' where it gives none
    // (bounded: bases may form a loop).
    int styleHeading(quint16 style) const
    {
        constexpr int kMaxBases = 32;
        for (int hops = 0; hops < kMaxBases && style < m_styleLists.size(); ++hops) {
            if (m_styleLists[style].heading >= 0)
                return m_styleLists[style].heading;
            style = m_styleLists[style].base;
        }
        return 0;
    }

    // The label and indentation of the paragraph that ends at `cp`, counting
    // it in its list; empty outside lists.
    QString listPrefix(quint32 cp)
    {
        const auto after = std::upper_bound(m_listParagraphs.cbegin(), m_listParagraphs.cend(), cp,
                                            [](quint32 at, const ListParagraphs& run) { return at < run.from; });
        if (after == m_listParagraphs.cbegin() || (after - 1)->to <= cp)
            return QString();
        const ListParagraphs& run = *(after - 1);
        return m_numbering.nextPrefix(run.style == kNoStyle ? QString() : QString::number(run.style),
                                      run.properties.list, run.properties.level);
    }

    // The heading level of the paragraph that ends at `cp`; 0 for none.
    int headingAt(quint32 cp) const
    {
        const auto after = std::upper_bound(m_headingParagraphs.cbegin(), m_headingParagraphs.cend(), cp,
                                            [](quint32 at, const HeadingParagraphs& run) { return at < run.from; });
        return after == m_headingParagraphs.cbegin() || (after - 1)->to <= cp ? 0 : (after - 1)->level;
    }

    // A Plc of character positions: `count` + 1 positions, then `count`
    // entries of `entrySize` bytes.
    static std::vector<quint32> positions(Bytes plc, quint32 entrySize, quint32* count)
    {
        *count = 0;
        std::vector<quint32> list;
        if (plc.size < 4 || (plc.size - 4) % (4 + entrySize) != 0)
            return list;
        *count = (plc.size - 4) / (4 + entrySize);
        for (quint32 i = 0; i <= *count; ++i)
            list.push_back(qFromLittleEndian<quint32>(plc.data + 4 * i));
        return list;
    }

    // The lines of the text from `from` to `to` (document positions); with
    // `blocks`, their structure is added to them.
    QStringList storyLines(qint64 from, qint64 to, StoryKind kind, std::vector<Document::Block>* blocks = nullptr)
    {
        QStringList lines;
        QString paragraph;
        struct Field
        {
            bool inResult = false;
            bool hidesResult = false;
            QString name;
            QString link; // a hyperlink's external target
        };
        CellBlocks structure;
        std::vector<Document::Run> runs;
        const int maxFieldName = blocks ? kMaxLinkCode : kMaxFieldName;
        std::vector<Field> fields;
        bool pageAfter = false; // a page break after some of the paragraph's text
        int deepFields = 0;     // open fields past kMaxFieldDepth
        int codeDepth = 0;      // open fields whose code is in hand or whose result is not shown
        to = std::min<qint64>(to, m_text.size());
        for (qint64 cp = std::max<qint64>(from, 0); cp < to; ++cp) {
            const quint8 flags = quint8(m_flags[int(cp)]);
            if (flags & kDeleted)
                continue;
            const char16_t c = m_text[int(cp)].unicode();
            if (c == 0x13) {
                if (fields.size() >= size_t(kMaxFieldDepth))
                    ++deepFields;
                else
                    fields.emplace_back();
                ++codeDepth;
                continue;
            }
            if (c == 0x14) {
                if (deepFields == 0 && !fields.empty() && !fields.back().inResult) {
                    Field& field = fields.back();
                    field.inResult = true;
                    // Page numbers in running heads would print one page's digits.
                    const QString name = field.name.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
                    field.hidesResult = kind == StoryKind::Header
                                        && (name == QLatin1String("PAGE") || name == QLatin1String("NUMPAGES")
                                            || name == QLatin1String("SECTIONPAGES"));
                    if (!field.hidesResult)
                        --codeDepth;
                    if (blocks)
                        field.link = hyperlinkFieldTarget(field.name);
                }
                continue;
            }
            if (c == 0x15) {
                if (deepFields > 0) {
                    --deepFields;
                    --codeDepth;
                } else if (!fields.empty()) {
                    if (!fields.back().inResult || fields.back().hidesResult)
                        --codeDepth;
                    fields.pop_back();
                }
                continue;
            }
            if (codeDepth > 0) {
                if (!fields.empty() && !fields.back().inResult && fields.back().name.size() < maxFieldName)
                    fields.back().name += QChar(c);
                continue;
            }
            if ((flags & kHidden) && c != 0x0D && c != 0x07)
                continue;
            const int before = paragraph.size();
            switch (c) {
            case 0x0D:
            case 0x07: {
                // A row's own mark ends no cell: DOCX has no paragraph there.
                const bool line = !(flags & kRowEnd) || (c == 0x0D && !paragraph.isEmpty());
                const QString prefix =
                    !line || kind == StoryKind::Header || (flags & kHidden) ? QString() : listPrefix(quint32(cp));
                if (line)
                    lines += prefix + paragraph;
                const bool inTable = (flags & (kInTable | kRowEnd)) || c == 0x07;
                if (blocks && line)
                    addBlock(structure.here(inTable), prefix, paragraph, std::move(runs), quint32(cp));
                runs.clear();
                paragraph.clear();
                if (kind == StoryKind::Main) {
                    const QStringList boxes = anchoredBoxLines(cp);
                    lines += boxes;
                    if (blocks && !boxes.isEmpty())
                        addParagraphs(structure.here(inTable), boxes.join(QLatin1Char('\n')));
                }
                if (pageAfter)
                    m_pageStarts.push_back(int(lines.size()));
                pageAfter = false;
                if (blocks && c == 0x07 && (flags & kRowEnd))
                    structure.endRow();
                else if (blocks && c == 0x07)
                    structure.endCell();
                continue;
            }
            case 0x09:
                paragraph += QLatin1Char('\t');
                break;
            case 0x0C:
                // A page or section break: the paragraph begins a page, or
                // stands on the page where it begins and the next begins one.
                if (kind == StoryKind::Main) {
                    if (std::any_of(paragraph.cbegin(), paragraph.cend(), [](QChar c) { return !c.isSpace(); }))
                        pageAfter = true;
                    else
                        m_pageStarts.push_back(int(lines.size()));
                }
                paragraph += QLatin1Char('\n');
                break;
            case 0x0B:
                paragraph += QLatin1Char('\n');
                break;
            case 0x1E:
                paragraph += QChar(0x2011);
                break;
            case 0x1F:
                paragraph += QChar(0x00AD);
                break;
            case 0x02:
                if (kind == StoryKind::Main) {
                    const QString mark = noteMark(quint32(cp));
                    paragraph += mark;
                    // In the structure the mark is a reference to the note.
                    if (blocks && !mark.isEmpty())
                        runs.push_back({Document::Run::Kind::NoteReference, 0, mark, QString()});
                    continue;
                }
                break;
            default:
                if (c >= 0x20)
                    paragraph += QChar(c);
            }
            if (blocks && paragraph.size() > before) {
                QString link;
                for (auto field = fields.crbegin(); field != fields.crend() && link.isEmpty(); ++field)
                    link = field->link;
                appendRunText(runs, QStringView(paragraph).mid(before), runStyle(flags), link);
            }
        }
        if (!paragraph.isEmpty()) {
            lines += paragraph;
            if (blocks)
                addBlock(structure.here(false), QString(), paragraph, std::move(runs), quint32(to));
        }
        if (blocks) {
            std::vector<Document::Block> made = structure.take();
            std::move(made.begin(), made.end(), std::back_inserter(*blocks));
        }
        return lines;
    }

    static quint8 runStyle(quint8 flags)
    {
        return quint8((flags & kBold ? Document::Run::Bold : 0) | (flags & kItalic ? Document::Run::Italic : 0)
                      | (flags & kStrike ? Document::Run::Strike : 0));
    }

    // A paragraph as a block: a heading by its style or outline level (its
    // label, if any, before its text), a list item when `prefix` holds its
    // label (its indentation telling its level), else a paragraph; nothing
    // when it holds nothing.
    void addBlock(std::vector<Document::Block>& to, const QString& prefix, const QString& paragraph,
                  std::vector<Document::Run> runs, quint32 cp) const
    {
        const QString label = prefix.trimmed();
        if (label.isEmpty() && paragraph.trimmed().isEmpty())
            return;
        Document::Block block;
        block.runs = std::move(runs);
        if (const int heading = headingAt(cp)) {
            block.kind = Document::Block::Kind::Heading;
            block.level = heading;
            // A numbered heading keeps its number.
            if (!label.isEmpty())
                block.runs.insert(block.runs.begin(),
                                  Document::Run{Document::Run::Kind::Text, 0, label + QLatin1Char(' '), QString()});
        } else if (!label.isEmpty()) {
            int indent = 0;
            while (indent < prefix.size() && prefix.at(indent) == QLatin1Char(' '))
                ++indent;
            block.kind = Document::Block::Kind::ListItem;
            block.level = qMax(0, indent / 4 - 1);
            block.label = label;
            block.numbered = std::any_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber(); });
        }
        to.push_back(std::move(block));
    }

    // The mark of the note referred to at `cp` of the main text, numbered as
    // Word does by default (footnotes 1, 2, ...; endnotes i, ii, ...).
    QString noteMark(quint32 cp)
    {
        if (!m_notesRead)
            readNoteReferences();
        const auto found = m_noteAt.constFind(cp);
        if (found == m_noteAt.constEnd())
            return QString();
        NoteReference reference = *found;
        reference.mark = reference.endnote ? ListNumbering::formatNumber(++m_noteCount[1], QStringLiteral("lowerRoman"))
                                           : QString::number(++m_noteCount[0]);
        m_references.push_back(reference);
        return reference.mark;
    }

    void readNoteReferences()
    {
        m_notesRead = true;
        for (const bool endnote : {false, true}) {
            quint32 count = 0;
            const std::vector<quint32> cps = positions(tablePart(endnote ? kPlcfendRef : kPlcffndRef), 2, &count);
            for (quint32 i = 0; i < count; ++i)
                m_noteAt.insert(cps[i], NoteReference{endnote, int(i), QString()});
        }
    }

    // Each note referred to, after the body, in the order of reference; with
    // `blocks`, each as a note block too.
    QStringList noteLines(std::vector<Document::Block>* blocks)
    {
        QStringList lines;
        std::vector<quint32> starts[2];
        quint32 counts[2] = {0, 0};
        starts[0] = positions(tablePart(kPlcffndTxt), 0, &counts[0]);
        starts[1] = positions(tablePart(kPlcfendTxt), 0, &counts[1]);
        for (const NoteReference& reference : m_references) {
            const std::vector<quint32>& cps = starts[reference.endnote];
            if (quint32(reference.index) >= counts[reference.endnote])
                continue;
            const qint64 base = m_storyStart[reference.endnote ? kEndnotes : kFootnotes];
            const qint64 storyEnd = m_storyStart[(reference.endnote ? kEndnotes : kFootnotes) + 1];
            const qint64 from = base + cps[size_t(reference.index)];
            const qint64 to = std::min<qint64>(base + cps[size_t(reference.index) + 1], storyEnd);
            std::vector<Document::Block> children;
            QString text = storyLines(from, to, StoryKind::Note, blocks ? &children : nullptr).join(QLatin1Char('\n'));
            // Word puts a space between a note's own mark and its text.
            int start = 0;
            while (start < text.size() && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
                ++start;
            text.remove(0, start);
            if (!text.isEmpty())
                lines += reference.mark + QLatin1Char(' ') + text;
            if (!text.isEmpty() && blocks) {
                blocks->emplace_back();
                blocks->back().kind = Document::Block::Kind::Note;
                blocks->back().label = reference.mark;
                blocks->back().children = std::move(children);
            }
        }
        return lines;
    }

    // The running heads: per section the first-page, even and default header
    // (and footer), each with the text boxes anchored in it, each distinct
    // text once.
    void readHeaders(QStringList& headers, QStringList& footers)
    {
        const TextBoxes boxes = readTextBoxes(kPlcSpaHdr, kPlcfHdrtxbxTxt, kHeaderTextBoxes);
        quint32 count = 0;
        const std::vector<quint32> cps = positions(tablePart(kPlcfHdd), 0, &count);
        constexpr quint32 kSeparators = 6;
        if (count <= kSeparators)
            return;
        QSet<QString> seen[2];
        const qint64 base = m_storyStart[kHeaders];
        const qint64 storyEnd = m_storyStart[kHeaders + 1];
        static const int kHeaderOrder[] = {4, 0, 1};
        static const int kFooterOrder[] = {5, 2, 3};
        for (quint32 section = kSeparators; section + 6 <= count; section += 6) {
            for (const bool footer : {false, true}) {
                for (const int slot : footer ? kFooterOrder : kHeaderOrder) {
                    const quint32 index = section + quint32(slot);
                    const qint64 from = base + cps[index];
                    const qint64 to = std::min<qint64>(base + cps[index + 1], storyEnd);
                    if (to <= from)
                        continue;
                    QStringList lines = storyLines(from, to, StoryKind::Header);
                    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
                        lines.removeLast();
                    for (const AnchoredBox& box : boxes.anchored)
                        if (box.cp >= cps[index] && box.cp < cps[index + 1])
                            lines += textBoxLines(boxes, box.box);
                    const QString text = lines.join(QLatin1Char('\n'));
                    if (text.trimmed().isEmpty() || seen[footer].contains(text))
                        continue;
                    seen[footer].insert(text);
                    (footer ? footers : headers) += text;
                }
            }
        }
    }

    // Text boxes, from the table of their shapes and that of their text,
    // each box with the position where its shape is anchored if it has one;
    // boxes kept for reuse after their shape was deleted are left out. Each
    // box's descriptor holds its shape's id at its 15th byte, each shape's
    // its id first.
    TextBoxes readTextBoxes(FibPair shapesPart, FibPair boxesPart, Story story) const
    {
        TextBoxes boxes{story, {}, {}, {}};
        constexpr quint32 kBoxSize = 22;
        constexpr quint32 kShapeSize = 26;
        quint32 shapeCount = 0;
        const Bytes shapes = tablePart(shapesPart);
        const std::vector<quint32> shapeCps = positions(shapes, kShapeSize, &shapeCount);
        QHash<quint32, quint32> anchorOf;
        for (quint32 i = 0; i < shapeCount; ++i)
            anchorOf.insert(qFromLittleEndian<quint32>(shapes.data + 4 * (shapeCount + 1) + kShapeSize * i),
                            shapeCps[i]);
        quint32 count = 0;
        const Bytes plc = tablePart(boxesPart);
        boxes.starts = positions(plc, kBoxSize, &count);
        for (quint32 i = 0; i < count; ++i) {
            const char* descriptor = plc.data + 4 * (count + 1) + kBoxSize * i;
            if (qFromLittleEndian<quint16>(descriptor + 8) != 0)
                continue;
            const auto anchor = anchorOf.constFind(qFromLittleEndian<quint32>(descriptor + 14));
            if (anchor == anchorOf.constEnd())
                boxes.unanchored.push_back(i);
            else
                boxes.anchored.push_back({*anchor, i});
        }
        std::stable_sort(boxes.anchored.begin(), boxes.anchored.end(),
                         [](const AnchoredBox& a, const AnchoredBox& b) { return a.cp < b.cp; });
        return boxes;
    }

    // The lines of the body's boxes anchored before `cp` not yet written.
    QStringList anchoredBoxLines(qint64 cp)
    {
        QStringList lines;
        for (; m_nextAnchoredBox < m_boxes.anchored.size() && m_boxes.anchored[m_nextAnchoredBox].cp <= cp;
             ++m_nextAnchoredBox)
            lines += textBoxLines(m_boxes, m_boxes.anchored[m_nextAnchoredBox].box);
        return lines;
    }

    QStringList textBoxLines(const TextBoxes& boxes, quint32 box)
    {
        const qint64 base = m_storyStart[boxes.story];
        const qint64 storyEnd = m_storyStart[boxes.story + 1];
        // A box in a running head numbers no pages, as the head itself.
        const StoryKind kind = boxes.story == kHeaderTextBoxes ? StoryKind::Header : StoryKind::Other;
        QStringList lines = storyLines(base + boxes.starts[box],
                                       std::min<qint64>(base + boxes.starts[box + 1], storyEnd), kind);
        while (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        return lines;
    }

    ProgressCallback m_progress;
    const bool m_structure;
    std::vector<HeadingParagraphs> m_headingParagraphs; // in document order, with m_structure
    QByteArray m_decryptedPackage;
    Document::Metadata m_metadata;
    bool m_word6 = false;
    quint32 m_textStart = 0; // of a Word 6 file saved whole
    std::array<QChar, 256> m_bytes = byteCharacters(nullptr);
    int m_partsBegun = 0;
    QByteArray m_document;
    QByteArray m_table;
    quint16 m_fibFlags = 0;
    quint32 m_pairsAt = 0;
    int m_pairCount = 0;
    qint64 m_storyStart[kStories + 1] = {};
    QString m_text;
    QByteArray m_flags;
    bool m_notesRead = false;
    QHash<quint32, NoteReference> m_noteAt;
    std::vector<NoteReference> m_references;
    int m_noteCount[2] = {0, 0};
    ListNumbering m_numbering;
    bool m_hasLists = false;
    std::vector<StyleList> m_styleLists;
    std::vector<ListParagraphs> m_listParagraphs; // in document order
    bool m_fontsRead = false;
    QStringList m_fontNames;
    TextBoxes m_boxes{kTextBoxes, {}, {}, {}}; // the body's
    size_t m_nextAnchoredBox = 0;
    std::vector<int> m_pageStarts; // lines of the main text that begin a page
};

} // namespace

Document read_doc(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    QByteArray package;
    {
        WordDocument word(path, progress, options.passwords, options.blocks);
        package = word.takeDecryptedPackage();
        if (package.isEmpty()) {
            WordDocument::Text text = word.text(options.blocks);
            Document document;
            document.headers = std::move(text.headers);
            document.footers = std::move(text.footers);
            document.metadata = word.metadata();
            document.pageSeparator = QStringLiteral("\n");
            document.bodyLine = !text.body.isEmpty();
            // The line end before each line that begins a page.
            std::vector<qsizetype> ends;
            qsizetype offset = -1;
            std::size_t next = 0;
            for (int line = 0; line < text.body.size(); ++line) {
                while (next < text.pageStarts.size() && text.pageStarts[next] <= line) {
                    if (text.pageStarts[next] == line && offset >= 0)
                        ends.push_back(offset);
                    ++next;
                }
                offset += text.body[line].size() + 1;
            }
            // Markdown shows no page breaks: the body stays one page with its structure.
            if (options.blocks)
                ends.clear();
            document.pages = pagesAtLineEnds(text.body.join(QLatin1Char('\n')), std::move(ends));
            if (options.blocks && !document.pages.empty())
                document.pages.front().blocks = std::move(text.blocks);
            return document;
        }
    }
    Document document = read_docx_package(std::move(package), progress, options);
    document.format.clear(); // named by the dispatch, as before decryption
    return document;
}

QString convert_doc_to_txt(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    return documentText(read_doc(path, progress, options));
}
