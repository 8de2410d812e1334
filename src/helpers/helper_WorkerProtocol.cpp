/*
 * Turns the messages exchanged with a worker process into bytes and back. Each message travels as
 * a frame: a type byte, the payload's length in eight big-endian bytes, then the payload.
 * FrameReader collects bytes in whatever pieces they arrive and hands out whole frames, whose
 * payloads then go to the matching decode function. Decoders check sizes and ranges and return
 * nothing for damaged input. Fields carry no tags, so each encoder and its decoder must name the
 * same fields in the same order.
 */
#include "helper_WorkerProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <utility>

namespace WorkerProtocol {

namespace {

constexpr int headerSize = 1 + 8;

// A new message type has to be listed here as well, or FrameReader::next() takes its frames for
// damage.
bool isKnown(char type)
{
    switch (Type(type)) {
    case Type::Confinement:
    case Type::Accepted:
    case Type::Request:
    case Type::Progress:
    case Type::Text:
    case Type::NoText:
    case Type::Note:
    case Type::OcrPages:
    case Type::Failure:
        return true;
    }
    return false;
}

// Both sides are built together, but a fixed version keeps the small messages
// readable across Qt releases.
void setVersion(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_15);
}

// As QDataStream writes a QStringList; read with the count checked against
// the bytes left (four a string at least): QDataStream would reserve room
// for whatever count a damaged reply gives.
bool readStrings(QDataStream& stream, QStringList& list)
{
    quint32 count = 0;
    stream >> count;
    // With 12 bytes left at most 3 strings can follow, so a count of 5 is refused before the loop
    // starts.
    if (stream.status() != QDataStream::Ok || count > quint64(stream.device()->bytesAvailable()) / 4)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString text;
        stream >> text;
        list.append(std::move(text));
    }
    return stream.status() == QDataStream::Ok;
}

// Writes depth first: a block's own fields, its runs, then its children as a nested list with its
// own count. A block without children still writes a count of zero, which readBlocks() expects.
void writeBlocks(QDataStream& stream, const std::vector<Document::Block>& blocks)
{
    stream << quint32(blocks.size());
    for (const Document::Block& block : blocks) {
        stream << quint8(block.kind) << qint32(block.level) << block.numbered << block.label
               << quint32(block.runs.size());
        for (const Document::Run& run : block.runs)
            stream << quint8(run.kind) << run.style << run.text << run.link;
        writeBlocks(stream, block.children);
    }
}

// What writeBlocks wrote, or false for bytes it cannot have written. Counts
// are checked against the bytes left (a block takes at least 18, a run 10),
// so damage never makes a large allocation, and depth is bounded.
bool readBlocks(QDataStream& stream, std::vector<Document::Block>& blocks, int depth)
{
    quint32 count = 0;
    stream >> count;
    // An empty list is accepted at any depth, because even the deepest block is followed by its
    // zero child count. Of the 18 bytes, kind takes 1, level 4, the run count 4 and the child
    // count 4, which leaves 5 for numbered and label. With 50 bytes left, 50 / 18 allows 2 blocks
    // and a count of 3 fails.
    if (stream.status() != QDataStream::Ok || (count > 0 && depth > Document::maxBlockDepth)
        || count > stream.device()->bytesAvailable() / 18)
        return false;
    blocks.resize(count);
    for (Document::Block& block : blocks) {
        quint8 kind = 0;
        qint32 level = 0;
        quint32 runs = 0;
        stream >> kind >> level >> block.numbered >> block.label >> runs;
        // Kinds are checked before the cast, so no value above the named enumerator gets through.
        // A kind added after Note needs this bound moved, and likewise NoteReference for runs.
        if (stream.status() != QDataStream::Ok || kind > quint8(Document::Block::Kind::Note) || level < 0
            || level > 1000 || runs > stream.device()->bytesAvailable() / 10)
            return false;
        block.kind = Document::Block::Kind(kind);
        block.level = level;
        block.runs.resize(runs);
        // A read past the end needs no check in this loop: the stream keeps its error status, and
        // the nested readBlocks() call fails on it.
        for (Document::Run& run : block.runs) {
            quint8 runKind = 0;
            stream >> runKind >> run.style >> run.text >> run.link;
            if (runKind > quint8(Document::Run::Kind::NoteReference))
                return false;
            run.kind = Document::Run::Kind(runKind);
        }
        if (!readBlocks(stream, block.children, depth + 1))
            return false;
    }
    return stream.status() == QDataStream::Ok;
}

