#pragma once

#include "helper_Document.h"

#include <QByteArray>
#include <QString>

// Reading what documents say about themselves into Document::Metadata. Runs
// in the worker: the values come from untrusted files.
namespace DocumentMetadata {

// A PDF date ("D:20240131120000+01'00'") as ISO 8601, with the offset when
// it gives one ("2024-01-31T12:00:00+01:00"); as far as it goes ("2024-01").
// Also takes the common malformed forms: no "D:", "Z00'00'", an offset
// without apostrophes or with its last one missing. Empty when it is no date.
QString isoDateFromPdf(const QString& raw);

// A W3C date-time ("2024-01-31T12:00:00Z", as XMP and Office write them) in
// the same form; empty when it is no date.
QString isoDateFromW3c(const QString& raw);

// A date from its fields (-1: not given, and then neither are the fields
// after it), checked, with `offset` ("Z", "+01:00" or empty) after a time;
// empty when it is no date.
QString isoDateFromParts(int year, int month, int day, int hour, int minute, int second, const QString& offset);

// A Windows FILETIME (100-nanosecond steps since 1601, UTC) as ISO 8601 with
// "Z"; empty for zero and for a time past the year 9999.
QString isoDateFromFileTime(quint64 fileTime);

// Stores the date `raw` in `field` read by `parse`; a value that does not
// parse leaves the field empty and is kept in metadata.raw under `name`.
void setDate(Document::Metadata& metadata, QString Document::Metadata::*field, const QString& name, const QString& raw,
             QString (*parse)(const QString&));

// Adds `value`, trimmed, to the list `field` holds, after `separator`; an
// empty value adds nothing. The list stays as short as one value may be.
void appendValue(QString& field, const QString& value, const QString& separator);

// Fills `metadata` from an XMP packet: Dublin Core title, creator, subject
// (description), language, the PDF schema's keywords and producer, the XMP
// basic schema's creator tool and dates. Fields the packet gives replace
// those already set. A packet that is not well-formed XML changes nothing it
// did not read before the fault.
void readXmp(const QByteArray& packet, Document::Metadata& metadata);

// Fills `metadata` from an OLE summary information property set (the
// "\x05SummaryInformation" stream of a compound file): title, subject,
// author, keywords, the application's name as creator, and the dates of
// creation and last save. 8-bit strings are read in the set's code page.
// Every count, offset and length is checked; a stream that is no such set,
// or breaks it, changes nothing.
void readSummaryInformation(const QByteArray& stream, Document::Metadata& metadata);

} // namespace DocumentMetadata
