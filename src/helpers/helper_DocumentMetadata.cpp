/*
 * Turns the dates, XMP packets and summary information property sets found in documents into the
 * fields of Document::Metadata. The date parsers split their input into numbers and a zone offset,
 * which meet in one routine that cuts the date at its first absent field, checks the rest and
 * writes ISO text, or nothing when a part is out of range. The XMP reader stores each property as
 * soon as it is complete, so a packet that breaks off keeps what came before. The property set
 * reader works on a copy of the metadata and hands it over at the end, so a damaged set changes
 * nothing.
 */
#include "helper_DocumentMetadata.h"

#include <QDate>
#include <QDateTime>
#include <QtEndian>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>
#include <QXmlStreamReader>

#include <unicode/ucnv.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Date and time fields as given (-1 when absent), checked and written out.
QString isoDate(int year, int month, int day, int hour, int minute, int second, const QString& offset)
{
    // The year is the one field that must be present; each later one may be -1, and the text then
    // stops before it. This relies on the caller having made every field after the first absent
    // one -1 too.
    if (year < 0)
        return {};
    if (month >= 0 && (month < 1 || month > 12))
        return {};
    // QDate knows the month lengths and leap years: 2023-02-29 gives an empty string, 2024-02-29
    // passes.
    if (day >= 0 && !QDate(year, month, day).isValid())
        return {};
    // An hour without minutes or seconds counts as on the hour, so hour 14 alone is written as
    // T14:00:00. QTime refuses hour 24 and second 60, which drops the whole date and not just the
    // time.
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

// Digits that do not fit an int give -1, the same value that marks an absent field.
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
    // Empty but not null: dateFrom tells "no offset given", which is fine, from "offset out of
    // range", which voids the date, by isNull() alone.
    if (sign.isEmpty())
        return QStringLiteral("");
    if (sign == QLatin1String("Z") || sign == QLatin1String("z"))
        return QStringLiteral("Z");
    const int h = number(hours);
    const int m = minutes.isEmpty() ? 0 : number(minutes);
    // Checked before formatting, so +15:00 or +01:75 becomes a null string. An offset of hours
    // alone, such as +2, has its minutes taken as 0 and gives "+02:00".
    if (h < 0 || h > 14 || m < 0 || m > 59)
        return QString();
    return QStringLiteral("%1%2:%3").arg(sign).arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

// Both date patterns number their groups alike, 1 to 6 for year to second, so this serves either.
// A new pattern must keep that order.
QString dateFrom(const QRegularExpressionMatch& match, const QString& offset)
{
    if (!match.hasMatch() || offset.isNull())
        return {};
    // An optional group that took no part in the match is captured as an empty string, which
    // becomes -1, the mark for an absent field.
    const auto field = [&](int index) { return match.captured(index).isEmpty() ? -1 : number(match.captured(index)); };
    return DocumentMetadata::isoDateFromParts(field(1), field(2), field(3), field(4), field(5), field(6), offset);
}

bool isNamespace(QStringView uri, const char* expected)
{
    return uri == QLatin1String(expected);
}

// Properties are told apart by the full namespace URI, final slash or hash included, so the prefix
// a packet chooses for them does not matter.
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
        // Set ahead of the two date names and taken back below, so that isDate is true only
        // together with a date field.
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

// Lets unique_ptr close the converter on each way out of fromCodePage. It is not called for a null
// pointer, which is what a failed ucnv_open leaves.
struct ConverterClose
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// 8-bit text in a Windows code page, as ICU names them; Windows-1252 when
// ICU knows no such page.
QString fromCodePage(const QByteArray& bytes, int codePage)
{
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    std::unique_ptr<UConverter, ConverterClose> converter;
    const QByteArray names[] = {"windows-" + QByteArray::number(codePage), "cp" + QByteArray::number(codePage),
                                "windows-1252"};
    for (const QByteArray& name : names) {
        // Each try needs a fresh status, because ICU functions do nothing when handed one that
        // already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        converter.reset(ucnv_open(name.constData(), &status));
        if (U_SUCCESS(status))
            break;
        converter.reset();
    }
    // Reached when not even windows-1252 can be opened: each byte then becomes the character of
    // the same number.
    if (!converter)
        return QString::fromLatin1(bytes);
    // At most one UTF-16 unit per byte, and two for a byte beyond the BMP.
    std::vector<UChar> units(size_t(bytes.size()) * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    // The one extra unit in the buffer is for the terminating null ICU writes; the length returned
    // does not count it.
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), int32_t(units.size()), bytes.constData(),
                                         int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(units.data()), length);
}

// The summary information property set's format identifier,
// F29F85E0-4FF9-1068-AB91-08002B27B3D9, as its bytes are stored.
const char summaryFormat[] = "\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9";

} // namespace

