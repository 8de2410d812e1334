#include "helper_DOCXtoText.h"

#include "helper_ConversionError.h"

// Placeholder until the DOCX reader lands; keeps the engine linkable.
QString convert_docx_to_txt(const QString&)
{
    throw ConversionError(QStringLiteral("DOCX support not built"));
}
