#include "helper_LanguageGuess.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <memory>
#include <mutex>

#include <textcat.h>

namespace {

struct TextcatDone
{
    void operator()(void* handle) const { textcat_Done(handle); }
};
using TextcatPtr = std::unique_ptr<void, TextcatDone>;

// Debian's fingerprints and the list of them.
const char fingerprints[] = "/usr/share/libexttextcat/";
constexpr int maxBytes = 64 * 1024;
constexpr int minLetters = 40;

// Loaded once per process (the worker's first document that needs it): a
// hundred and sixty fingerprint files.
struct Classifier
{
    TextcatPtr handle;
    std::mutex mutex; // a handle classifies one text at a time

    Classifier()
    {
        const QByteArray conf = QByteArray(fingerprints) + "fpdb.conf";
        if (QFile::exists(QString::fromLatin1(conf)))
            handle.reset(special_textcat_Init(conf.constData(), fingerprints));
    }
};

Classifier& classifier()
{
    static Classifier instance;
    return instance;
}

// "en--utf8" -> "en", "zh-CN-utf8" -> "zh-CN".
QString tagOf(const char* name)
{
    QString tag = QString::fromLatin1(name);
    if (tag.endsWith(QLatin1String("-utf8")))
        tag.chop(5);
    while (tag.endsWith(QLatin1Char('-')))
        tag.chop(1);
    return tag;
}

// The letters of the script most of the text is written in, words kept
// apart: n-grams of code, numbers and quotations in another script drown
// the language of a Chinese or Japanese text. Sets `script` to that script,
// `kana` to the share of Japanese kana among Han and kana letters and
// `letterCount` to the letters of that script.
QString lettersOfMainScript(const QString& text, QChar::Script& script, double& kana, int& letterCount)
{
    QHash<int, int> counts;
    int han = 0;
    int japanese = 0;
    for (const QChar c : text) {
        if (!c.isLetter())
            continue;
        const QChar::Script of = c.script();
        ++counts[of];
        han += of == QChar::Script_Han;
        japanese += of == QChar::Script_Hiragana || of == QChar::Script_Katakana;
    }
    // Kana count with Han: Japanese is written in both.
    counts[QChar::Script_Han] += japanese;
    script = QChar::Script_Latin;
    int best = 0;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > best) {
            best = count.value();
            script = QChar::Script(count.key());
        }
    }
    kana = han + japanese > 0 ? double(japanese) / (han + japanese) : 0;
    // Letters of other scripts become spaces; punctuation stays, for the
    // fingerprints count it.
    QString letters;
    letters.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        const QChar::Script of = c.script();
        const bool wanted =
            !c.isLetter() || of == script
            || (script == QChar::Script_Han && (of == QChar::Script_Hiragana || of == QChar::Script_Katakana));
        if (wanted) {
            letters += c;
            space = c.isSpace();
        } else if (!space) {
            letters += QLatin1Char(' ');
            space = true;
        }
    }
    letterCount = best;
    return letters;
}

} // namespace

QString guessLanguage(const QString& text)
{
    Classifier& guesser = classifier();
    if (!guesser.handle)
        return {};
    QChar::Script script = QChar::Script_Latin;
    double kana = 0;
    int letterCount = 0;
    const QString letters = lettersOfMainScript(text.left(maxBytes), script, kana, letterCount);
    // Below a few words no guess is worth giving: "OK" is not Ewe. A Han
    // letter is about a word.
    if (letterCount < (script == QChar::Script_Han ? minLetters / 3 : minLetters))
        return {};
    // Japanese mixes kana into its Han; Chinese has none.
    if (script == QChar::Script_Han && kana > 0.1)
        return QStringLiteral("ja");
    QByteArray utf8 = letters.toUtf8();
    if (utf8.size() > maxBytes) {
        // Cut at the start of a character.
        int end = maxBytes;
        while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    const std::lock_guard<std::mutex> lock(guesser.mutex);
    candidate_t* const candidates = textcat_GetClassifyFullOutput(guesser.handle.get());
    if (!candidates)
        return {};
    const int count = textcat_ClassifyFull(guesser.handle.get(), utf8.constData(), size_t(utf8.size()), candidates);
    // Candidates within a few per cent of the best are all listed: more than
    // one means the text does not tell.
    QString tag = count == 1 ? tagOf(candidates[0].name) : QString();
    textcat_ReleaseClassifyFullOutput(guesser.handle.get(), candidates);
    // Han without kana is Chinese even where the fingerprints cannot tell
    // its two written forms apart.
    if (tag.isEmpty() && script == QChar::Script_Han && kana == 0)
        tag = QStringLiteral("zh");
    return tag;
}
