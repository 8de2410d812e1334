// The ODT reader on arbitrary bytes: it either returns a document or throws
// ConversionError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_Markdown.h"
#include "helpers/helper_ODTtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.odt", data, size);
    // Blocks on: the structure is built beside the text, and written as
    // Markdown.
    ExtractOptions options;
    options.blocks = true;
    try {
        documentMarkdown(read_odt(path, {}, options));
        // Without blocks: the body split where its editor broke pages.
        options.blocks = false;
        documentJson(read_odt(path, {}, options), path);
    } catch (const ConversionError&) {
    }
    return 0;
}
