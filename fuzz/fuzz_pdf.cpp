// The PDF path (MuPDF and our layer around it) on arbitrary bytes: it returns
// text or none, or throws ConversionError; anything else is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_PDFtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.pdf", data, size);
    try {
        convert_pdf_to_txt(path);
    } catch (const ConversionError&) {
    }
    return 0;
}