namespace DocumentMetadata {

// Takes -1 for an absent field. Everything after the first absent field is dropped: 2024, -1, 15
// gives "2024", not a date with a hole in it.
QString isoDateFromParts(int year, int month, int day, int hour, int minute, int second, const QString& offset)
{
    // Fields come in order: a day without a month is no date.
    const int given[] = {year, month, day, hour, minute, second};
    int fields[6];
    bool ended = false;
    for (int i = 0; i < 6; ++i) {
        fields[i] = ended ? -1 : given[i];
        ended = fields[i] < 0;
    }
    // A zone offset means nothing without a time of day, so a date such as "2024Z" is refused as a
    // whole instead of losing its offset quietly.
    if (!offset.isEmpty() && fields[3] < 0)
        return {};
    return isoDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], offset);
}

// A FILETIME counts steps of 100 ns from 1601 in UTC, so 10000000 of them make a second:
// 116444736000000000 gives 11644473600 s, less the offset 0, hence 1970-01-01T00:00:00Z. Zero
// stands for no date. Dividing before the cast keeps even the largest value within qint64, and
// fractions of a second are dropped.
QString isoDateFromFileTime(quint64 fileTime)
{
    // Seconds from 1601 to 1970; the year 10000 begins 253402300800 s after 1970.
    constexpr qint64 epochOffset = 11644473600;
    constexpr qint64 lastSecond = 253402300799;
    const qint64 seconds = qint64(fileTime / 10000000) - epochOffset;
    if (fileTime == 0 || seconds > lastSecond)
        return {};
    const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z') : QString();
}

// Reads "D:20240305143000+01'00'" as 2024-03-05T14:30:00+01:00. The "D:" and everything after the
// year may be missing, and so may the apostrophes. The digits after the year go in pairs, so an
// odd one left over, as in "202403051", fails the match and gives an empty string.
QString isoDateFromPdf(const QString& raw)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:D\\s*:)?\\s*(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?\\s*"
                       "(?:([Zz])(?:00'?(?:00'?)?)?|([+-])(\\d{1,2})(?:'?(\\d{2})'?)?|')?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(raw);
    if (!match.hasMatch())
        return {};
    // Group 7 holds a Z and group 8 a plus or minus; at most one of them is set.
    const QString sign = match.captured(7).isEmpty() ? match.captured(8) : match.captured(7);
    return dateFrom(match, offsetText(sign, match.captured(9), match.captured(10)));
}

// Each part is nested in the one before it, so a day needs a month, and an hour needs both a day
// and its minutes. Fractions of a second are matched but dropped: "2024-03-05T14:30:00.25+0100"
// gives 2024-03-05T14:30:00+01:00. A time without a zone is accepted and written without one.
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

// After a value that is not blank, either the field holds a date or metadata.raw holds the text
// under `name`, not both. A date that cannot be read therefore clears an earlier one; a caller
// that wants to keep it must check first, as readXmp does. A blank value changes nothing.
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
    // Tested before the separator is added, so a blank value leaves no stray separator behind.
    if (trimmed.isEmpty() || field.size() >= maxValueLength)
        return;
    if (!field.isEmpty())
        field += separator;
    field += trimmed.left(maxValueLength - field.size());
}

// Walks the packet with one property open at a time: its start element sets `field`, text gathers
// in `values`, and its end element stores the result. Values found here replace those already in
// the metadata, except for unreadable dates, while blank ones do not. Malformed XML ends the loop,
// and a property still open then is not stored.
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
            // Inside a property other elements are not looked up as properties; they only split
            // its text into items. Past 64 items no new one is started, and further text joins the
            // last.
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
                // The key for metadata.raw if the date cannot be read. It is set for other
                // properties too, but store uses it only for dates.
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
                // A property without a list has no rdf:li to start a value, so its text starts one
                // here. White space before the first rdf:li does the same; that blank value is
                // left out when the property ends.
                if (values.isEmpty())
                    values.append(QString());
                if (values.last().size() < maxValueLength)
                    values.last() += xml.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            // Compared before depth is lowered, so only the property's own end tag matches. A
            // creator opened at depth 3 has its rdf:Seq at 4 and its rdf:li at 5, and their end
            // tags pass by; items A and B are then stored as "A; B".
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

