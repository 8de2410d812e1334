#include "helper_OCR.h"

#include <QFile>
#include <QLibrary>

#include <tesseract/capi.h>

#include <mutex>
#include <string>

namespace {

// Tesseract's C interface, resolved from its shared library on first use.
struct Tesseract
{
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) availableLanguages = nullptr;
    decltype(&TessDeleteTextArray) deleteTextArray = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPIGetDatapath) dataPath = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) utf8Text = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    // Tesseract runs on OpenMP threads; its runtime comes with the library.
    void (*ompSetDynamic)(int) = nullptr;
};

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing. Loaded once and
// kept for the life of the process; the functions themselves are thread-safe
// on distinct engines.
const Tesseract* library()
{
    static const Tesseract* loaded = []() -> const Tesseract* {
        static QLibrary library(QStringLiteral("tesseract"), 5);
        if (!library.load())
            return nullptr;
        static Tesseract api;
        const bool complete =
            resolve(library, "TessBaseAPICreate", api.create) && resolve(library, "TessBaseAPIDelete", api.destroy)
            && resolve(library, "TessBaseAPIEnd", api.end)
            && resolve(library, "TessBaseAPISetVariable", api.setVariable)
            && resolve(library, "TessBaseAPIInit3", api.init)
            && resolve(library, "TessBaseAPIGetAvailableLanguagesAsVector", api.availableLanguages)
            && resolve(library, "TessDeleteTextArray", api.deleteTextArray)
            && resolve(library, "TessBaseAPISetPageSegMode", api.setPageSegMode)
            && resolve(library, "TessBaseAPIGetDatapath", api.dataPath)
            && resolve(library, "TessBaseAPISetImage", api.setImage)
            && resolve(library, "TessBaseAPISetSourceResolution", api.setSourceResolution)
            && resolve(library, "TessBaseAPIGetUTF8Text", api.utf8Text)
            && resolve(library, "TessDeleteText", api.deleteText) && resolve(library, "TessBaseAPIClear", api.clear);
        if (!complete)
            return nullptr;
        api.ompSetDynamic =
            reinterpret_cast<void (*)(int)>(QLibrary::resolve(QStringLiteral("gomp"), 1, "omp_set_dynamic"));

        // Tesseract tells of missing data and unreadable pictures on stderr,
        // through a setting all engines share: switched off once, before the
        // first engine loads, so no two threads ever write it.
        TessBaseAPI* quiet = api.create();
        api.setVariable(quiet, "debug_file", "/dev/null");
        api.destroy(quiet);
        return &api;
    }();
    return loaded;
}

// A null data path: the folder Tesseract was built with, or TESSDATA_PREFIX.
bool load(const Tesseract& api, TessBaseAPI* engine, const std::string& languages)
{
    return api.init(engine, nullptr, languages.c_str()) == 0;
}

} // namespace

void OcrEngine::Ender::operator()(TessBaseAPI* engine) const
{
    const Tesseract* api = library();
    api->end(engine);
    api->destroy(engine);
}

OcrEngine::OcrEngine(const QString& languages)
{
    const Tesseract* tess = library();
    if (!tess)
        return;
    if (tess->ompSetDynamic) {
        // Tesseract asks OpenMP for several threads per page, and they spin
        // for the processors: on a busy machine a page took four times as
        // long as on one thread. Dynamic adjustment gives a parallel region
        // only the idle processors; it holds for the regions this thread starts.
        tess->ompSetDynamic(1);
    }
    std::unique_ptr<TessBaseAPI, Ender> engine(tess->create());
    std::string chosen = languages.toStdString();
    if (!chosen.empty()) {
        // Asked for by name: those or nothing.
        if (!load(*tess, engine.get(), chosen))
            return;
    } else {
        if (!load(*tess, engine.get(), "eng"))
            return;

        // English is loaded first to learn where the data lives; every other
        // language pack there joins it. "osd" finds orientation and script, it
        // reads no text.
        chosen = "eng";
        if (char** installed = tess->availableLanguages(engine.get())) {
            for (char** language = installed; *language; ++language) {
                const std::string name = *language;
                if (name != "eng" && name != "osd")
                    chosen += '+' + name;
            }
            tess->deleteTextArray(installed);
        }
        // A pack that will not load beside English must not cost English itself.
        if (chosen != "eng" && !load(*tess, engine.get(), chosen)) {
            chosen = "eng";
            if (!load(*tess, engine.get(), chosen))
                return;
        }
    }
    // The whole page, in columns and blocks, as the command-line tool reads
    // it; the library's default is a single block of text.
    tess->setPageSegMode(engine.get(), tesseract::PSM_AUTO);
    folder = QFile::decodeName(tess->dataPath(engine.get()));
    api = std::move(engine);
    loaded = QString::fromStdString(chosen);
}

OcrEngine::~OcrEngine() = default;

QString OcrEngine::recognise(const GrayImage& image)
{
    if (!api || image.width <= 0 || image.height <= 0 || !image.bytes)
        return {};
    const Tesseract* tess = library();
    tess->setImage(api.get(), image.bytes, image.width, image.height, 1, image.stride);
    tess->setSourceResolution(api.get(), image.resolution);
    char* text = tess->utf8Text(api.get());
    const QString result = text ? QString::fromUtf8(text) : QString();
    tess->deleteText(text);
    tess->clear(api.get());
    return result;
}
