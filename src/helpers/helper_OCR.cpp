#include "helper_OCR.h"

#include <QFile>

#include <tesseract/baseapi.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <mutex>
#include <string>
#include <vector>

namespace
{

// Tesseract tells of missing data and unreadable pictures on stderr, through
// a setting all engines share: switched off once, before the first engine
// loads, so no two threads ever write it.
void silenceTesseract()
{
    static std::once_flag once;
    std::call_once(once, [] {
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
    });
}

// A null data path: the folder Tesseract was built with, or TESSDATA_PREFIX.
bool load(tesseract::TessBaseAPI& api, const std::string& languages)
{
    return api.Init(nullptr, languages.c_str(), tesseract::OEM_DEFAULT) == 0;
}

} // namespace

void OcrEngine::Ender::operator()(tesseract::TessBaseAPI* api) const
{
    api->End();
    delete api;
}

OcrEngine::OcrEngine()
{
    silenceTesseract();
#ifdef _OPENMP
    // Tesseract asks OpenMP for several threads per page, and they spin for
    // the processors: on a busy machine a page took four times as long as on
    // one thread. Dynamic adjustment gives a parallel region only the idle
    // processors; it holds for the regions this thread starts.
    omp_set_dynamic(1);
#endif
    std::unique_ptr<tesseract::TessBaseAPI, Ender> engine(new tesseract::TessBaseAPI);
    if (!load(*engine, "eng"))
        return;

    // English is loaded first to learn where the data lives; every other
    // language pack there joins it. "osd" finds orientation and script, it
    // reads no text.
    std::vector<std::string> installed;
    engine->GetAvailableLanguagesAsVector(&installed);
    std::string languages = "eng";
    for (const std::string& language : installed)
    {
        if (language != "eng" && language != "osd")
            languages += '+' + language;
    }
    // A pack that will not load beside English must not cost English itself.
    if (languages != "eng" && !load(*engine, languages))
    {
        languages = "eng";
        if (!load(*engine, languages))
            return;
    }
    // The whole page, in columns and blocks, as the command-line tool reads
    // it; the library's default is a single block of text.
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    folder = QFile::decodeName(engine->GetDatapath());
    api = std::move(engine);
    loaded = QString::fromStdString(languages);
}

OcrEngine::~OcrEngine() = default;

QString OcrEngine::recognise(const GrayImage& image)
{
    if (!api || image.width <= 0 || image.height <= 0 || !image.bytes)
        return {};
    api->SetImage(image.bytes, image.width, image.height, 1, image.stride);
    api->SetSourceResolution(image.resolution);
    const std::unique_ptr<char[]> text(api->GetUTF8Text());
    api->Clear();
    return text ? QString::fromUtf8(text.get()) : QString();
}
