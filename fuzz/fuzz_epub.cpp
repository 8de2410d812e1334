// The EPUB reader on arbitrary bytes, its package metadata and structure
// too, written as Markdown: it either returns a document or throws
// ConversionError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_EPUBtoText.h"
#include "helpers/helper_Markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.epub", data, size);
    try {
        ExtractOptions options;
        options.blocks = true;
        documentMarkdown(read_epub(path, {}, options));
    } catch (const ConversionError&) {
    }
    return 0;
}
