#include "helper_PDFtoText.h"

#include "helper_ConversionError.h"
#include "helper_FileIO.h"
#include "helper_OCR.h"
#include "helper_PDFtoText_fitz.h"

#include <QFile>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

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
    if (!FileIO::openInputFile(path)->read(1024).contains("%PDF-"))
        throw ConversionError(QStringLiteral("not a PDF file"));
}

QString reasonFor(pdftext_status status)
{
    switch (status) {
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

void check(pdftext_status status)
{
    if (status != PDFTEXT_OK)
        throw ConversionError(reasonFor(status));
}

QString pageText(const pdftext_job* job)
{
    size_t length = 0;
    const char* data = pdftext_job_text(job, &length);
    if (length > size_t(INT_MAX))
        throw ConversionError(QStringLiteral("too much text for one file"));
    return QString::fromUtf8(data, int(length));
}

// The page's text read from its picture, laid out as MuPDF lays out a page:
// the last block followed by a blank line. Empty when OCR found nothing.
QString recognisedText(pdftext_job* job, int index, OcrEngine& ocr)
{
    pdftext_gray_image rendered;
    check(pdftext_job_render_page(job, index, OcrEngine::resolution, &rendered));
    GrayImage image;
    image.width = rendered.width;
    image.height = rendered.height;
    image.stride = rendered.stride;
    image.resolution = rendered.resolution;
    image.bytes = rendered.samples;
    QString text = ocr.recognise(image);

    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    return text;
}

} // namespace

void limit_pdf_memory(qint64 bytes)
{
    pdftext_limit_memory(size_t(bytes));
}

bool pdf_memory_was_refused()
{
    return pdftext_memory_refused() != 0;
}

std::optional<QString> convert_pdf_to_txt(const QString& path, const ProgressCallback& progress,
                                          const ExtractOptions& options)
{
    checkPdfHeader(path);

    const JobPtr job(pdftext_job_new());
    if (!job)
        throw ConversionError(QStringLiteral("out of memory"));
    check(pdftext_job_open(job.get(), nameForMuPDF(path).constData()));

    // Made at the first page that shows a picture but holds no text: loading
    // its languages is slow, and most PDFs never need it.
    std::unique_ptr<OcrEngine> ocr;
    QString text;
    const int count = pdftext_job_page_count(job.get());
    const auto report = [&](int index, ExtractionProgress::Stage stage) {
        if (progress)
            progress({index + 1, count, stage});
    };
    for (int i = 0; i < count; ++i) {
        report(i, ExtractionProgress::Stage::Reading);
        if (i > 0)
            text += QStringLiteral("\f\n");
        check(pdftext_job_extract_page(job.get(), i));
        QString page = pageText(job.get());
        if (options.ocr && isBlank(page) && pdftext_job_page_has_images(job.get())) {
            if (!ocr)
                ocr = std::make_unique<OcrEngine>(options.ocrLanguages);
            if (ocr->isAvailable()) {
                report(i, ExtractionProgress::Stage::Recognising);
                const QString recognised = recognisedText(job.get(), i, *ocr);
                if (!recognised.isEmpty())
                    page = recognised;
            }
        }
        text += page;
    }

    // MuPDF ends every block with a blank line; the pages' trailing line ends
    // and form feeds (an empty last page) carry nothing.
    int end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('\n') || text.at(end - 1) == QLatin1Char('\f')))
        --end;
    text.truncate(end);

    if (isBlank(text)) {
        if (ocr && !ocr->isAvailable())
            throw ConversionError(QStringLiteral("no text found; OCR is not available"));
        return std::nullopt;
    }
    return text;
}
