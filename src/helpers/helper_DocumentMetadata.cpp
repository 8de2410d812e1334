#include "helper_DocumentMetadata.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QXmlStreamReader>

namespace {

// Date and time fields as given (-1 when absent), checked and written out.
QString isoDate(int year, int month, int day, int hour, int minute, int second, const QString& offset)
{
    if (year < 0)
        return {};
    if (month >= 0 && (month < 1 || month > 12))
        return {};
    if (day >= 0 && !QDate(year, month, day).isValid())
        return {};
    if (hour >= 0 && !QTime(hour, qMax(minute, 0), qMax(second, 0)).isValid())
        return {};
    QString text = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
    if (month < 0)
        return text;
    text += QStringLiteral("-%1").arg(month, 2, 10, QLatin1Char('0'));
    if (day < 0)
        return text;
    text += QStringLiteral("-%1").arg(day, 2, 10, QLatin1Char('0'));
    if (hour < 0)
        return text;
    text += QStringLiteral("T%1:%2:%3")
                .arg(hour, 2, 10, QLatin1Char('0'))
                .arg(qMax(minute, 0), 2, 10, QLatin1Char('0'))
                .arg(qMax(second, 0), 2, 10, QLatin1Char('0'));
    return text + offset;
}

int number(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? value : -1;
}

// "+01:00" from the sign, hours and minutes; "Z" for a zero written as "Z";
// empty for none; a null string when out of range.
QString offsetText(const QString& sign, const QString& hours, const QString& minutes)
{
    if (sign.isEmpty())
        return QStringLiteral("");
    if (sign == QLatin1String("Z") || sign == QLatin1String("z"))
        return QStringLiteral("Z");
    const int h = number(hours);
    const int m = minutes.isEmpty() ? 0 : number(minutes);
    if (h < 0 || h > 14 || m < 0 || m > 59)
        return QString();
    return QStringLiteral("%1%2:%3").arg(sign).arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

QString dateFrom(const QRegularExpressionMatch& match, const QString& offset)
{
    if (!match.hasMatch() || offset.isNull())
        return {};
    const auto field = [&](int index) { return match.captured(index).isEmpty() ? -1 : number(match.captured(index)); };
    // Fields come in order: a day without a month is no date.
    int fields[6];
    bool ended = false;
    for (int i = 0; i < 6; ++i) {
        fields[i] = ended ? -1 : field(i + 1);
        ended = fields[i] < 0;
    }
    if (!offset.isEmpty() && fields[3] < 0)
        return {}; // an offset belongs to a time
    return isoDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], offset);
}

bool isNamespace(QStringView uri, const char* expected)
{
    return uri == QLatin1String(expected);
}

const char dcNamespace[] = "http://purl.org/dc/elements/1.1/";
const char xmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
const char pdfNamespace[] = "http://ns.adobe.com/pdf/1.3/";
const char rdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// An XMP property's place in the metadata; null when it is none of ours.
QString Document::Metadata::*fieldFor(QStringView uri, QStringView name, bool& isDate)
{
    isDate = false;
    if (isNamespace(uri, dcNamespace)) {
        if (name == QLatin1String("title"))
            return &Document::Metadata::title;
        if (name == QLatin1String("creator"))
            return &Document::Metadata::author;
        if (name == QLatin1String("description"))
            return &Document::Metadata::subject;
        if (name == QLatin1String("language"))
            return &Document::Metadata::language;
    } else if (isNamespace(uri, pdfNamespace)) {
        if (name == QLatin1String("Keywords"))
            return &Document::Metadata::keywords;
        if (name == QLatin1String("Producer"))
            return &Document::Metadata::producer;
    } else if (isNamespace(uri, xmpNamespace)) {
        if (name == QLatin1String("CreatorTool"))
            return &Document::Metadata::creator;
        isDate = true;
        if (name == QLatin1String("CreateDate"))
            return &Document::Metadata::created;
        if (name == QLatin1String("ModifyDate"))
            return &Document::Metadata::modified;
        isDate = false;
    }
    return nullptr;
}

// Longer values are cut: no title needs more.
constexpr int maxValueLength = 64 * 1024;

} // namespace

