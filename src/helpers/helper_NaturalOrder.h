#pragma once

#include <QString>
#include <QStringList>

#include <string>

// The order in which every path list of the program is held: runs of ASCII
// digits compare by value (any length, leading zeros ignored), the text between
// them compares by code point after full Unicode lower-casing (ICU root locale,
// piece by piece). Pure functions of their arguments; safe from any thread.
namespace NaturalOrder {

// A string's sort key, flattened into bytes so that plain byte-wise comparison
// (memcmp) of two keys is the piece-by-piece comparison. Pieces alternate text,
// digits, text, ..., text:
// - a text piece is its lower-cased code points, each shifted up by 2 and
//   written as UTF-8 (whose byte order is code-point order), then a terminator
//   byte 1 (below every encoded code point, so a shorter text sorts first);
// - a digit piece is the length of its run without leading zeros (one byte
//   below 255, else 255 and four bytes big-endian), then those ASCII digits, so
//   values of any size compare by length, then digit by digit.
// Because the alternation is fixed, two keys equal up to some point are at the
// same kind of piece there.
using Key = std::string;

Key key(const QString& s);
bool keyLess(const Key& a, const Key& b);

// A new list with the same strings in natural order; equal keys keep their
// incoming order.
QStringList sorted(const QStringList& strings);

// Each distinct string once (exact comparison), at its first occurrence.
QStringList uniqueEntries(const QStringList& strings);

} // namespace NaturalOrder