// Qt 5 strings hold a little under 2^30 UTF-16 units; decoding UTF-8 asks
// for one unit a byte first.
constexpr qint64 longestString = (qint64(1) << 30) - (qint64(1) << 20);

} // namespace

// The 4 is room for the page count that decodeResult() reads first. A UTF-16 unit takes two bytes
// in memory and at most three in UTF-8, hence the factor of 3/2: 512 MiB of memory allows 768 MiB
// of text, while 1 GiB would give 1.5 GiB and is cut to longestString.
qint64 maxTextPayload(qint64 memoryBytes)
{
    return 4 + qMin(longestString, memoryBytes / 2 * 3);
}

// Needs only the payload's size, so the payload can be sent after it in several pieces without
// being joined first.
QByteArray frameHeader(Type type, qint64 payloadSize)
{
    QByteArray bytes(headerSize, Qt::Uninitialized);
    bytes[0] = char(type);
    qToBigEndian<quint64>(quint64(payloadSize), bytes.data() + 1);
    return bytes;
}

QByteArray frame(Type type, const QByteArray& payload)
{
    return frameHeader(type, payload.size()) + payload;
}

// Bytes before start belong to frames already handed out. Dropping them once they fill half the
// buffer keeps the move cheap: with start at 60 of 100 bytes, 40 are moved.
void FrameReader::append(const QByteArray& bytes)
{
    // What earlier frames used is dropped once it is most of the buffer, so a
    // long run of small frames costs no repeated copying.
    if (start > 0 && start >= buffer.size() / 2) {
        buffer.remove(0, start);
        start = 0;
    }
    buffer += bytes;
}

// An empty result means either that more bytes are needed or that the stream is damaged; the
// damaged flag tells which. One append() can complete several frames, so call this until it
// returns nothing.
std::optional<Frame> FrameReader::next()
{
    if (damaged || buffer.size() - start < headerSize)
        return std::nullopt;
    const char* header = buffer.constData() + start;
    const quint64 length = qFromBigEndian<quint64>(header + 1);
    const qint64 allowed = Type(header[0]) == Type::Text ? longestText : longest;
    // The header is judged before the payload has arrived, so a false length is refused at once
    // instead of being waited for. Comparing unsigned keeps a huge length from passing as a
    // negative one. The casts of length to int below rely on both limits fitting an int.
    if (!isKnown(header[0]) || length > quint64(allowed)) {
        damaged = true;
        return std::nullopt;
    }
    if (quint64(buffer.size() - start - headerSize) < length)
        return std::nullopt;
    // The type is copied out now because header points into the buffer, which the next step may
    // give away.
    Frame result{Type(header[0]), {}};
    if (start == 0 && quint64(buffer.size()) == headerSize + length) {
        // The usual case for a large text: the buffer becomes the payload
        // instead of being copied.
        result.payload = std::move(buffer);
        result.payload.remove(0, headerSize);
        buffer = QByteArray();
        return result;
    }
    // Two frames with 3-byte payloads fill 24 bytes: the first moves start to 12, the second is
    // read from 21 and moves start to 24, which empties the buffer.
    result.payload = buffer.mid(start + headerSize, int(length));
    start += headerSize + int(length);
    if (start == buffer.size()) {
        buffer.clear();
        start = 0;
    }
    return result;
}

QByteArray encodeRequest(const Request& request)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    setVersion(stream);
    stream << request.path << request.options.ocr << request.options.ocrLanguages << request.options.comments
           << request.options.ignoreCopyPermission << request.options.passwords << request.options.guessLanguage
           << request.options.pages << request.options.joinHyphens << request.options.blocks;
    return bytes;
}

