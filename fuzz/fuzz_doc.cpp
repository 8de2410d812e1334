// The Word 97-2003 reader (and the compound file reader below it, its summary information, and the
// decryption of Word packages saved with a password, tried with one) on
// arbitrary bytes, the structure too, written as Markdown: it either returns
// a document or throws ConversionError; anything else (a crash, a sanitizer
// report, another exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_DOCtoText.h"
#include "helpers/helper_Markdown.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.doc", data, size);
    try {
        ExtractOptions options;
        options.passwords = {QByteArrayLiteral("password")};
        options.blocks = true;
        documentMarkdown(read_doc(path, {}, options));
    } catch (const ConversionError&) {
    }
    return 0;
}
