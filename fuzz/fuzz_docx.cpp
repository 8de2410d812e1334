// The DOCX reader on arbitrary bytes: it either returns a document or throws
// ConversionError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCXtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.docx", data, size);
    // Comments on: every part the reader knows is read.
    ExtractOptions options;
    options.comments = true;
    try {
        // With the core properties, which the text alone does not read.
        read_docx(path, {}, options);
    } catch (const ConversionError&) {
    }
    return 0;
}
