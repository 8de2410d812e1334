/*
 * Builds damaged, oversized or oddly named PDF and DOCX files in a temporary folder, converts them
 * with a real WorkThread and checks the rows it reports and the text files it leaves. Large DOCX
 * parts are described by a GeneratedPart and produced block by block through a libzip callback
 * while the archive is closed. The worker's signals reach the test thread through its event loop
 * and are gathered in a Batch, which the tests read only after run has seen the thread finish.
 * Each data row starts with an empty folder, so no output can come from another row.
 */
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "workthread.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Hostile and awkward inputs through the real worker: each one gets its row,
// in list order, the batch goes on to the next file, and nothing written by an
// earlier conversion is damaged.
namespace {

using TestFiles::lineEnd;
using TestFiles::readAll;
using TestFiles::writeFile;

// Generous: a reader that streams a bomb finishes in seconds, even under the
// sanitizers; one that does not would take far longer or never end.
constexpr int batchTimeoutMs = 240000;

// A ZIP member's bytes: `head`, then `unit` `count` times, then `tail`, made
// while libzip reads them, so a part of hundreds of megabytes never sits in
// memory.
struct GeneratedPart
{
    QByteArray head;
    QByteArray unit;
    // Being 64 bits wide, it makes the products in size and read 64-bit too, whatever type the
    // byte array sizes have.
    qint64 count = 0;
    QByteArray tail;

    // For the whitespace bomb this is 256 times 1 MiB plus a short head and tail, worked out
    // without making the bytes.
    qint64 size() const { return head.size() + unit.size() * count + tail.size(); }

    // Copies up to `length` bytes from position `offset` and returns how many it copied. The
    // result is smaller than `length` only when the part ends first, and 0 at or past its end,
    // which libzip takes as the end of the data.
    qint64 read(qint64 offset, char* out, qint64 length) const
    {
        const qint64 repeatedEnd = head.size() + unit.size() * count;
        qint64 done = 0;
        // Each pass copies one contiguous piece from the head, one copy of the unit or the tail,
        // so a single call can cross from one to the next.
        while (done < length && offset < size()) {
            const char* from;
            qint64 available;
            if (offset < head.size()) {
                from = head.constData() + offset;
                available = head.size() - offset;
            } else if (offset < repeatedEnd) {
                // With a head of 5 bytes and a unit of 3, offset 9 is byte (9 - 5) % 3 = 1 of a
                // copy, leaving 2 bytes in it. An empty unit never gets here, as repeatedEnd then
                // equals the head's size, so there is no division by zero.
                const qint64 inUnit = (offset - head.size()) % unit.size();
                from = unit.constData() + inUnit;
                available = unit.size() - inUnit;
            } else {
                from = tail.constData() + (offset - repeatedEnd);
                available = tail.size() - (offset - repeatedEnd);
            }
            const qint64 n = std::min(available, length - done);
            std::memcpy(out + done, from, size_t(n));
            done += n;
            offset += n;
        }
        return done;
    }
};

// The state of one libzip source: which part it reads, how far it has got and the last error. The
// part is borrowed and must outlive the source.
struct PartReader
{
    const GeneratedPart* part;
    qint64 offset = 0;
    zip_error_t error{};
};

// The libzip source callback: `userdata` is the PartReader given to zip_source_function, and
// `command` decides what `data` and `length` mean. A negative result signals an error, whose
// details libzip then asks for with ZIP_SOURCE_ERROR.
zip_int64_t readPart(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* reader = static_cast<PartReader*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Opening starts again from the first byte, so libzip may read the same source more than
        // once.
        reader->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = reader->part->read(reader->offset, static_cast<char*>(data), qint64(length));
        reader->offset += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // The size is announced before reading. It has to agree with the number of bytes that
        // ZIP_SOURCE_READ delivers, and does, since both come from the same part.
        st->size = zip_uint64_t(reader->part->size());
        st->valid |= ZIP_STAT_SIZE;
        // A successful stat call returns the size of the structure it filled, not 0.
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&reader->error, data, length);
    case ZIP_SOURCE_FREE:
        // Nothing is owned here, and the reader must not be touched: when writeZip returns early,
        // its vector of readers is destroyed before the archive, whose discarding frees the
        // sources and sends this command.
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends with -1. Seeking is not among them, so libzip treats the part
        // as a stream that is read from front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&reader->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Lets a unique_ptr drop an unfinished archive: zip_discard throws the changes away, so an early
// return writes nothing.
struct ZipDiscard
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Writes an archive with the given members, in their order, replacing a file already at `path`.
// Returns false if opening, adding or the final writing fails.
bool writeZip(const QString& path, const std::vector<std::pair<const char*, GeneratedPart>>& parts)
{
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive)
        return false;
    // libzip reads the sources when the archive is closed: they live until then.
    std::vector<PartReader> readers;
    // Each source keeps a pointer to its element in this vector. Without the reserve, a later
    // push_back could move the elements and leave the earlier sources pointing at freed memory.
    readers.reserve(parts.size());
    // Bound by reference, so &part is the address of the caller's element, which lives until the
    // archive is closed; the address of a copy would dangle after each pass.
    for (const auto& [name, part] : parts) {
        readers.push_back(PartReader{&part});
        zip_source_t* source = zip_source_function(archive.get(), readPart, &readers.back());
        if (!source)
            return false;
        if (zip_file_add(archive.get(), name, source, ZIP_FL_ENC_UTF_8) < 0) {
            // libzip takes over the source only when zip_file_add succeeds, so after a failure it
            // must be freed here.
            zip_source_free(source);
            return false;
        }
    }
    return zip_close(archive.release()) == 0;
}

