#include "helper_RightToLeft.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unorm2.h>

#include <memory>

namespace RightToLeft {

namespace {

struct BidiCloser
{
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
using BidiPtr = std::unique_ptr<UBiDi, BidiCloser>;

const UChar* utf16(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

bool isPresentationForm(char16_t c)
{
    return (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// The bidi paragraph of a line that reads from the right when most of its
// letters do; null when it holds no right-to-left letters.
BidiPtr paragraphOf(const QString& line, UBiDiReorderingMode mode)
{
    int leftToRight = 0;
    int rightToLeft = 0;
    for (int i = 0; i < line.size(); ++i) {
        char32_t c = line.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line.at(i), line.at(i + 1));
            ++i;
        }
        const UCharDirection direction = u_charDirection(UChar32(c));
        if (direction == U_LEFT_TO_RIGHT)
            ++leftToRight;
        else if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC)
            ++rightToLeft;
    }
    if (rightToLeft == 0)
        return nullptr;
    BidiPtr bidi(ubidi_open());
    if (!bidi)
        return nullptr;
    ubidi_setReorderingMode(bidi.get(), mode);
    UErrorCode status = U_ZERO_ERROR;
    const UBiDiLevel level = rightToLeft >= leftToRight ? UBIDI_RTL : UBIDI_LTR;
    ubidi_setPara(bidi.get(), utf16(line), line.size(), level, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return bidi;
}

// Whether every closing bracket of the text closes the last one opened.
bool bracketsNest(const QString& text)
{
    QString open;
    for (const QChar c : text) {
        const auto type = UBidiPairedBracketType(u_getIntPropertyValue(c.unicode(), UCHAR_BIDI_PAIRED_BRACKET_TYPE));
        if (type == U_BPT_OPEN) {
            open += c;
        } else if (type == U_BPT_CLOSE) {
            if (open.isEmpty() || open.back().unicode() != u_getBidiPairedBracket(c.unicode()))
                return false;
            open.chop(1);
        }
    }
    return true;
}

QString reordered(const UBiDi* bidi, int length, uint16_t options)
{
    QString logical(length, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int written = ubidi_writeReordered(const_cast<UBiDi*>(bidi), reinterpret_cast<UChar*>(logical.data()),
                                             logical.size(), options, &status);
    if (U_FAILURE(status))
        return QString();
    logical.truncate(written);
    return logical;
}

} // namespace

QString readingOrder(const QString& visualLine)
{
    // The inverse of the algorithm that laid the line out, so that laying out
    // the result again gives back what the page shows.
    const BidiPtr bidi = paragraphOf(visualLine, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    if (!bidi)
        return visualLine;
    // Most files name a bracket in right-to-left text by the glyph drawn,
    // which shows it mirrored; some name the bracket meant. Only the right
    // reading nests.
    const QString mirrored = reordered(bidi.get(), visualLine.size(), UBIDI_DO_MIRRORING);
    if (mirrored.isNull())
        return visualLine;
    if (!bracketsNest(mirrored)) {
        const QString asNamed = reordered(bidi.get(), visualLine.size(), 0);
        if (!asNamed.isNull() && bracketsNest(asNamed))
            return asNamed;
    }
    return mirrored;
}

QString withoutStretches(const QString& line)
{
    const auto arabicLetter = [](QChar c) {
        return QChar::isLetter(c.unicode()) && u_getIntPropertyValue(c.unicode(), UCHAR_SCRIPT) == USCRIPT_ARABIC;
    };
    QString kept;
    int done = 0;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) != QChar::ReplacementCharacter || i == 0 || !arabicLetter(line.at(i - 1)))
            continue;
        int end = i;
        while (end < line.size() && line.at(end) == QChar::ReplacementCharacter)
            ++end;
        if (end < line.size() && arabicLetter(line.at(end))) {
            kept += QStringView(line).mid(done, i - done);
            done = end;
        }
        i = end - 1;
    }
    if (done == 0)
        return line;
    kept += QStringView(line).mid(done);
    return kept;
}

QString withBaseLetters(const QString& text)
{
    int first = 0;
    while (first < text.size() && !isPresentationForm(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;

    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status))
        return text;
    QString result = text.left(first);
    result.reserve(text.size());
    for (int i = first; i < text.size(); ++i) {
        const UChar c = text.at(i).unicode();
        if (!isPresentationForm(c)) {
            result += text.at(i);
            continue;
        }
        // Compatibility decomposition maps each form to its letters (a
        // ligature to several, in reading order), and so covers the Persian
        // and Urdu letters and the ligatures that Arabic unshaping leaves.
        // Only these code points are normalised: the rest of the text is
        // the file's own.
        UChar letters[32];
        status = U_ZERO_ERROR;
        int length = unorm2_normalize(nfkc, &c, 1, letters, 32, &status);
        if (U_FAILURE(status)) {
            result += text.at(i);
            continue;
        }
        // The spacing forms of the vowel marks decompose to a space carrying
        // the mark; the mark is what the text holds.
        const UChar* start = letters;
        if (length > 1 && letters[0] == u' ') {
            ++start;
            --length;
        }
        result.append(reinterpret_cast<const QChar*>(start), length);
    }
    return result;
}

} // namespace RightToLeft
