// The RTF reader (its \info group too) on arbitrary bytes: it either returns text or throws
// ConversionError; anything else (a crash, a sanitizer report, another
// exception, a hang) is a finding.
#include "FuzzFile.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_RTFtoText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = writeFuzzFile("input.rtf", data, size);
    try {
        convert_rtf_to_txt(path);
    } catch (const ConversionError&) {
    }
    return 0;
}
