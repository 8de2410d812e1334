#include "helper_OCR.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QThread>

#include <leptonica/environ.h>
#include <tesseract/capi.h>
#include <unicode/uloc.h>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

#include <algorithm>
#include <map>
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
    // Missing from builds without the legacy engine: no script detection.
    decltype(&TessBaseAPIDetectOrientationScript) detectScript = nullptr;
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
        resolve(library, "TessBaseAPIDetectOrientationScript", api.detectScript);
        api.ompSetDynamic =
            reinterpret_cast<void (*)(int)>(QLibrary::resolve(QStringLiteral("gomp"), 1, "omp_set_dynamic"));
        api.ompSetNumThreads =
            reinterpret_cast<void (*)(int)>(QLibrary::resolve(QStringLiteral("gomp"), 1, "omp_set_num_threads"));
        // Leptonica, Tesseract's picture library, tells of every allocation
        // it was refused on stderr: tens of thousands of lines from one page
        // that runs out of memory.
        if (const auto setMsgSeverity =
                reinterpret_cast<int (*)(int)>(QLibrary::resolve(QStringLiteral("lept"), 5, "setMsgSeverity")))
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

// The language packs that read each script, the scripts named as Tesseract's
// script detection names them.
const std::map<QString, QStringList>& scriptPacks()
{
    static const std::map<QString, QStringList> packs{
        {QStringLiteral("Latin"),
         {"afr", "aze", "bos", "bre", "cat", "ceb", "ces",     "cos", "cym", "dan", "deu", "eng", "enm",
          "epo", "est", "eus", "fao", "fil", "fin", "fra",     "frk", "frm", "fry", "gla", "gle", "glg",
          "hat", "hrv", "hun", "ind", "isl", "ita", "ita_old", "jav", "lat", "lav", "lit", "ltz", "mlt",
          "mri", "msa", "nld", "nor", "oci", "pol", "por",     "que", "ron", "slk", "slv", "spa", "spa_old",
          "sqi", "sun", "swa", "swe", "tgl", "ton", "tur",     "uzb", "vie", "yor"}},
        {QStringLiteral("Cyrillic"),
         {"bel", "bul", "kaz", "kir", "mkd", "mon", "rus", "srp", "tat", "tgk", "ukr", "uzb_cyrl"}},
        {QStringLiteral("Greek"), {"ell", "grc"}},
        {QStringLiteral("Arabic"), {"ara", "fas", "pus", "snd", "uig", "urd"}},
        {QStringLiteral("Hebrew"), {"heb", "yid"}},
        {QStringLiteral("Han"), {"chi_sim", "chi_sim_vert", "chi_tra", "chi_tra_vert", "jpn", "jpn_vert"}},
        {QStringLiteral("Japanese"), {"jpn", "jpn_vert"}},
        {QStringLiteral("Korean"), {"kor", "kor_vert"}},
        {QStringLiteral("Devanagari"), {"hin", "mar", "nep", "san"}},
        {QStringLiteral("Bengali"), {"asm", "ben"}},
        {QStringLiteral("Thai"), {"tha"}},
        {QStringLiteral("Georgian"), {"kat", "kat_old"}},
        {QStringLiteral("Armenian"), {"hye"}},
        {QStringLiteral("Tamil"), {"tam"}},
        {QStringLiteral("Telugu"), {"tel"}},
        {QStringLiteral("Kannada"), {"kan"}},
        {QStringLiteral("Malayalam"), {"mal"}},
        {QStringLiteral("Gujarati"), {"guj"}},
        {QStringLiteral("Gurmukhi"), {"pan"}},
        {QStringLiteral("Ethiopic"), {"amh", "tir"}},
        {QStringLiteral("Khmer"), {"khm"}},
        {QStringLiteral("Lao"), {"lao"}},
        {QStringLiteral("Myanmar"), {"mya"}},
        {QStringLiteral("Sinhala"), {"sin"}},
        {QStringLiteral("Tibetan"), {"bod", "dzo"}},
    };
    return packs;
}

// The script a language pack reads; empty for a pack not listed. Packs of a
// whole script are named after it ("script/Cyrillic").
QString scriptOf(const QString& language)
{
    if (language.startsWith(QLatin1String("script/")))
        return language.mid(7);
    for (const auto& [script, languages] : scriptPacks()) {
        if (languages.contains(language))
            return script;
    }
    return {};
}

