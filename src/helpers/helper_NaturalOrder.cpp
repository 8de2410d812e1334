#include "helper_NaturalOrder.h"

#include <QSet>
#include <QVarLengthArray>

#include <unicode/ustring.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace NaturalOrder {

namespace {

constexpr char32_t textEnd = 1;
constexpr char32_t codePointShift = 2;

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Code points of UTF-16 text; a lone surrogate stands for itself, so distinct
// strings keep distinct keys.
void appendCodePoints(const char16_t* text, int length, Key& out)
{
    for (int i = 0; i < length; ++i)
    {
        const char16_t c = text[i];
        if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(text[i + 1]))
        {
            out.push_back(QChar::surrogateToUcs4(c, text[i + 1]) + codePointShift);
            ++i;
        }
        else
        {
            out.push_back(c + codePointShift);
        }
    }
}

void appendText(const char16_t* text, int length, Key& out)
{
    const bool ascii = std::all_of(text, text + length, [](char16_t c) { return c < 0x80; });
    if (ascii)
    {
        // The root locale's lower-casing of ASCII is exactly A-Z to a-z; most
        // paths never need ICU.
        for (int i = 0; i < length; ++i)
        {
            const char16_t c = text[i];
            out.push_back((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) + codePointShift);
        }
    }
    else
    {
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
    out.push_back(static_cast<char32_t>(end - first));
    out.append(first, end);
}

} // namespace

Key key(const QString& s)
{
    const auto* text = reinterpret_cast<const char16_t*>(s.utf16());
    const int length = s.size();
    Key k;
    k.reserve(length + 4);
    int i = 0;
    for (;;)
    {
        const int textStart = i;
        while (i < length && !isAsciiDigit(text[i]))
            ++i;
        appendText(text + textStart, i - textStart, k);
        if (i == length)
            break;
        const int digitsStart = i;
        while (i < length && isAsciiDigit(text[i]))
            ++i;
        appendNumber(text + digitsStart, i - digitsStart, k);
    }
    return k;
}

bool keyLess(const Key& a, const Key& b)
{
    return a < b;
}

QStringList sorted(const QStringList& strings)
{
    std::vector<Key> keys;
    keys.reserve(strings.size());
    for (const QString& s : strings)
        keys.push_back(key(s));

    std::vector<int> order(strings.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keyLess(keys[a], keys[b]); });

    QStringList result;
    result.reserve(strings.size());
    for (const int i : order)
        result.append(strings.at(i));
    return result;
}

QStringList uniqueEntries(const QStringList& strings)
{
    QSet<QString> seen;
    seen.reserve(strings.size());
    QStringList result;
    for (const QString& s : strings)
    {
        const int before = seen.size();
        seen.insert(s);
        if (seen.size() != before)
            result.append(s);
    }
    return result;
}

} // namespace NaturalOrder