const QByteArray documentHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                "<w:body>";
const QByteArray documentTail = "</w:body></w:document>";

// The text goes in without XML escaping. The entity bomb depends on this, as its &lol9; has to
// stay a reference.
QByteArray paragraph(const QByteArray& text)
{
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A DOCX package whose main part is `document`.
bool writeDocx(const QString& path, const GeneratedPart& document)
{
    // The package's fixed parts have only a head: with an empty unit and a count of 0, their size
    // is the head's length.
    GeneratedPart contentTypes{
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>",
        {},
        0,
        {}};
    GeneratedPart relationships{
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>",
        {},
        0,
        {}};
    return writeZip(
        path, {{"[Content_Types].xml", contentTypes}, {"_rels/.rels", relationships}, {"word/document.xml", document}});
}

// `depth` levels of `open` ... `close` around a paragraph, inside the body.
GeneratedPart nested(const QByteArray& open, const QByteArray& close, int depth)
{
    // The whole nesting is built in memory as the head, since its opening and closing tags form
    // two separate runs. That stays small: 100,000 pairs of <w:x> and </w:x> take 11 bytes each,
    // about 1.1 MB.
    return {documentHead + open.repeated(depth) + paragraph("deep") + close.repeated(depth) + documentTail, {}, 0, {}};
}

// The billion laughs: ten references per level, nine levels, 3 GB expanded.
GeneratedPart entityBomb()
{
    // Level 0 is 3 bytes and each level holds ten references to the one below: lol1 expands to 30
    // bytes, lol2 to 300, and lol9 to 3 times 10^9.
    QByteArray entities = "<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level)
        entities += "<!ENTITY lol" + QByteArray::number(level) + " \""
                    + QByteArray("&lol" + QByteArray::number(level - 1) + ';').repeated(10) + "\">\n";
    // The DOCTYPE has to stand between the XML declaration and the root element, so the
    // declaration is written again here and cut off documentHead by starting at <w:document.
    return {"<?xml version=\"1.0\"?>\n<!DOCTYPE w:document [\n" + entities + "]>\n"
                + documentHead.mid(documentHead.indexOf("<w:document")) + paragraph("&lol9;") + documentTail,
            {},
            0,
            {}};
}

// One page showing "loop", under a page tree node (object 2) whose kids are `kids`.
QByteArray pageTreePdf(const QByteArray& kids)
{
    const QByteArray content = "BT /F1 24 Tf 72 720 Td (loop) Tj ET";
    // Objects refer to each other by their place in this list, counted from 1: catalog, page tree
    // node, page, content, font. Changing the order means changing the references, those in the
    // callers' `kids` included.
    return PdfFixtures::handWrittenPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [" + kids + "] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The kinds of input that makeHostile can build. The tests keep them in their data tables, so the
// large files are made only when a row runs.
enum class Hostile {
    ZipBombWhitespace,
    ZipBombRepeatedTag,
    EntityBomb,
    NestedElements,
    NestedTables,
    NestedContentControls,
    NotAZip,
    PageTreeSelfLoop,
    PageTreeLoopAfterPage,
    TruncatedPdf,
    Folder
};

// Creates the file or folder of the given kind at `path`, and returns false if it could not be
// written. The name's extension is the caller's choice and is not checked against the kind.
bool makeHostile(const QString& path, Hostile kind)
{
    switch (kind) {
    case Hostile::ZipBombWhitespace:
        // 256 MiB of whitespace between two paragraphs: a few hundred kilobytes zipped.
        return writeDocx(
            path, {documentHead + paragraph("bomb"), QByteArray(1 << 20, ' '), 256, paragraph("end") + documentTail});
    case Hostile::ZipBombRepeatedTag:
        // 48 MiB of an empty run, the same tag over and over.
        return writeDocx(path, {documentHead + "<w:p>", "<w:r/>", 8 << 20, "</w:p>" + documentTail});
    case Hostile::EntityBomb:
        return writeDocx(path, entityBomb());
    case Hostile::NestedElements:
        return writeDocx(path, nested("<w:x>", "</w:x>", 100000));
    case Hostile::NestedTables:
        // Each level opens three elements, so 33,334 levels give 100,002 nested elements, about as
        // many as the plain nesting above.
        return writeDocx(path, nested("<w:tbl><w:tr><w:tc>", "</w:tc></w:tr></w:tbl>", 33334));
    case Hostile::NestedContentControls:
        // Two elements per level: 50,000 levels again make 100,000 nested elements.
        return writeDocx(path, nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", 50000));
    case Hostile::NotAZip:
        // The first four bytes are those of a ZIP local file header, so a check of the signature
        // alone would accept the file.
        return writeFile(path, "PK\x03\x04 this is not a zip archive");
    case Hostile::PageTreeSelfLoop:
        // Object 2 is the page tree node itself, so following the kids leads straight back to it
        // before the page is reached. The next kind lists the page first, so a reader finds one
        // good page before it meets the loop.
        return writeFile(path, pageTreePdf("2 0 R 3 0 R"));
    case Hostile::PageTreeLoopAfterPage:
        return writeFile(path, pageTreePdf("3 0 R 2 0 R"));
    case Hostile::TruncatedPdf: {
        const QByteArray pdf = pageTreePdf("3 0 R");
        // The match is 7 bytes long, so a cut 10 bytes after its start keeps only the first 3
        // bytes of the content, "BT ", and nothing that follows.
        return writeFile(path, pdf.left(pdf.indexOf("stream\n") + 10));
    }
    case Hostile::Folder:
        return QDir().mkpath(path);
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Everything a worker sends, in the order it reaches this thread.
struct Batch
{
    QStringList processed;
    QList<QStringList> rows;
    bool finished = false;
};

} // namespace

// Lets Qt Test store the enumeration in a data column and fetch it again. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Hostile)

class TestRobustness : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void hostileInput_data();
    void hostileInput();
    void awkwardPaths_data();
    void awkwardPaths();
    void failedConversionKeepsEarlierOutput_data();
    void failedConversionKeepsEarlierOutput();

private:
    // Held by pointer so that init can replace the folder before each row; destroying the old
    // object removes its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }
    // `batch` must outlive the call's event loop, as the connected lambdas write to it by
    // reference.
    bool run(WorkThread& worker, Batch& batch);
};

void TestRobustness::init()
{
    // Qt Test calls init before every data row, not just once per test function.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Runs the batch to its end, false if it did not end in time.
bool TestRobustness::run(WorkThread& worker, Batch& batch)
{
    // With `this` as context, the lambdas run in the test's own thread, so the batch needs no
    // lock. They are connected before the thread starts, so no signal is missed.
    connect(&worker, &WorkThread::processed, this, [&](const QString& p) { batch.processed << p; });
    connect(&worker, &WorkThread::results, this, [&](const QStringList& row) { batch.rows << row; });
    connect(&worker, &QThread::finished, this, [&] { batch.finished = true; });
    worker.start();
    // qWaitFor keeps processing events while it waits. Without that, the queued signals would not
    // be delivered and `finished` would stay false.
    return QTest::qWaitFor([&] { return batch.finished; }, batchTimeoutMs);
}

void TestRobustness::hostileInput_data()
{
    QTest::addColumn<QString>("name");
    // Which file to build; the name's extension is set separately, so a folder can be tried both
    // as .pdf and as .docx.
    QTest::addColumn<Hostile>("kind");
    // What a sound reader may answer; "Created" only with exactly `text`.
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QByteArray>("text");

    // "Failed" alone is for input with no text worth keeping; `eitherWay` accepts a refusal too,
    // since a reader may set its own limits on size or depth.
    const QStringList mustFail{QStringLiteral("Failed")};
    const QStringList eitherWay{QStringLiteral("Created"), QStringLiteral("Failed")};
    QTest::newRow("zip bomb of whitespace")
        << "bomb.docx" << Hostile::ZipBombWhitespace << eitherWay << QByteArray("bomb\nend");
    QTest::newRow("zip bomb of one tag") << "tags.docx" << Hostile::ZipBombRepeatedTag << eitherWay << QByteArray();
    // Word refuses a DOCTYPE in a package; so does a reader that never expands entities.
    QTest::newRow("billion laughs") << "laughs.docx" << Hostile::EntityBomb << mustFail << QByteArray();
    QTest::newRow("100,000 nested elements")
        << "nested.docx" << Hostile::NestedElements << eitherWay << QByteArray("deep");
    QTest::newRow("nested tables 33,334 deep")
        << "tables.docx" << Hostile::NestedTables << eitherWay << QByteArray("deep");
    QTest::newRow("nested content controls 50,000 deep")
        << "controls.docx" << Hostile::NestedContentControls << eitherWay << QByteArray("deep");
    QTest::newRow("zip signature, no zip") << "fake.docx" << Hostile::NotAZip << mustFail << QByteArray();
    QTest::newRow("page tree kid is itself") << "loop.pdf" << Hostile::PageTreeSelfLoop << mustFail << QByteArray();
    QTest::newRow("page tree loops after a page")
        << "loop2.pdf" << Hostile::PageTreeLoopAfterPage << mustFail << QByteArray();
    QTest::newRow("PDF cut inside its content") << "cut.pdf" << Hostile::TruncatedPdf << mustFail << QByteArray();
    QTest::newRow("folder named .pdf") << "folder.pdf" << Hostile::Folder << mustFail << QByteArray();
    QTest::newRow("folder named .docx") << "folder.docx" << Hostile::Folder << mustFail << QByteArray();
}

// The hostile file between two good ones: three rows in order, the good
// outputs whole, the hostile one answered within the time limit.
void TestRobustness::hostileInput()
{
    QFETCH(QString, name);
    QFETCH(Hostile, kind);
    QFETCH(QStringList, allowed);
    QFETCH(QByteArray, text);

    const QString before = path(QStringLiteral("before.pdf"));
    const QString hostile = path(name);
    const QString after = path(QStringLiteral("after.pdf"));
    // The neighbours are ordinary PDFs, so a change in their rows or texts can only come from how
    // the batch handled the file between them.
    QVERIFY(PdfFixtures::writePdf(before, {QStringLiteral("before")}));
    QVERIFY(makeHostile(hostile, kind));
    QVERIFY(PdfFixtures::writePdf(after, {QStringLiteral("after")}));

    WorkThread worker({before, hostile, after});
    Batch batch;
    QVERIFY2(run(worker, batch), "the batch did not finish in time");
    // Every path is reported once and in list order, the hostile one included, whether or not it
    // could be converted.
    QCOMPARE(batch.processed, QStringList({before, hostile, after}));
    QCOMPARE(batch.rows.size(), 3);
    QCOMPARE(batch.rows.at(0),
             QStringList({QStringLiteral("before.pdf"), QStringLiteral("before.txt"), QStringLiteral("Created")}));
    QCOMPARE(batch.rows.at(2),
             QStringList({QStringLiteral("after.pdf"), QStringLiteral("after.txt"), QStringLiteral("Created")}));

    // A row holds the source name, the output name and the status. value gives an empty string for
    // a missing column, so a row that is too short fails the comparison instead of stopping on an
    // index check.
    const QStringList row = batch.rows.at(1);
    QCOMPARE(row.value(0), name);
    QVERIFY2(allowed.contains(row.value(2)), qPrintable(row.join(QLatin1Char(' '))));
    const QString output = path(QStringLiteral("txt/") + QFileInfo(name).completeBaseName() + QStringLiteral(".txt"));
    if (row.value(2) == QLatin1String("Created")) {
        // The expected text uses \n, the output the platform's line end, with one more after the
        // last line. An empty `text` thus expects a file with a single line end.
        QCOMPARE(readAll(output), text.replace('\n', lineEnd) + lineEnd);
    } else {
        QCOMPARE(row.value(1), QStringLiteral("-"));
        // A failure must give a reason, asked for by source path, and leave no output file, not
        // even an empty one.
        QVERIFY(!worker.failureReason(hostile).isEmpty());
        QVERIFY(!QFileInfo::exists(output));
    }
    QCOMPARE(readAll(path(QStringLiteral("txt/before.txt"))), "before" + lineEnd);
    QCOMPARE(readAll(path(QStringLiteral("txt/after.txt"))), "after" + lineEnd);
}

void TestRobustness::awkwardPaths_data()
{
    QTest::addColumn<QString>("folder"); // relative to the temporary folder
    QTest::addColumn<QString>("name");

    QTest::newRow("emoji") << QString() << QStringLiteral("r\u00e9sum\u00e9 \U0001F4C4\U0001F600.pdf");
    QTest::newRow("characters Windows forbids") << QString() << QStringLiteral("a:b*c?d<e>f|g\"h.pdf");
    QTest::newRow("emoji folder") << QStringLiteral("\U0001F4C1 f\u00fcr/") << QStringLiteral("x.pdf");
    // Past the 260 characters that old Windows programs assume, in folders of 100.
    QTest::newRow("path of 300 characters")
        << QString(QString(99, QLatin1Char('d')) + QLatin1Char('/')).repeated(3) << QStringLiteral("long.pdf");
    // 251 letters and ".pdf" make 255, the longest name common file systems take. The .txt name is
    // just as long, so there is no room to append anything to it.
    QTest::newRow("longest file name") << QString() << QString(251, QLatin1Char('n')) + QStringLiteral(".pdf");
}

// Names the file systems allow but people rarely type: the text lands in txt
// beside the source under the same stem, and the row names both.
void TestRobustness::awkwardPaths()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);

    // Without a folder, "." stands for the temporary folder itself, because mkpath refuses an
    // empty name.
    QVERIFY(QDir(dir->path()).mkpath(folder.isEmpty() ? QStringLiteral(".") : folder));
    const QString source = path(folder + name);
    QVERIFY(source.size() > name.size());
    QVERIFY(PdfFixtures::writePdf(source, {QStringLiteral("awkward")}));

    WorkThread worker({source});
    Batch batch;
    QVERIFY(run(worker, batch));
    // Cuts off the four characters of ".pdf", which ends every name in the table.
    const QString stem = name.left(name.size() - 4);
    QCOMPARE(batch.rows, QList<QStringList>({{name, stem + QStringLiteral(".txt"), QStringLiteral("Created")}}));
    QCOMPARE(readAll(path(folder + QStringLiteral("txt/") + stem + QStringLiteral(".txt"))), "awkward" + lineEnd);
}

void TestRobustness::failedConversionKeepsEarlierOutput_data()
{
    QTest::addColumn<Hostile>("kind");

    // The kinds fail in different ways: one is no archive, one is a good archive with a part that
    // must be refused, and one is not a file at all.
    QTest::newRow("not a zip") << Hostile::NotAZip;
    QTest::newRow("entity bomb") << Hostile::EntityBomb;
    QTest::newRow("folder") << Hostile::Folder;
}

// x.pdf converted, then x.docx of the same stem fails: in the same batch and
// in a later one, txt/x.txt still holds the PDF's text.
void TestRobustness::failedConversionKeepsEarlierOutput()
{
    QFETCH(Hostile, kind);

    const QString pdf = path(QStringLiteral("x.pdf"));
    const QString docx = path(QStringLiteral("x.docx"));
    QVERIFY(PdfFixtures::writePdf(pdf, {QStringLiteral("from the PDF")}));
    QVERIFY(makeHostile(docx, kind));
    // Both sources map to this one path, so a converter that opened or cleared its output before
    // reading the source would destroy the PDF's text.
    const QString output = path(QStringLiteral("txt/x.txt"));

    {
        WorkThread worker({pdf, docx});
        Batch batch;
        QVERIFY(run(worker, batch));
        QCOMPARE(batch.rows,
                 QList<QStringList>({{QStringLiteral("x.pdf"), QStringLiteral("x.txt"), QStringLiteral("Created")},
                                     {QStringLiteral("x.docx"), QStringLiteral("-"), QStringLiteral("Failed")}}));
        QCOMPARE(readAll(output), "from the PDF" + lineEnd);
    }
    {
        // A new worker knows nothing of the first batch, so the earlier output has to survive
        // without any record of who wrote it.
        WorkThread worker({docx});
        Batch batch;
        QVERIFY(run(worker, batch));
        QCOMPARE(batch.rows.size(), 1);
        QCOMPARE(batch.rows.at(0).value(2), QStringLiteral("Failed"));
        QCOMPARE(readAll(output), "from the PDF" + lineEnd);
    }
    // Nothing half-written left beside it.
    QCOMPARE(QDir(path(QStringLiteral("txt"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("x.txt")});
}

QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
