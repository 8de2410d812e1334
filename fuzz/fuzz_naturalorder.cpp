// The natural-order key on arbitrary strings (UTF-8 or raw UTF-16, lone
// surrogates included), checked against what the order promises.
#include "helpers/helper_NaturalOrder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

QString consumeString(FuzzedDataProvider& input)
{
    if (input.ConsumeBool())
        return QString::fromStdString(input.ConsumeRandomLengthString());
    const std::string bytes = input.ConsumeRandomLengthString();
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return QString::fromStdU16String(units);
}

// A run of ASCII digits written from the input, without leading zeros.
std::string consumeNumber(FuzzedDataProvider& input)
{
    std::string digits = std::to_string(input.ConsumeIntegralInRange(1, 9));
    const size_t length = input.ConsumeIntegralInRange<size_t>(0, 300);
    for (size_t i = 0; i < length; ++i)
        digits += char('0' + input.ConsumeIntegralInRange(0, 9));
    return digits;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool numericallyLess(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace NaturalOrder;
    FuzzedDataProvider input(data, size);
    const QString a = consumeString(input);
    const QString b = consumeString(input);
    const QString c = consumeString(input);
    const Key ka = key(a);
    const Key kb = key(b);
    const Key kc = key(c);

    check(key(a) == ka);
    check(!keyLess(ka, ka));
    check(!(keyLess(ka, kb) && keyLess(kb, ka)));
    check(!(keyLess(ka, kb) && keyLess(kb, kc)) || keyLess(ka, kc));

    // Leading zeros do not count: a zero put before the first digit run leaves the key alone.
    for (int i = 0; i < a.size(); ++i) {
        if (isDigit(a.at(i)) && (i == 0 || !isDigit(a.at(i - 1)))) {
            check(key(QString(a).insert(i, QLatin1Char('0'))) == ka);
            break;
        }
    }

    // Numbers between the same texts compare by value, however long.
    const std::string m = consumeNumber(input);
    const std::string n = consumeNumber(input);
    const Key km = key(b + QString::fromStdString(m) + c);
    const Key kn = key(b + QString::fromStdString(n) + c);
    const bool runOfItsOwn = (b.isEmpty() || !isDigit(b.back())) && (c.isEmpty() || !isDigit(c.front()));
    if (runOfItsOwn) {
        check(keyLess(km, kn) == numericallyLess(m, n));
        check((km == kn) == (m == n));
    }

    // The sorted list is a permutation in key order, stable for equal keys.
    const QStringList list{a, b, c};
    const QStringList result = sorted(list);
    check(result.size() == 3);
    for (int i = 0; i + 1 < result.size(); ++i)
        check(!keyLess(key(result.at(i + 1)), key(result.at(i))));
    QStringList expected = list;
    QStringList got = result;
    expected.sort();
    got.sort();
    check(expected == got);
    return 0;
}
