#include "helper_DocumentFormats.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText.h"
#include "helper_EPUBtoText.h"
#include "helper_FileIO.h"
#include "helper_ODTtoText.h"
#include "helper_PDFtoText.h"
#include "helper_PPTXtoText.h"

namespace {

// `kind` is the extension the user's name gives, lower case without the dot:
// the path a reader opens may have none.
using Reader = std::optional<QString> (*)(const QString& path, const QString& kind, const ProgressCallback& progress,
                                          const ExtractOptions& options);

struct FormatRow
{
    DocumentFormat format;
    Reader read;
};

std::optional<QString> readDocx(const QString& path, const QString&, const ProgressCallback& progress,
                                const ExtractOptions&)
{
    return convert_docx_to_txt(path, progress);
}

std::optional<QString> readOdt(const QString& path, const QString&, const ProgressCallback& progress,
                               const ExtractOptions&)
{
    return convert_odt_to_txt(path, progress);
}

std::optional<QString> readPptx(const QString& path, const QString&, const ProgressCallback& progress,
                                const ExtractOptions&)
{
    return convert_pptx_to_txt(path, progress);
}

// MuPDF's EPUB handler loses whole books (those with an encryption.xml for
// their fonts alone) and lays chapters out into pages: the book's own spine,
// read as HTML, gives more of the text.
std::optional<QString> readEpub(const QString& path, const QString&, const ProgressCallback& progress,
                                const ExtractOptions&)
{
    return convert_epub_to_txt(path, progress);
}

std::optional<QString> readWithMuPDF(const QString& path, const QString& kind, const ProgressCallback& progress,
                                     const ExtractOptions& options)
{
    return convert_pdf_to_txt(path, progress, options, kind);
}

const std::vector<FormatRow>& rows()
{
    static const std::vector<FormatRow> table{
        {{QStringLiteral("Word Documents"), {QStringLiteral(".docx")}}, readDocx},
        {{QStringLiteral("OpenDocument Text"), {QStringLiteral(".odt"), QStringLiteral(".ott")}}, readOdt},
        {{QStringLiteral("PowerPoint Presentations"),
          {QStringLiteral(".pptx"), QStringLiteral(".pptm"), QStringLiteral(".ppsx"), QStringLiteral(".potx")}},
         readPptx},
        {{QStringLiteral("PDF Documents"), {QStringLiteral(".pdf")}}, readWithMuPDF},
        {{QStringLiteral("EPUB Books"), {QStringLiteral(".epub")}}, readEpub},
        {{QStringLiteral("E-books"), {QStringLiteral(".fb2"), QStringLiteral(".mobi")}}, readWithMuPDF},
        {{QStringLiteral("XPS Documents"), {QStringLiteral(".xps"), QStringLiteral(".oxps")}}, readWithMuPDF},
        {{QStringLiteral("Comic Book Archives"), {QStringLiteral(".cbz")}}, readWithMuPDF},
    };
    return table;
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

std::optional<QString> read_document(const QString& path, const QString& openPath, const ProgressCallback& progress,
                                     const ExtractOptions& options)
{
    const FormatRow* row = rowFor(path);
    if (!row)
        throw ConversionError(DocumentFormats::notConvertedReason());
    return row->read(openPath, FileIO::getExtension(path).toLower().mid(1), progress, options);
}