namespace DocumentMetadata {

QString isoDateFromPdf(const QString& raw)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:D\\s*:)?\\s*(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?\\s*"
                       "(?:([Zz])(?:00'?(?:00'?)?)?|([+-])(\\d{1,2})(?:'?(\\d{2})'?)?|')?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(raw);
    if (!match.hasMatch())
        return {};
    const QString sign = match.captured(7).isEmpty() ? match.captured(8) : match.captured(7);
    return dateFrom(match, offsetText(sign, match.captured(9), match.captured(10)));
}

QString isoDateFromW3c(const QString& raw)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{4})(?:-(\\d{2})(?:-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?"
                       "(?:([Zz])|([+-])(\\d{2}):?(\\d{2}))?)?)?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(raw);
    if (!match.hasMatch())
        return {};
    const QString sign = match.captured(7).isEmpty() ? match.captured(8) : match.captured(7);
    return dateFrom(match, offsetText(sign, match.captured(9), match.captured(10)));
}

void setDate(Document::Metadata& metadata, QString Document::Metadata::*field, const QString& name, const QString& raw,
             QString (*parse)(const QString&))
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString date = parse(trimmed);
    metadata.*field = date;
    if (date.isEmpty())
        metadata.raw.insert(name, trimmed.left(maxValueLength));
    else
        metadata.raw.remove(name);
}

void appendValue(QString& field, const QString& value, const QString& separator)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty() || field.size() >= maxValueLength)
        return;
    if (!field.isEmpty())
        field += separator;
    field += trimmed.left(maxValueLength - field.size());
}

void readXmp(const QByteArray& packet, Document::Metadata& metadata)
{
    QXmlStreamReader xml(packet);
    // The property being read, and the values of its rdf:li items.
    QString Document::Metadata::*field = nullptr;
    bool isDate = false;
    QString dateName;
    int depth = 0;
    int fieldDepth = 0;
    QStringList values;
    const auto store = [&](QString Document::Metadata::*target, bool date, const QString& name, const QString& value) {
        const QString trimmed = value.trimmed().left(maxValueLength);
        if (trimmed.isEmpty())
            return;
        // A date XMP garbles does not undo one the Info dictionary gave.
        if (date && isoDateFromW3c(trimmed).isEmpty() && !(metadata.*target).isEmpty())
            return;
        if (date)
            setDate(metadata, target, name, trimmed, isoDateFromW3c);
        else
            metadata.*target = trimmed;
    };
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // XMP never declares one; refusing it keeps entity tricks out.
            return;
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (depth > 64)
                return;
            if (field) {
                // Each item of a list (rdf:Seq, rdf:Bag, rdf:Alt) is a value.
                if (isNamespace(xml.namespaceUri(), rdfNamespace) && xml.name() == QLatin1String("li")
                    && values.size() < 64)
                    values.append(QString());
                break;
            }
            bool date = false;
            if (QString Document::Metadata::*target = fieldFor(xml.namespaceUri(), xml.name(), date)) {
                field = target;
                isDate = date;
                dateName =
                    xml.name() == QLatin1String("CreateDate") ? QStringLiteral("created") : QStringLiteral("modified");
                fieldDepth = depth;
                values.clear();
                break;
            }
            // The short form: properties as attributes of rdf:Description.
            if (isNamespace(xml.namespaceUri(), rdfNamespace) && xml.name() == QLatin1String("Description")) {
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    bool attributeDate = false;
                    if (QString Document::Metadata::*target =
                            fieldFor(attribute.namespaceUri(), attribute.name(), attributeDate))
                        store(target, attributeDate,
                              attribute.name() == QLatin1String("CreateDate") ? QStringLiteral("created")
                                                                              : QStringLiteral("modified"),
                              attribute.value().toString());
                }
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (field) {
                if (values.isEmpty())
                    values.append(QString());
                if (values.last().size() < maxValueLength)
                    values.last() += xml.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (field && depth == fieldDepth) {
                QStringList items;
                for (const QString& value : values)
                    if (!value.trimmed().isEmpty())
                        items.append(value.trimmed());
                // A title comes in languages (the first is the default);
                // authors and languages are lists.
                const bool list = field == &Document::Metadata::author || field == &Document::Metadata::language;
                if (!items.isEmpty())
                    store(field, isDate, dateName, list ? items.join(QStringLiteral("; ")) : items.first());
                field = nullptr;
            }
            --depth;
            break;
        default:
            break;
        }
    }
}

} // namespace DocumentMetadata
