#include "helper_DocumentFormats.h"

#include "helper_ConversionError.h"
#include "helper_DOCXtoText.h"
#include "helper_FileIO.h"
#include "helper_LanguageGuess.h"
#include "helper_PDFtoText.h"

namespace {

using Reader = Document (*)(const QString& path, const ProgressCallback& progress, const ExtractOptions& options);
using TextReader = std::optional<QString> (*)(const QString& path, const ProgressCallback& progress,
                                              const ExtractOptions& options);

struct FormatRow
{
    DocumentFormat format;
    QString name; // the document's "format" when its reader does not say
    Reader read;
    bool paged = false; // its reader honours ExtractOptions::pages
};

// A reader that gives its text as one string, as a row's reader: `paged`
// when its form feeds separate pages.
template <TextReader readText, bool paged>
Document fromText(const QString& path, const ProgressCallback& progress, const ExtractOptions& options)
{
    return documentFromText(QString(), readText(path, progress, options), paged);
}

Document readDocx(const QString& path, const ProgressCallback& progress, const ExtractOptions&)
{
    return read_docx(path, progress);
}

const std::vector<FormatRow>& rows()
{
    static const std::vector<FormatRow> table{
        {{QStringLiteral("Word Documents"), {QStringLiteral(".docx")}}, QStringLiteral("docx"), readDocx},
        {{QStringLiteral("PDF Documents"), {QStringLiteral(".pdf")}}, QStringLiteral("pdf"), read_pdf, true},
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

Document read_document(const QString& path, const QString& openPath, const ProgressCallback& progress,
                       const ExtractOptions& options)
{
    const FormatRow* row = rowFor(path);
    if (!row)
        throw ConversionError(DocumentFormats::notConvertedReason());
    if (!options.pages.isEmpty() && !row->paged)
        throw ConversionError(QStringLiteral("--pages applies to paged formats only"));
    Document document = row->read(openPath, progress, options);
    if (document.format.isEmpty())
        document.format = row->name;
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
