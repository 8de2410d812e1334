#include "helper_NaturalOrder.h"

#include <QSet>
#include <QVarLengthArray>

#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace NaturalOrder {

namespace {

constexpr char textEnd = 1;
constexpr char32_t codePointShift = 2;

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// UTF-8 of the shifted code point; the shift keeps it below 0x110002, so four
// bytes always suffice.
void appendCodePoint(char32_t c, Key& out)
{
    c += codePointShift;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code points of UTF-16 text; a lone surrogate stands for itself, so distinct
// strings keep distinct keys.
void appendCodePoints(const char16_t* text, int length, Key& out)
{
    for (int i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(text[i + 1])) {
            appendCodePoint(QChar::surrogateToUcs4(c, text[i + 1]), out);
            ++i;
        } else {
            appendCodePoint(c, out);
        }
    }
}

void appendText(const char16_t* text, int length, Key& out)
{
    const bool ascii = std::all_of(text, text + length, [](char16_t c) { return c < 0x80; });
    if (ascii) {
        // The root locale's lower-casing of ASCII is exactly A-Z to a-z; most
        // path pieces never need ICU.
        for (int i = 0; i < length; ++i) {
            const char16_t c = text[i];
            appendCodePoint(c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c, out);
        }
    } else {
        // Full lower-casing grows a piece by at most three units per unit.
        QVarLengthArray<UChar, 256> lower(3 * length + 1);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t lowerLength = u_strToLower(lower.data(), lower.size(), text, length, "", &status);
        if (U_SUCCESS(status))
            appendCodePoints(lower.constData(), lowerLength, out);
        else
            appendCodePoints(text, length, out);
    }
    out.push_back(textEnd);
}

void appendNumber(const char16_t* digits, int length, Key& out)
{
    const char16_t* const end = digits + length;
    const char16_t* first = std::find_if(digits, end, [](char16_t c) { return c != u'0'; });
    const auto significant = static_cast<quint32>(end - first);
    if (significant < 0xFF) {
        out.push_back(static_cast<char>(significant));
    } else {
        out.push_back(static_cast<char>(0xFF));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((significant >> shift) & 0xFF));
    }
    for (const char16_t* d = first; d != end; ++d)
        out.push_back(static_cast<char>(*d));
}

void appendKey(const QString& s, Key& out)
{
    const auto* text = reinterpret_cast<const char16_t*>(s.utf16());
    const int length = s.size();
    int i = 0;
    for (;;) {
        const int textStart = i;
        while (i < length && !isAsciiDigit(text[i]))
            ++i;
        appendText(text + textStart, i - textStart, out);
        if (i == length)
            break;
        const int digitsStart = i;
        while (i < length && isAsciiDigit(text[i]))
            ++i;
        appendNumber(text + digitsStart, i - digitsStart, out);
    }
}

// Where a string's key lies in the shared buffer of sorted(), and where the
// string came from.
struct KeySlice
{
    size_t offset;
    size_t length;
    int index;
};

} // namespace

Key key(const QString& s)
{
    Key k;
    k.reserve(s.size() + 4);
    appendKey(s, k);
    return k;
}

bool keyLess(const Key& a, const Key& b)
{
    return a < b;
}

QStringList sorted(const QStringList& strings)
{
    // All keys in one buffer: one allocation instead of one per string, and
    // neighbouring keys near each other while sorting.
    Key buffer;
    size_t totalLength = 0;
    for (const QString& s : strings)
        totalLength += s.size();
    buffer.reserve(totalLength + totalLength / 4 + 8 * strings.size());
    std::vector<KeySlice> slices;
    slices.reserve(strings.size());
    for (int i = 0; i < strings.size(); ++i) {
        const size_t offset = buffer.size();
        appendKey(strings.at(i), buffer);
        slices.push_back({offset, buffer.size() - offset, i});
    }

    // Equal keys fall back to the incoming position: a stable sort.
    const char* const data = buffer.data();
    std::sort(slices.begin(), slices.end(), [data](const KeySlice& a, const KeySlice& b) {
        const int c = std::memcmp(data + a.offset, data + b.offset, std::min(a.length, b.length));
        if (c != 0)
            return c < 0;
        if (a.length != b.length)
            return a.length < b.length;
        return a.index < b.index;
    });

    QStringList result;
    result.reserve(strings.size());
    for (const KeySlice& slice : slices)
        result.append(strings.at(slice.index));
    return result;
}

QStringList uniqueEntries(const QStringList& strings)
{
    QSet<QString> seen;
    seen.reserve(strings.size());
    QStringList result;
    for (const QString& s : strings) {
        const int before = seen.size();
        seen.insert(s);
        if (seen.size() != before)
            result.append(s);
    }
    return result;
}

} // namespace NaturalOrder