// Reads the first property set of the stream. Each offset is checked against the sizes before use,
// and a value that does not fit ends the reading with `metadata` untouched; a value merely of an
// unexpected type is skipped.
void readSummaryInformation(const QByteArray& stream, Document::Metadata& metadata)
{
    const auto size = quint32(stream.size());
    const char* data = stream.constData();
    const auto u16 = [&](quint32 at) { return qFromLittleEndian<quint16>(data + at); };
    const auto u32 = [&](quint32 at) { return qFromLittleEndian<quint32>(data + at); };
    // The header, then the first set's format identifier and offset.
    if (size < 48 || u16(0) != 0xFFFE || u32(24) < 1 || memcmp(data + 28, summaryFormat, 16) != 0)
        return;
    const quint32 set = u32(44);
    // Testing set > size first keeps the unsigned subtraction from wrapping. The 8 bytes are the
    // set's own size and property count.
    if (set > size || size - set < 8)
        return;
    const quint32 setSize = u32(set);
    const quint32 count = u32(set + 4);
    // Dividing the room left by the 8 bytes of an entry, instead of multiplying count, cannot
    // overflow: a set of 48 bytes holds at most 5 entries.
    if (setSize < 8 || setSize > size - set || count > (setSize - 8) / 8)
        return;
    // A property's value at `offset` in the set, after its type; 0 when
    // there is no room for `length` bytes there.
    const auto valueAt = [&](quint32 offset, quint32 length) -> quint32 {
        // Offsets count from the start of the set and point at a 4-byte type, with the value
        // behind it. With the set at 48 and an offset of 32, the type is at 80 and the value at
        // 84. A valid result is at least 12, so 0 can only mean failure.
        if (offset < 8 || offset > setSize || setSize - offset < 4 || setSize - offset - 4 < length)
            return 0;
        return set + offset + 4;
    };
    struct Property
    {
        quint32 id;
        quint32 offset;
    };
    // Gathered in a pass of their own, because the code page may be listed after the texts that
    // need it.
    std::vector<Property> properties;
    int codePage = 1252;
    for (quint32 i = 0; i < count; ++i) {
        const Property property{u32(set + 8 + 8 * i), u32(set + 12 + 8 * i)};
        properties.push_back(property);
        const quint32 at = valueAt(property.offset, 2);
        // The code page is a 16-bit integer (type 2), unsigned in effect: 65001 is UTF-8.
        if (property.id == 1 && at && u16(at - 4) == 0x0002)
            codePage = u16(at);
    }
    // A copy, so that a return halfway leaves the caller's metadata as it was.
    Document::Metadata read = metadata;
    for (const Property& property : properties) {
        QString Document::Metadata::*field = nullptr;
        switch (property.id) {
        case 2:
            field = &Document::Metadata::title;
            break;
        case 3:
            field = &Document::Metadata::subject;
            break;
        case 4:
            field = &Document::Metadata::author;
            break;
        case 5:
            field = &Document::Metadata::keywords;
            break;
        case 18:
            field = &Document::Metadata::creator;
            break;
        case 12:
            field = &Document::Metadata::created;
            break;
        case 13:
            field = &Document::Metadata::modified;
            break;
        default:
            continue;
        }
        // Four bytes are asked for whatever the type, as they hold the length of a text or the
        // first half of a FILETIME.
        const quint32 header = valueAt(property.offset, 4);
        if (!header)
            return;
        const quint16 type = u16(header - 4);
        QString value;
        if (type == 0x0040) { // a FILETIME
            if (!valueAt(property.offset, 8))
                return;
            // A time is accepted only for the two date fields, and further down a text only for
            // the others; a mismatch skips that property alone.
            if (field != &Document::Metadata::created && field != &Document::Metadata::modified)
                continue;
            value = isoDateFromFileTime(qFromLittleEndian<quint64>(data + header));
        } else if (type == 0x001E || type == 0x001F) { // 8-bit or UTF-16 text, its length first
            if (field == &Document::Metadata::created || field == &Document::Metadata::modified)
                continue;
            const quint32 length = u32(header);
            // Code page 1200 is UTF-16, so even a text of the 8-bit type holds 16-bit units then.
            const bool wide = type == 0x001F || codePage == 1200;
            // Type 0x001F gives its length in characters, type 0x001E in bytes: a length of 5
            // means 10 bytes for the first and 5 for the second.
            const quint32 bytes = type == 0x001F ? length * 2 : length;
            if ((type == 0x001F && length > 0x7FFFFFFF) || !valueAt(property.offset, 4 + bytes))
                return;
            const QByteArray raw(data + header + 4, int(bytes));
            value = wide ? QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), int(bytes / 2))
                         : fromCodePage(raw, codePage);
            // Ended by a null character; anything after it is no part of the value.
            const int end = value.indexOf(QChar(0));
            if (end >= 0)
                value.truncate(end);
            value = value.trimmed().left(maxValueLength);
        } else
            continue;
        // An empty result, such as a FILETIME of zero, keeps the value the metadata already had.
        if (!value.isEmpty())
            read.*field = value;
    }
    metadata = read;
}

} // namespace DocumentMetadata
