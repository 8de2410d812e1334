#pragma once

#include "helper_ConversionLimits.h"
#include "helper_Document.h"
#include "helper_Progress.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

// The messages between the program and its plainsmith-worker processes, over
// the worker's standard input and output. Each is a frame: a type byte, the
// payload's length as 64 bits (big-endian), then the payload. Text frames may
// hold hundreds of megabytes, so frames are read incrementally.
namespace WorkerProtocol {

enum class Type : char {
    Confinement = 'C', // worker -> program, first of all: what its sandbox holds
    Request = 'R',     // program -> worker: a path and the options
    Accepted = 'A',    // worker -> program: the request was read
    Progress = 'P',    // worker -> program: a page or part begun
    Text = 'T',        // worker -> program: the page count, then the document
    NoText = 'N',      // worker -> program: the page count
    Note = 'W',        // worker -> program: a remark on the file in hand, UTF-8, before its Text
    OcrPages = 'O',    // worker -> program: the pages OCR read, before their Text
    Failure = 'F'      // worker -> program: the reason, UTF-8
};

struct Frame
{
    Type type = Type::Failure;
    QByteArray payload;
};

// The largest payload either side accepts: the text of one document, as
// UTF-8, and more than any worker within its memory limit can produce.
constexpr qint64 maxPayload = qint64(1) << 30;

// The largest text frame payload from a worker limited to `memoryBytes`:
// what one string can hold once decoded, and no more UTF-8 than the text a
// worker within its limit can hold (two bytes a UTF-16 unit, which takes at
// most three as UTF-8). A longer frame is a lying worker.
qint64 maxTextPayload(qint64 memoryBytes);

QByteArray frame(Type type, const QByteArray& payload);

// The header alone, for a payload sent after it in pieces: a text of
// hundreds of megabytes is not copied into a frame first.
QByteArray frameHeader(Type type, qint64 payloadSize);

// Builds frames from bytes as they arrive, in pieces of any size.
class FrameReader
{
public:
    // Frames longer than `longest` are damage; a text frame may be limited
    // further with setLongestText().
    explicit FrameReader(qint64 longest = maxPayload)
        : longest(longest)
        , longestText(longest)
    {}
    void setLongestText(qint64 bytes) { longestText = qMin(bytes, longest); }

    void append(const QByteArray& bytes);

    // The next complete frame, if one has arrived.
    std::optional<Frame> next();

    // The peer sent something no worker sends: an unknown type, or a length
    // beyond what a frame may hold.
    bool isDamaged() const { return damaged; }

private:
    qint64 longest;
    qint64 longestText;
    QByteArray buffer;
    int start = 0; // where the next frame begins in `buffer`
    bool damaged = false;
};

struct Request
{
    QString path;
    ExtractOptions options;
};

QByteArray encodeRequest(const Request& request);
std::optional<Request> decodeRequest(const QByteArray& payload);

QByteArray encodeProgress(const ExtractionProgress& progress);
std::optional<ExtractionProgress> decodeProgress(const QByteArray& payload);

// Confinement: a flag byte (1: unconfined, see Sandbox::Confinement), then
// the missing protections as UTF-8.
struct ConfinementReport
{
    bool unconfined = false;
    QString missing;
};
QByteArray encodeConfinement(const ConfinementReport& report);
std::optional<ConfinementReport> decodeConfinement(const QByteArray& payload);

// Text and NoText: the page count (4 bytes; 0 for formats without pages; a
// negative count is damage), then for Text the document: its format,
// metadata and the sizes of each page, then each page's UTF-8 text followed
// by its blocks, one page after another.
QByteArray encodePageCount(int pages);

// OcrPages: the page numbers, 4 bytes each. Nothing when the payload is not
// such a list of numbers from 1, ascending.
QByteArray encodeOcrPages(const std::vector<int>& pages);
std::optional<std::vector<int>> decodeOcrPages(const QByteArray& payload);

// The document in pieces, sent one after another: pages of hundreds of
// megabytes are not copied into one frame first. Encoding empties the
// document's pages as it goes, so the text is held once.
struct EncodedDocument
{
    QByteArray head;
    QByteArrayList pages;

    qint64 size() const;
};
EncodedDocument encodeDocument(Document&& document);

struct Result
{
    int pages = 0;
    Document document; // Text only
};
std::optional<Result> decodeResult(const QByteArray& payload, bool withDocument);

} // namespace WorkerProtocol
