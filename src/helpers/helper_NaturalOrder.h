#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The order in which every path list of the program is held: runs of ASCII
// digits compare by value (any length, leading zeros ignored), the text between
// them compares by code point after full Unicode lower-casing.
namespace NaturalOrder {

// One piece of a sort key. Pieces alternate text, digits, text, ...; a digit
// piece holds its run without leading zeros, a text piece its lower-cased text
// as code points.
struct KeyPiece
{
    std::u32string text;
};

using Key = std::vector<KeyPiece>;

Key key(const QString& s);
bool keyLess(const Key& a, const Key& b);

// A new list with the same strings in natural order; equal keys keep their
// incoming order.
QStringList sorted(const QStringList& strings);

// Each distinct string once (exact comparison), at its first occurrence.
QStringList uniqueEntries(const QStringList& strings);

} // namespace NaturalOrder
