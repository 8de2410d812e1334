#pragma once

#include <QString>

// The main language of a text, told by libexttextcat's n-gram fingerprints
// (those LibreOffice uses): a BCP 47 tag such as "en", "de" or "zh-CN". Reads
// at most the first 64 KiB of the text. Empty when the text is too short,
// when two languages score too close to call, or when the fingerprints are
// not installed. Safe to call from any thread.
QString guessLanguage(const QString& text);
