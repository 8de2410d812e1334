#include "helper_OCR.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QThread>

#include <leptonica/environ.h>
#include <tesseract/capi.h>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

#include <algorithm>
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
    void (*ompSetNumThreads)(int) = nullptr;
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
        api.ompSetNumThreads =
            reinterpret_cast<void (*)(int)>(QLibrary::resolve(QStringLiteral("gomp"), 1, "omp_set_num_threads"));
        // Leptonica, Tesseract's picture library, tells of every allocation
        // it was refused on stderr: tens of thousands of lines from one page
        // that runs out of memory.
        if (const auto setMsgSeverity = reinterpret_cast<int (*)(int)>(
                QLibrary::resolve(QStringLiteral("lept"), 5, "setMsgSeverity")))
            setMsgSeverity(L_SEVERITY_NONE);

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

QStringList OcrEngine::installedLanguages()
{
    const OcrEngine english(QStringLiteral("eng"));
    if (!english.isAvailable())
        return {};
    const QString suffix = QStringLiteral(".traineddata");
    QStringList packs;
    for (const QString& file :
         QDir(english.dataFolder()).entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name)) {
        const QString name = file.left(file.size() - suffix.size());
        if (name != QLatin1String("eng") && name != QLatin1String("osd"))
            packs << name;
    }
    return packs;
}

QString OcrEngine::recognise(const GrayImage& image)
{
    if (!api || image.width <= 0 || image.height <= 0 || !image.bytes)
        return {};
    const Tesseract* tess = library();
    if (tess->ompSetDynamic) {
        // Tesseract asks OpenMP for several threads per page, and they spin
        // for the processors: on a busy machine a page took four times as
        // long as on one thread. Dynamic adjustment gives a parallel region
        // only the idle processors. It holds for the regions this thread
        // starts, and an engine may change threads.
        tess->ompSetDynamic(1);
    }
    tess->setImage(api.get(), image.bytes, image.width, image.height, 1, image.stride);
    tess->setSourceResolution(api.get(), image.resolution);
    char* text = tess->utf8Text(api.get());
    const QString result = text ? QString::fromUtf8(text) : QString();
    tess->deleteText(text);
    tess->clear(api.get());
    return result;
}

OcrPool::OcrPool(int threads, const QString& languages)
    : maxThreads(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()))
    , languages(languages)
{}

OcrPool::~OcrPool()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        tasks.clear();
    }
    taskAdded.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

bool OcrPool::isAvailable()
{
    if (available < 0) {
        auto engine = std::make_unique<OcrEngine>(languages);
        available = engine->isAvailable() ? 1 : 0;
        if (available) {
            const std::lock_guard<std::mutex> lock(mutex);
            spareEngines.push_back(std::move(engine));
        }
    }
    return available == 1;
}

int OcrPool::pending() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return added - taken;
}

void OcrPool::add(const GrayImage& image)
{
    Task task;
    task.image = image;
    if (image.bytes && image.height > 0 && image.stride > 0) {
        task.bytes.assign(image.bytes, image.bytes + size_t(image.stride) * size_t(image.height));
        task.image.bytes = task.bytes.data();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        task.serial = added++;
        tasks.push_back(std::move(task));
        // A thread for each picture in hand, up to the limit: a file with
        // one scanned page loads one engine.
        try {
            if (int(threads.size()) < maxThreads)
                threads.emplace_back(&OcrPool::work, this);
        } catch (...) {
            // Without any thread the picture would wait for ever.
            if (threads.empty()) {
                tasks.pop_back();
                --added;
                throw;
            }
        }
    }
    taskAdded.notify_one();
}

QString OcrPool::takeNext()
{
    std::unique_lock<std::mutex> lock(mutex);
    resultAdded.wait(lock, [this] { return results.count(taken) > 0; });
    const auto found = results.find(taken);
    Result result = std::move(found->second);
    results.erase(found);
    ++taken;
    lock.unlock();
    if (result.error)
        std::rethrow_exception(result.error);
    return result.text;
}

void OcrPool::work()
{
    const Tesseract* tess = library();
    if (maxThreads > 1 && tess && tess->ompSetNumThreads) {
        // The pages in hand already keep every core busy; Tesseract's own
        // threads per page would only fight them for the processors.
        tess->ompSetNumThreads(1);
    }
    std::unique_ptr<OcrEngine> engine;
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            taskAdded.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (stopping)
                return;
            task = std::move(tasks.front());
            tasks.pop_front();
            if (!engine && !spareEngines.empty()) {
                engine = std::move(spareEngines.back());
                spareEngines.pop_back();
            }
        }
        Result result;
        try {
            if (!engine)
                engine = std::make_unique<OcrEngine>(languages);
            result.text = engine->recognise(task.image);
        } catch (...) {
            result.error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            results.emplace(task.serial, std::move(result));
        }
        resultAdded.notify_all();
    }
}
