#include "helper_DocumentFormats.h"

#include "helper_CompoundFile.h"
#include "helper_ConversionError.h"
#include "helper_DOCXtoText.h"
#include "helper_DOCXtoText_embedded.h"
#include "helper_DOCtoText.h"
#include "helper_EPUBtoText.h"
#include "helper_FileIO.h"
#include "helper_LanguageGuess.h"
#include "helper_ODTtoText.h"
#include "helper_PDFtoText.h"
#include "helper_PPTXtoText.h"
#include "helper_RTFtoText.h"

namespace {

// Bytes read to tell what a file really is.
constexpr int kSniffBytes = 1024;

// `kind` is the extension that names the format read, lower case without the
// dot: the path a reader opens may have none.
using Reader = Document (*)(const QString& path, const QString& kind, const ProgressCallback& progress,
                            const ExtractOptions& options);
// Whether a file's first bytes are of the row's format.
using Signature = bool (*)(const QByteArray& head);

struct FormatRow
{
    DocumentFormat format;
    Reader read;
    Signature signature;
    bool paged = false; // its reader honours ExtractOptions::pages
};

Document readDocx(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions& options)
{
    return read_docx(path, progress, options);
}

Document readDoc(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions& options)
{
    return read_doc(path, progress, options);
}

Document readRtf(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions&)
{
    return read_rtf(path, progress);
}

bool isZip(const QByteArray& head)
{
    return head.startsWith("PK\x03\x04");
}

bool isPdf(const QByteArray& head)
{
    // Readers accept a header anywhere in the first kilobyte.
    return head.contains("%PDF-");
}

bool isRtf(const QByteArray& head)
{
    return head.startsWith("{\\rtf");
}

// FictionBook is XML with a <body>, so it must be known before a web page is;
// a MOBI book names itself at offset 60.
bool isEbook(const QByteArray& head)
{
    return head.contains("<FictionBook") || head.mid(60, 8) == "BOOKMOBI" || head.mid(60, 8) == "TEXtREAd";
}

Document readOdt(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions& options)
{
    return read_odt(path, progress, options);
}

Document readPptx(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions& options)
{
    return read_pptx(path, progress, options);
}

// MuPDF's EPUB handler loses whole books (those with an encryption.xml for
// their fonts alone) and lays chapters out into pages: the book's own spine,
// read as HTML, gives more of the text.
Document readEpub(const QString& path, const QString&, const ProgressCallback& progress, const ExtractOptions&)
{
    return read_epub(path, progress);
}

Document readWithMuPDF(const QString& path, const QString& kind, const ProgressCallback& progress,
                       const ExtractOptions& options)
{
    return read_pdf(path, progress, options, kind);
}

const std::vector<FormatRow>& rows()
{
    static const std::vector<FormatRow> table{
        {{QStringLiteral("Word Documents"), {QStringLiteral(".docx")}}, readDocx, isZip},
        {{QStringLiteral("Word 97-2003 Documents"), {QStringLiteral(".doc"), QStringLiteral(".dot")}},
         readDoc,
         CompoundFile::hasSignature},
        {{QStringLiteral("OpenDocument Text"), {QStringLiteral(".odt"), QStringLiteral(".ott")}}, readOdt, isZip},
        {{QStringLiteral("PowerPoint Presentations"),
          {QStringLiteral(".pptx"), QStringLiteral(".pptm"), QStringLiteral(".ppsx"), QStringLiteral(".potx")}},
         readPptx,
         isZip},
        {{QStringLiteral("PDF Documents"), {QStringLiteral(".pdf")}}, readWithMuPDF, isPdf, true},
        {{QStringLiteral("Rich Text Documents"), {QStringLiteral(".rtf")}}, readRtf, isRtf},
        {{QStringLiteral("EPUB Books"), {QStringLiteral(".epub")}}, readEpub, isZip},
        {{QStringLiteral("E-books"), {QStringLiteral(".fb2"), QStringLiteral(".mobi")}}, readWithMuPDF, isEbook, true},
        {{QStringLiteral("XPS Documents"), {QStringLiteral(".xps"), QStringLiteral(".oxps")}},
         readWithMuPDF,
         isZip,
         true},
        {{QStringLiteral("Comic Book Archives"), {QStringLiteral(".cbz")}}, readWithMuPDF, isZip, true},
    };
    return table;
}

bool isHtml(const QByteArray& head)
{
    const QByteArray lower = head.trimmed().toLower();
    return lower.startsWith("<!doctype html") || lower.startsWith("<html") || lower.contains("<html")
           || lower.contains("<body");
}

// The row for what the file really is: files renamed by users and mail
// systems (an RTF or DOCX named .doc) are read by their bytes. A file whose
// bytes its own row knows, or no row knows, goes to its own row, which names
// what is wrong.
const FormatRow* rowForContent(const FormatRow& own, const QByteArray& head)
{
    if (own.signature && own.signature(head))
        return &own;
    for (const FormatRow& row : rows())
        if (row.signature && row.signature(head))
            return &row;
    return nullptr;
}

QByteArray readHead(const QString& path)
{
    const std::unique_ptr<QFile> file = FileIO::openInputFile(path);
    return file->read(kSniffBytes);
}

// A web page saved under a document's name: its text, as an HTML chunk of a
// DOCX is read. Bounded like a document part.
QString htmlText(const QString& path)
{
    constexpr qint64 kMaxHtmlBytes = qint64(256) << 20;
    const std::unique_ptr<QFile> file = FileIO::openInputFile(path);
    if (file->size() > kMaxHtmlBytes)
        throw ConversionError(QStringLiteral("document too large"));
    return htmlChunkLines(file->readAll()).join(QLatin1Char('\n'));
}

const FormatRow* rowFor(const QString& path)
{
    const QString extension = FileIO::getExtension(path).toLower();
    if (extension.isEmpty())
        return nullptr;
    for (const FormatRow& row : rows())
        if (row.format.extensions.contains(extension))
            return &row;
    return nullptr;
}

} // namespace

