#include "helper_WorkerProtocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <utility>

namespace WorkerProtocol {

namespace {

constexpr int headerSize = 1 + 8;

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

// Qt 5 strings hold a little under 2^30 UTF-16 units; decoding UTF-8 asks
// for one unit a byte first.
constexpr qint64 longestString = (qint64(1) << 30) - (qint64(1) << 20);

} // namespace

qint64 maxTextPayload(qint64 memoryBytes)
{
    return 4 + qMin(longestString, memoryBytes / 2 * 3);
}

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

std::optional<Frame> FrameReader::next()
{
    if (damaged || buffer.size() - start < headerSize)
        return std::nullopt;
    const char* header = buffer.constData() + start;
    const quint64 length = qFromBigEndian<quint64>(header + 1);
    const qint64 allowed = Type(header[0]) == Type::Text ? longestText : longest;
    if (!isKnown(header[0]) || length > quint64(allowed)) {
        damaged = true;
        return std::nullopt;
    }
    if (quint64(buffer.size() - start - headerSize) < length)
        return std::nullopt;
    Frame result{Type(header[0]), {}};
    if (start == 0 && quint64(buffer.size()) == headerSize + length) {
        // The usual case for a large text: the buffer becomes the payload
        // instead of being copied.
        result.payload = std::move(buffer);
        result.payload.remove(0, headerSize);
        buffer = QByteArray();
        return result;
    }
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
           << request.options.ignoreCopyPermission << request.options.passwords;
    return bytes;
}

std::optional<Request> decodeRequest(const QByteArray& payload)
{
    QDataStream stream(payload);
    setVersion(stream);
    Request request;
    stream >> request.path >> request.options.ocr >> request.options.ocrLanguages >> request.options.comments
        >> request.options.ignoreCopyPermission >> request.options.passwords;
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

std::optional<Result> decodeResult(const QByteArray& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const qint32 pages = qFromBigEndian<qint32>(payload.constData());
    if (pages < 0)
        return std::nullopt;
    return Result{pages, QString::fromUtf8(payload.constData() + 4, payload.size() - 4)};
}

} // namespace WorkerProtocol
