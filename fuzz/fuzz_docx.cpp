// The DOCX reader on arbitrary bytes: it either returns a document or throws
// ConversionError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCXtoText.h"
#include "helpers/helper_Markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.docx", data, size);
    // Comments on: every part the reader knows is read; blocks on: the
    // structure is built beside the text, and written as Markdown.
    ExtractOptions options;
    options.comments = true;
    options.blocks = true;
    try {
        // With the core properties, which the text alone does not read.
        documentMarkdown(read_docx(path, {}, options));
        // Without blocks: the body split where its editor broke pages.
        options.blocks = false;
        documentJson(read_docx(path, {}, options), path);
    } catch (const ConversionError&) {
    }
    return 0;
}
