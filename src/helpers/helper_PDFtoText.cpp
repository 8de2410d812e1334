#include "helper_PDFtoText.h"

#include "helper_ConversionError.h"
#include "helper_PDFtoText_fitz.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <memory>

namespace
{

struct JobDeleter
{
    void operator()(pdftext_job* job) const { pdftext_job_free(job); }
};
using JobPtr = std::unique_ptr<pdftext_job, JobDeleter>;

QByteArray nameForMuPDF(const QString& path)
{
#ifdef Q_OS_WIN
    // MuPDF's file opener takes UTF-8 names on Windows.
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// MuPDF "repairs" almost anything into a document with no pages, so a file
// without a PDF header in its first KiB (where readers look for it) is
// refused here, with a reason people understand.
void checkPdfHeader(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw ConversionError(QStringLiteral("file not found"));
    if (info.isDir())
        throw ConversionError(QStringLiteral("is a folder, not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConversionError(QStringLiteral("cannot read the file: ") + file.errorString());
    if (!file.read(1024).contains("%PDF-"))
        throw ConversionError(QStringLiteral("not a PDF file"));
}

QString reasonFor(pdftext_status status)
{
    switch (status)
    {
    case PDFTEXT_OUT_OF_MEMORY:
        return QStringLiteral("out of memory");
    case PDFTEXT_PASSWORD:
        return QStringLiteral("password protected");
    case PDFTEXT_COPY_FORBIDDEN:
        return QStringLiteral("text extraction not permitted by the document");
    case PDFTEXT_NO_PAGES:
        return QStringLiteral("the document has no pages");
    case PDFTEXT_CANNOT_OPEN:
    case PDFTEXT_DAMAGED:
    case PDFTEXT_OK:
        break;
    }
    return QStringLiteral("damaged PDF");
}

bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

} // namespace

std::optional<QString> convert_pdf_to_txt(const QString& path)
{
    checkPdfHeader(path);

    const JobPtr job(pdftext_job_new());
    if (!job)
        throw ConversionError(QStringLiteral("out of memory"));
    const pdftext_status status = pdftext_job_extract(job.get(), nameForMuPDF(path).constData());
    if (status != PDFTEXT_OK)
        throw ConversionError(reasonFor(status));

    size_t length = 0;
    const char* data = pdftext_job_text(job.get(), &length);
    if (length > size_t(INT_MAX))
        throw ConversionError(QStringLiteral("too much text for one file"));
    QString text = QString::fromUtf8(data, int(length));

    // MuPDF ends every block with a blank line; the pages' trailing line ends
    // and form feeds (an empty last page) carry nothing.
    int end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('\n') || text.at(end - 1) == QLatin1Char('\f')))
        --end;
    text.truncate(end);

    if (isBlank(text))
        return std::nullopt;
    return text;
}
