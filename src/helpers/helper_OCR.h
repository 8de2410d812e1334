#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    // The resolution pages are rendered at for recognition. On typeset pages
    // 200 dpi found 0.990 of the words that 300 dpi found 0.991 of, for about
    // a tenth less processor time and half the memory per picture.
    static constexpr int resolution = 200;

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

    // The language packs installed beside English, as Tesseract names them
    // ("deu", "fra"), in name order, without "eng" and "osd"; empty without
    // Tesseract. Loads English to learn where the data lives.
    static QStringList installedLanguages();

    // The languages to read the scans of a document with when its text is
    // in `language` (a BCP 47 tag, as guessLanguage gives it), among the
    // `installed` packs (as installedLanguages gives them): English, that
    // language's pack, and the packs of scripts other than theirs, so that a
    // page in another script is still read; the other packs of the same
    // script only confuse the reading. Empty, leaving the choice to the
    // engine, when the language is unknown or its pack is not installed.
    static QString languagesForText(const QString& language, const QStringList& installed);

    // The text on the picture as Tesseract lays it out: lines ended by '\n',
    // paragraphs by a blank line. Empty when the picture holds no text, when
    // Tesseract cannot read it (too small, say) or when the engine is not
    // available. With `unreadScript`, the picture's script is detected first
    // (where Tesseract's orientation and script data is installed): a page
    // clearly in a script none of the languages loaded reads is not read,
    // since it would come out as junk; `*unreadScript` then names the script
    // as Tesseract does ("Cyrillic"), and is empty otherwise.
    QString recognise(const GrayImage& image, QString* unreadScript = nullptr);

private:
    struct Ender
    {
        void operator()(tesseract::TessBaseAPI* api) const;
    };
    // The script of the picture when the languages loaded cannot read it.
    QString unreadableScript(const GrayImage& image);

    // Tesseract's script confidence below which a page's script is not
    // taken as known.
    static constexpr float minScriptConfidence = 2.0f;

    std::unique_ptr<tesseract::TessBaseAPI, Ender> api;
    QString loaded;
    QString folder;
    QStringList readableScripts;                                 // empty when a language's script is unknown
    std::unique_ptr<tesseract::TessBaseAPI, Ender> scriptFinder; // made at the first page, when its data is there
    bool scriptFinderTried = false;
};

// Recognises pictures on several threads at once, for a file whose pages are
// read in turn but recognised side by side. Each thread has its own engine,
// made when the thread first needs one; texts come back in the order the
// pictures went in, each as one engine alone would read it. Used by the thread
// that made it. The destructor drops the pictures not yet begun and waits for
// the ones in hand.
class OcrPool
{
public:
    // At most `threads` threads; one per core when `threads` is 0. The
    // engines read `languages` (see OcrEngine).
    explicit OcrPool(int threads = 0, const QString& languages = QString());
    ~OcrPool();
    OcrPool(const OcrPool&) = delete;
    OcrPool& operator=(const OcrPool&) = delete;

    int threadCount() const { return maxThreads; }

    // Whether OCR works here. The first call loads an engine to find out,
    // which takes a noticeable time; a thread then uses that engine.
    bool isAvailable();

    // Pictures given whose text has not been taken back.
    int pending() const;

    // Queues a copy of the picture and returns at once.
    void add(const GrayImage& image);

    // The text of the oldest picture not yet taken back, once it is read,
    // and in `unreadScript`, when given, the script that kept it from being
    // read (see OcrEngine::recognise). Rethrows what the engine threw on it
    // (out of memory).
    QString takeNext(QString* unreadScript = nullptr);

private:
    struct Task
    {
        int serial = 0;
        GrayImage image;
        std::vector<unsigned char> bytes;
    };
    struct Result
    {
        QString text;
        QString unreadScript;
        std::exception_ptr error;
    };

    void work();

    const int maxThreads;
    const QString languages;
    mutable std::mutex mutex;
    std::condition_variable taskAdded;
    std::condition_variable resultAdded;
    std::deque<Task> tasks;
    std::map<int, Result> results;
    std::vector<std::unique_ptr<OcrEngine>> spareEngines;
    std::vector<std::thread> threads;
    int added = 0;
    int taken = 0;
    int available = -1; // not yet known
    bool stopping = false;
};
