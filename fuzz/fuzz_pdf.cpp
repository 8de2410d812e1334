// The PDF path (MuPDF and our layer around it) on arbitrary bytes, under the
// worker's kind of memory cap: it returns a document, or throws
// ConversionError; anything else is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_Markdown.h"
#include "helpers/helper_PDFtoText.h"

namespace {

// The worker caps MuPDF's memory, so a document that asks for more fails
// cleanly there; the fuzzer does the same, at half the worker's cap so that
// the sanitizers' own overhead stays under the 2 GiB a finding starts at.
// OCR stays off: Tesseract spends seconds on every page with a picture (past
// the 30 s that counts as a hang, and over 1 GiB under the sanitizers for a
// large one), so the run would go to Tesseract instead of to the parser.
ExtractOptions workerLike()
{
    limit_pdf_memory(ConversionLimits().memoryBytes / 2);
    ExtractOptions options;
    options.ocr = false;
    // The outline is read and matched to the pages' lines.
    options.blocks = true;
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ExtractOptions options = workerLike();
    const QString path = writeFuzzFile("input.pdf", data, size);
    try {
        documentMarkdown(read_pdf(path, {}, options));
    } catch (const ConversionError&) {
    }
    return 0;
}
