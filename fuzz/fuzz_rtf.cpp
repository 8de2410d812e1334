// The RTF reader on arbitrary bytes, its \info group and its structure too,
// written as Markdown: it either returns a document or throws ConversionError;
// anything else (a crash, a sanitizer report, another exception, a hang) is a
// finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_Markdown.h"
#include "helpers/helper_RTFtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.rtf", data, size);
    try {
        ExtractOptions options;
        options.blocks = true;
        documentMarkdown(read_rtf(path, {}, options));
    } catch (const ConversionError&) {
    }
    return 0;
}
