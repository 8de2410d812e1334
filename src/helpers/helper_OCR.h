#pragma once

#include <QString>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

// An 8-bit grey picture, top row first; the caller keeps the bytes.
struct GrayImage
{
    int width = 0;
    int height = 0;
    int stride = 0;
    int resolution = 0; // dots per inch
    const unsigned char* bytes = nullptr;
};

// Optical character recognition with Tesseract, in English plus every other
// language whose data is installed. Loading the languages takes a noticeable
// time, so one engine serves every page of a conversion. An engine belongs to
// one thread at a time; engines share nothing. Tesseract's library is loaded
// at the first engine, not at program start: most files need no OCR, and the
// program runs without it. Where the library or its English data cannot be
// found, the engine is not available and nothing throws.
class OcrEngine
{
public:
    // The resolution pages are best rendered at for recognition.
    static constexpr int resolution = 300;

    // `languages` as Tesseract names them ("eng+deu"); empty: English plus
    // every installed pack.
    explicit OcrEngine(const QString& languages = QString());
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    bool isAvailable() const { return api != nullptr; }

    // The languages loaded, as Tesseract names them: "eng", "eng+deu", ...;
    // empty when not available.
    QString languages() const { return loaded; }

    // The folder the language data came from; empty when not available.
    QString dataFolder() const { return folder; }

    // The text on the picture as Tesseract lays it out: lines ended by '\n',
    // paragraphs by a blank line. Empty when the picture holds no text, when
    // Tesseract cannot read it (too small, say) or when the engine is not
    // available.
    QString recognise(const GrayImage& image);

private:
    struct Ender
    {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    std::unique_ptr<tesseract::TessBaseAPI, Ender> api;
    QString loaded;
    QString folder;
};
