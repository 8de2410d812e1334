/*
 * Formats batch results as single report lines, in TSV or JSON. Both forms pass their text through
 * backslashEscaped(), which differs between them only in the quote it protects and the prefix of
 * its hex escapes. Since line feeds inside fields are escaped, the one that formatReportRow()
 * appends is the row's only one.
 */
#include "helper_BatchReport.h"

namespace {

const char hexDigits[] = "0123456789abcdef";

bool isControl(char c)
{
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Line ends, tabs and the backslash as C writes them, `quote` (unless NUL)
// behind a backslash, other control characters as `hexPrefix` and two hex
// digits: whatever a name holds, the field stays on its line.
QByteArray backslashEscaped(const QString& text, char quote, const char* hexPrefix)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            // Without the NUL test, a NUL in the text would match the "no quote" value and be
            // written raw behind a backslash.
            if (c != '\0' && c == quote) {
                escaped += '\\';
                escaped += c;
            } else if (isControl(c)) {
                const auto byte = static_cast<unsigned char>(c);
                escaped += hexPrefix;
                escaped += hexDigits[byte >> 4];
                escaped += hexDigits[byte & 0xf];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

} // namespace

QString statusWord(FileReport::Status status)
{
    switch (status) {
    case FileReport::Status::Created:
        return QStringLiteral("Created");
    case FileReport::Status::Skipped:
        return QStringLiteral("Skipped");
    case FileReport::Status::Failed:
        break;
    }
    return QStringLiteral("Failed");
}

QByteArray escapeReportField(const QString& text)
{
    return backslashEscaped(text, '\0', "\\x");
}

QByteArray jsonString(const QString& text)
{
    // JSON wants four hex digits; control bytes here are at most 0x7f, so "00" and two digits
    // suffice.
    return '"' + backslashEscaped(text, '"', "\\u00") + '"';
}

QByteArray formatReportRow(const FileReport& report, ReportFormat format)
{
    if (format == ReportFormat::Tsv) {
        return escapeReportField(report.input) + '\t'
               + (report.output.isEmpty() ? QByteArray("-") : escapeReportField(report.output)) + '\t'
               + statusWord(report.status).toUtf8() + '\n';
    }
    // Written without quotes, so a reader can tell a missing value from a text that says "null".
    const QByteArray null("null");
    QByteArray ocrPages;
    // The comma goes before every page but the first: pages 3 and 7 give "3,7", and no pages give
    // an empty list.
    for (const int page : report.ocrPages)
        ocrPages += (ocrPages.isEmpty() ? "" : ",") + QByteArray::number(page);
    return "{\"input\":" + jsonString(report.input)
           + ",\"output\":" + (report.output.isEmpty() ? null : jsonString(report.output))
           + ",\"status\":" + jsonString(statusWord(report.status))
           + ",\"reason\":" + (report.reason.isEmpty() ? null : jsonString(report.reason))
           + ",\"pages\":" + QByteArray::number(report.pages) + ",\"ocr_pages\":[" + ocrPages + "],\"bytes\":"
           + QByteArray::number(report.bytes) + ",\"seconds\":" + QByteArray::number(report.seconds, 'f', 3) + "}\n";
}
