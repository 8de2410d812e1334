#include "helper_BatchReport.h"

namespace {

const char hexDigits[] = "0123456789abcdef";

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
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
            if (isControl(c)) {
                const auto byte = static_cast<unsigned char>(c);
                escaped += "\\x";
                escaped += hexDigits[byte >> 4];
                escaped += hexDigits[byte & 0xf];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

QByteArray jsonString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray json;
    json.reserve(utf8.size() + 2);
    json += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (isControl(c)) {
                const auto byte = static_cast<unsigned char>(c);
                json += "\\u00";
                json += hexDigits[byte >> 4];
                json += hexDigits[byte & 0xf];
            } else {
                json += c;
            }
        }
    }
    json += '"';
    return json;
}

QByteArray formatReportRow(const FileReport& report, ReportFormat format)
{
    if (format == ReportFormat::Tsv) {
        return escapeReportField(report.input) + '\t'
               + (report.output.isEmpty() ? QByteArray("-") : escapeReportField(report.output)) + '\t'
               + statusWord(report.status).toUtf8() + '\n';
    }
    const QByteArray null("null");
    return "{\"input\":" + jsonString(report.input)
           + ",\"output\":" + (report.output.isEmpty() ? null : jsonString(report.output))
           + ",\"status\":" + jsonString(statusWord(report.status))
           + ",\"reason\":" + (report.reason.isEmpty() ? null : jsonString(report.reason))
           + ",\"pages\":" + QByteArray::number(report.pages) + ",\"bytes\":" + QByteArray::number(report.bytes)
           + ",\"seconds\":" + QByteArray::number(report.seconds, 'f', 3) + "}\n";
}