std::optional<Request> decodeRequest(const QByteArray& payload)
{
    QDataStream stream(payload);
    setVersion(stream);
    Request request;
    stream >> request.path >> request.options.ocr >> request.options.ocrLanguages >> request.options.comments
        >> request.options.ignoreCopyPermission >> request.options.passwords >> request.options.guessLanguage
        >> request.options.pages >> request.options.joinHyphens >> request.options.blocks;
    // Exactly maxPasswords entries of exactly maxPasswordBytes each still pass; one more of either
    // rejects the whole request.
    if (stream.status() != QDataStream::Ok || request.options.passwords.size() > ExtractOptions::maxPasswords)
        return std::nullopt;
    for (const QByteArray& password : std::as_const(request.options.passwords)) {
        if (password.size() > ExtractOptions::maxPasswordBytes)
            return std::nullopt;
    }
    return request;
}

QByteArray encodeProgress(const ExtractionProgress& progress)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    setVersion(stream);
    stream << qint32(progress.current) << qint32(progress.total) << quint8(progress.stage);
    return bytes;
}

std::optional<ExtractionProgress> decodeProgress(const QByteArray& payload)
{
    QDataStream stream(payload);
    setVersion(stream);
    qint32 current = 0;
    qint32 total = 0;
    quint8 stage = 0;
    stream >> current >> total >> stage;
    if (stream.status() != QDataStream::Ok || stage > quint8(ExtractionProgress::Stage::Recognising) || current < 0
        || total < 0)
        return std::nullopt;
    return ExtractionProgress{current, total, ExtractionProgress::Stage(stage)};
}

// The text needs no length of its own: it runs to the end of the payload. A payload of the flag
// byte alone decodes to an empty text.
QByteArray encodeConfinement(const ConfinementReport& report)
{
    return QByteArray(1, report.unconfined ? '\1' : '\0') + report.missing.toUtf8();
}

std::optional<ConfinementReport> decodeConfinement(const QByteArray& payload)
{
    if (payload.isEmpty() || quint8(payload.at(0)) > 1)
        return std::nullopt;
    return ConfinementReport{payload.at(0) == '\1', QString::fromUtf8(payload.mid(1))};
}

QByteArray encodePageCount(int pages)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<qint32>(pages, bytes.data());
    return bytes;
}

// The pages must be positive and strictly ascending, or decodeOcrPages() rejects the list.
QByteArray encodeOcrPages(const std::vector<int>& pages)
{
    QByteArray bytes(int(4 * pages.size()), Qt::Uninitialized);
    for (size_t i = 0; i < pages.size(); ++i)
        qToBigEndian<qint32>(pages[i], bytes.data() + 4 * i);
    return bytes;
}

std::optional<std::vector<int>> decodeOcrPages(const QByteArray& payload)
{
    if (payload.size() % 4 != 0)
        return std::nullopt;
    std::vector<int> pages;
    pages.reserve(size_t(payload.size() / 4));
    for (int at = 0; at < payload.size(); at += 4) {
        const int page = qFromBigEndian<qint32>(payload.constData() + at);
        // Pages 2, 5, 5 fail at the second 5, so a decoded list holds no duplicates. An empty
        // payload is valid and gives an empty list.
        if (page < 1 || (!pages.empty() && page <= pages.back()))
            return std::nullopt;
        pages.push_back(page);
    }
    return pages;
}

// Leaves out the page count that decodeResult() expects ahead of the head, so a payload holding
// both is four bytes longer.
qint64 EncodedDocument::size() const
{
    qint64 total = head.size();
    for (const QByteArray& page : pages)
        total += page.size();
    return total;
}