namespace DocumentFormats {

const std::vector<DocumentFormat>& all()
{
    static const std::vector<DocumentFormat> formats = [] {
        std::vector<DocumentFormat> list;
        for (const FormatRow& row : rows())
            list.push_back(row.format);
        return list;
    }();
    return formats;
}

QStringList extensions()
{
    QStringList list;
    for (const DocumentFormat& format : all())
        list += format.extensions;
    return list;
}

bool accepts(const QString& path)
{
    return rowFor(path) != nullptr;
}

QString notConvertedReason()
{
    return QStringLiteral("not a document format Plainsmith reads");
}

} // namespace DocumentFormats

namespace {

// What a reader left to the dispatch: the format read, and the language when
// the file declares none and it is asked for.
Document completed(Document document, const QString& format, const ExtractOptions& options)
{
    if (document.format.isEmpty())
        document.format = format;
    if (options.guessLanguage && document.metadata.language.isEmpty()) {
        // The guesser reads 64 KiB at most: a long text is not copied whole.
        QString start;
        for (const Document::Page& page : document.pages) {
            start += page.text.left(64 * 1024 - start.size());
            if (start.size() >= 64 * 1024)
                break;
            start += QLatin1Char('\n');
        }
        document.metadata.language = guessLanguage(start);
    }
    return document;
}

} // namespace

Document read_document(const QString& path, const QString& openPath, const ProgressCallback& progress,
                       const ExtractOptions& options)
{
    const FormatRow* row = rowFor(path);
    if (!row)
        throw ConversionError(DocumentFormats::notConvertedReason());
    const QString kind = FileIO::getExtension(path).toLower().mid(1);
    const QByteArray head = readHead(openPath);
    const FormatRow* actual = rowForContent(*row, head);
    if (!actual && isHtml(head))
        return completed(documentFromText(QString(), htmlText(openPath), false), QStringLiteral("html"), options);
    if (!actual)
        actual = row;
    if (!options.pages.isEmpty() && !actual->paged)
        throw ConversionError(QStringLiteral("--pages applies to paged formats only"));
    // A file read as another format than its name says is that format's kind.
    const QString actualKind = actual == row ? kind : actual->format.extensions.constFirst().mid(1);
    return completed(actual->read(openPath, actualKind, progress, options),
                     actual->format.extensions.constFirst().mid(1), options);
}
