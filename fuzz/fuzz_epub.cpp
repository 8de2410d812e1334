// The EPUB reader on arbitrary bytes, its package metadata too: it either
// returns a document or throws ConversionError; anything else (a crash, a
// sanitizer report, another exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_EPUBtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.epub", data, size);
    try {
        read_epub(path);
    } catch (const ConversionError&) {
    }
    return 0;
}