// Uses the document up: each page's text and blocks are released as soon as they are encoded, so
// the whole document is not held in both forms. The pages are encoded before the head, although
// they follow it in the payload, because the head lists their sizes.
EncodedDocument encodeDocument(Document&& document)
{
    EncodedDocument encoded;
    encoded.pages.reserve(int(document.pages.size()));
    // Each page's text, then its blocks if it has any.
    std::vector<std::pair<quint32, quint32>> sizes;
    sizes.reserve(document.pages.size());
    for (Document::Page& page : document.pages) {
        QByteArray bytes = page.text.toUtf8();
        page.text = QString();
        const qsizetype textSize = bytes.size();
        if (!page.blocks.empty()) {
            // Append places the blocks behind the text; without it they would be written over its
            // beginning.
            QDataStream blocks(&bytes, QIODevice::WriteOnly | QIODevice::Append);
            setVersion(blocks);
            writeBlocks(blocks, page.blocks);
            page.blocks.clear();
        }
        // A page with 100 bytes of text and 40 of blocks is listed as 100 and 40. A block size of
        // 0 tells decodeResult() that there are none to read.
        sizes.emplace_back(quint32(textSize), quint32(bytes.size() - textSize));
        encoded.pages.append(std::move(bytes));
    }
    QDataStream stream(&encoded.head, QIODevice::WriteOnly);
    setVersion(stream);
    const Document::Metadata& meta = document.metadata;
    stream << document.format << document.headers << document.footers << document.pageSeparator << document.bodyLine;
    stream << meta.title << meta.author << meta.subject << meta.keywords << meta.creator << meta.producer
           << meta.created << meta.modified << meta.language << meta.raw << quint32(encoded.pages.size());
    for (std::size_t i = 0; i < document.pages.size(); ++i)
        stream << sizes[i].first << sizes[i].second << qint32(document.pages[i].number);
    return encoded;
}

// Expects the page count, then the encoded head with its table of page sizes, then the bytes of
// the pages in table order. Without withDocument, whatever follows the page count is ignored.
std::optional<Result> decodeResult(const QByteArray& payload, bool withDocument)
{
    if (payload.size() < 4)
        return std::nullopt;
    Result result;
    result.pages = qFromBigEndian<qint32>(payload.constData());
    if (result.pages < 0)
        return std::nullopt;
    if (!withDocument)
        return result;

    // Refers to the payload's bytes without copying them, so payload must stay alive and unchanged
    // while rest is in use.
    const QByteArray rest = QByteArray::fromRawData(payload.constData() + 4, payload.size() - 4);
    QDataStream stream(rest);
    setVersion(stream);
    Document::Metadata& meta = result.document.metadata;
    quint32 count = 0;
    stream >> result.document.format;
    if (!readStrings(stream, result.document.headers) || !readStrings(stream, result.document.footers))
        return std::nullopt;
    stream >> result.document.pageSeparator >> result.document.bodyLine >> meta.title >> meta.author >> meta.subject
        >> meta.keywords >> meta.creator >> meta.producer >> meta.created >> meta.modified >> meta.language >> meta.raw
        >> count;
    // Each page's sizes and number take twelve bytes: a count beyond what the
    // payload holds is damage, not a reason to allocate.
    if (stream.status() != QDataStream::Ok || count > quint32(rest.size() / 12))
        return std::nullopt;
    std::vector<quint32> textSizes(count);
    std::vector<quint32> blockSizes(count);
    std::vector<qint32> numbers(count);
    for (quint32 i = 0; i < count; ++i)
        stream >> textSizes[i] >> blockSizes[i] >> numbers[i];
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    // The table ends here and the first page's bytes begin.
    qint64 offset = stream.device()->pos();
    result.document.pages.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        // The sum is made in 64 bits, as two 32-bit sizes could wrap round to a small number. With
        // 40 bytes left, sizes of 30 and 20 are refused.
        if (qint64(textSizes[i]) + blockSizes[i] > rest.size() - offset)
            return std::nullopt;
        Document::Page page;
        page.number = numbers[i];
        page.text = QString::fromUtf8(rest.constData() + offset, int(textSizes[i]));
        offset += textSizes[i];
        if (blockSizes[i] > 0) {
            // The stream covers this page's blocks alone, so the counts in readBlocks() are
            // checked against this page's bytes and not the rest of the payload. Bytes left over
            // mean that the size and the content disagree.
            QDataStream blocks(QByteArray::fromRawData(rest.constData() + offset, int(blockSizes[i])));
            setVersion(blocks);
            if (!readBlocks(blocks, page.blocks, 0) || !blocks.atEnd())
                return std::nullopt;
            offset += blockSizes[i];
        }
        result.document.pages.push_back(std::move(page));
    }
    // The pages must use up the payload exactly; bytes after the last one count as damage.
    if (offset != rest.size())
        return std::nullopt;
    return result;
}

} // namespace WorkerProtocol