// The pack that reads a language, by its BCP 47 tag: mostly the ISO 639-2
// code ("de" -> "deu"); empty when unknown.
QString packOf(const QString& language)
{
    const QString tag = language.toLower();
    if (tag == QLatin1String("zh-tw") || tag == QLatin1String("zh-hk") || tag.startsWith(QLatin1String("zh-hant")))
        return QStringLiteral("chi_tra");
    const QString primary = tag.section(QLatin1Char('-'), 0, 0);
    if (primary == QLatin1String("zh"))
        return QStringLiteral("chi_sim");
    if (primary == QLatin1String("nb") || primary == QLatin1String("nn") || primary == QLatin1String("no"))
        return QStringLiteral("nor");
    if (primary.size() != 2 || !std::all_of(primary.cbegin(), primary.cend(), [](QChar c) {
            return c >= QLatin1Char('a') && c <= QLatin1Char('z');
        }))
        return {};
    // ICU's table, without a locale lookup: the two letters are all it reads.
    const QString code = QString::fromLatin1(uloc_getISO3Language(primary.toLatin1().constData()));
    return scriptPacks().count(scriptOf(code)) ? code : QString();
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
    for (const QString& language : loaded.split(QLatin1Char('+'))) {
        const QString script = scriptOf(language);
        if (script.isEmpty()) {
            // A pack of unknown script may read anything.
            readableScripts.clear();
            break;
        }
        readableScripts << script;
        // Fraktur is Latin letters in another dress; Japanese is written
        // with Han characters, Korean partly.
        if (script == QLatin1String("Latin"))
            readableScripts << QStringLiteral("Fraktur");
    }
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

QString OcrEngine::languagesForText(const QString& language, const QStringList& installed)
{
    const QString pack = packOf(language);
    if (pack.isEmpty() || (pack != QLatin1String("eng") && !installed.contains(pack)))
        return {};
    const QString script = scriptOf(pack);
    QStringList chosen{QStringLiteral("eng")};
    if (pack != QLatin1String("eng"))
        chosen << pack;
    for (const QString& other : installed) {
        const QString otherScript = scriptOf(other);
        // A pack of no known script may read anything, and one that will
        // not load would cost every pack: left out.
        if (!otherScript.isEmpty() && otherScript != script && otherScript != QLatin1String("Latin"))
            chosen << other;
    }
    return chosen.join(QLatin1Char('+'));
}

QString OcrEngine::unreadableScript(const GrayImage& image)
{
    const Tesseract* tess = library();
    if (!api || readableScripts.isEmpty() || !tess->detectScript)
        return {};
    if (!scriptFinderTried) {
        scriptFinderTried = true;
        std::unique_ptr<TessBaseAPI, Ender> finder(tess->create());
        if (QFile::exists(folder + QStringLiteral("/osd.traineddata")) && load(*tess, finder.get(), "osd")) {
            tess->setPageSegMode(finder.get(), tesseract::PSM_OSD_ONLY);
            scriptFinder = std::move(finder);
        }
    }
    if (!scriptFinder)
        return {};
    tess->setImage(scriptFinder.get(), image.bytes, image.width, image.height, 1, image.stride);
    tess->setSourceResolution(scriptFinder.get(), image.resolution);
    int degrees = 0;
    float orientationConfidence = 0;
    const char* name = nullptr; // Tesseract's own, not to be freed
    float confidence = 0;
    const bool found =
        tess->detectScript(scriptFinder.get(), &degrees, &orientationConfidence, &name, &confidence) && name;
    const QString script = found ? QString::fromUtf8(name) : QString();
    tess->clear(scriptFinder.get());
    // Below this confidence pages of English were taken for Cyrillic; pages
    // of Russian scored 4 to 10.
    if (confidence < minScriptConfidence || readableScripts.contains(script))
        return {};
    // Only a script some pack reads: "Common" and the like say nothing.
    return scriptPacks().count(script) ? script : QString();
}

QString OcrEngine::recognise(const GrayImage& image, QString* unreadScript)
{
    if (!api || image.width <= 0 || image.height <= 0 || !image.bytes)
        return {};
    if (unreadScript) {
        *unreadScript = unreadableScript(image);
        if (!unreadScript->isEmpty())
            return {};
    }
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

QString OcrPool::takeNext(QString* unreadScript)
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
    if (unreadScript)
        *unreadScript = result.unreadScript;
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
            result.text = engine->recognise(task.image, &result.unreadScript);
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
