#include "helper_PDFtoText.h"

#include "helper_ConversionError.h"
#include "helper_DocumentMetadata.h"
#include "helper_FileIO.h"
#include "helper_LanguageGuess.h"
#include "helper_OCR.h"
#include "helper_PDFtoText_fitz.h"
#include "helper_PDFtoText_structure.h"
#include "helper_RightToLeft.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct JobDeleter
{
    void operator()(pdftext_job* job) const { pdftext_job_free(job); }
};
using JobPtr = std::unique_ptr<pdftext_job, JobDeleter>;

QByteArray nameForMuPDF(const QString& path)
{
#ifdef Q_OS_WIN
    // MuPDF's file opener takes UTF-8 names on Windows.
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// What MuPDF reads besides PDF, each with the sign at its start that tells it
// from other bytes: MuPDF "repairs" almost anything into a document with no
// pages, so a file without it is refused, with a reason people understand (a
// PDF only when MuPDF finds no pages in it either). Unknown kinds are read as
// PDF.
struct Kind
{
    const char* muPdfKind;
    QLatin1String name; // "PDF", for reasons
    QLatin1String article;
    bool (*looksRight)(const QByteArray& head);
};

bool isPdf(const QByteArray& head)
{
    // Readers look for the header in the first KiB.
    return head.left(1024).contains("%PDF-");
}

bool isZip(const QByteArray& head)
{
    return head.startsWith("PK\x03\x04");
}

bool isFictionBook(const QByteArray& head)
{
    return head.contains("FictionBook");
}

bool isMobi(const QByteArray& head)
{
    const QByteArray type = head.mid(60, 8);
    return type == "BOOKMOBI" || type == "TEXtREAd";
}

const Kind& kindOf(const QString& kind)
{
    static const Kind kinds[] = {
        {"pdf", QLatin1String("PDF"), QLatin1String("a"), isPdf},
        {"fb2", QLatin1String("FB2"), QLatin1String("an"), isFictionBook},
        {"mobi", QLatin1String("MOBI"), QLatin1String("a"), isMobi},
        {"xps", QLatin1String("XPS"), QLatin1String("an"), isZip},
        {"oxps", QLatin1String("XPS"), QLatin1String("an"), isZip},
        {"cbz", QLatin1String("CBZ"), QLatin1String("a"), isZip},
    };
    for (const Kind& known : kinds)
        if (kind == QLatin1String(known.muPdfKind))
            return known;
    return kinds[0];
}

// Whether the file begins with its kind's sign.
bool looksRight(const QString& path, const Kind& kind)
{
    return kind.looksRight(FileIO::openInputFile(path)->read(4096));
}

QString notThisKind(const Kind& kind)
{
    return QStringLiteral("not %1 %2 file").arg(kind.article, kind.name);
}

QString reasonFor(pdftext_status status, const Kind& kind)
{
    switch (status) {
    case PDFTEXT_OUT_OF_MEMORY:
        return QStringLiteral("out of memory");
    case PDFTEXT_PASSWORD:
        return QStringLiteral("password protected");
    case PDFTEXT_COPY_FORBIDDEN:
        return QStringLiteral("text extraction not permitted by the document");
    case PDFTEXT_NO_PAGES:
        return QStringLiteral("the document has no pages");
    case PDFTEXT_CANNOT_OPEN:
    case PDFTEXT_DAMAGED:
    case PDFTEXT_OK:
        break;
    }
    return kind.name == QLatin1String("PDF") ? QStringLiteral("damaged PDF")
                                             : QStringLiteral("damaged %1 file").arg(kind.name);
}

QString copyForbiddenNote()
{
    return QStringLiteral("copying forbidden by the file; converted on request");
}

bool isBlank(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// Whether the page's text is mostly characters that name no letter:
// private-use code points and U+FFFD, all a font without a usable Unicode map
// gives. On the PDF corpus good pages hold at most a fifth of them (the
// stretches of justified Arabic), pages in such fonts nothing else.
bool isUnreadable(const QString& text)
{
    int shown = 0;
    int unnamed = 0;
    for (int i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isSpace(c))
            continue;
        ++shown;
        if (c == QChar::ReplacementCharacter || QChar::category(c) == QChar::Other_PrivateUse)
            ++unnamed;
    }
    return shown >= 10 && 2 * unnamed >= shown;
}

// Pairs of letters that words of the languages written in Latin letters
// hardly ever hold: those found neither in libexttextcat's fingerprints of
// them nor in an English word list, less those Dutch, Czech and Croatian
// words hold. For each letter from a to z, the letters that do not follow it.
bool isForeignPair(char16_t first, char16_t second)
{
    static const char* const notAfter[26] = {
        "",  "q", "",  "x", "",     "qvxz", "q",   "jx", "",   "qx", "qxz", "", "x", "", "", "qx", "bcdfgjkmnpsvxyz",
        "x", "x", "x", "",  "fqwx", "qvx",  "jkz", "",   "fqx"};
    if (first < u'a' || first > u'z' || second < u'a' || second > u'z')
        return false;
    return std::strchr(notAfter[first - u'a'], char(second)) != nullptr;
}

// Whether a word of Latin letters, in lower case, cannot be one: it joins two
// letters no such language joins, or runs four letters or more without a
// vowel (acronyms, in capitals, are not judged).
bool isNoLatinWord(const QString& word)
{
    bool vowel = false;
    for (int i = 0; i < word.size(); ++i) {
        if (i > 0 && isForeignPair(word.at(i - 1).unicode(), word.at(i).unicode()))
            return true;
        const QString decomposed = word.at(i).decomposition();
        const char16_t base = decomposed.isEmpty() ? word.at(i).unicode() : decomposed.at(0).unicode();
        vowel = vowel || std::u16string_view(u"aeiouy").find(base) != std::u16string_view::npos;
    }
    return word.size() >= 4 && !vowel;
}

// Whether the page's text is Latin letters that mostly form no words: a font
// whose map names the wrong letters. The two signs above catch a part of
// such words only: on the PDF corpus no page of Latin letters has more than
// one word in twelve so marked, while wrong letters for right ones (each
// letter shifted or swapped for another, throughout) mark one word in five
// or more in nine texts out of ten. Pages of other scripts, and those with
// few words, are not judged.
bool isGarbledLatin(const QString& text)
{
    constexpr int minWords = 20;
    int letters = 0;
    int latin = 0;
    int words = 0;
    int noWords = 0;
    QString word;
    bool allLatin = true;
    bool allCapitals = true;
    const auto endWord = [&] {
        if (word.size() >= 3 && allLatin && !allCapitals) {
            ++words;
            noWords += isNoLatinWord(word.toLower()) ? 1 : 0;
        }
        word.clear();
        allLatin = true;
        allCapitals = true;
    };
    for (const QChar c : text) {
        if (!c.isLetter()) {
            endWord();
            continue;
        }
        ++letters;
        const bool isLatin = c.script() == QChar::Script_Latin;
        latin += isLatin ? 1 : 0;
        allLatin = allLatin && isLatin;
        allCapitals = allCapitals && c.isUpper();
        word += c;
    }
    endWord();
    return words >= minWords && 10 * latin >= 9 * letters && 5 * noWords >= words;
}

void check(pdftext_status status, const Kind& kind)
{
    if (status != PDFTEXT_OK)
        throw ConversionError(reasonFor(status, kind));
}

// The page's text as MuPDF prints it, except that Arabic and Hebrew read as
// they are read: each line, which the MuPDF layer gives as it appears from
// the left (one line where MuPDF split it at a change of direction), in
// reading order, without the unnamed glyphs that stretch Arabic words,
// presentation forms as their letters. Other lines are MuPDF's to the byte.
QString pageText(const pdftext_job* job)
{
    size_t length = 0;
    const char* data = pdftext_job_text(job, &length);
    if (length > size_t(INT_MAX))
        throw ConversionError(QStringLiteral("too much text for one file"));
    size_t count = 0;
    const pdftext_rtl_line* lines = pdftext_job_rtl_lines(job, &count);
    QString text;
    size_t done = 0;
    for (size_t i = 0; i < count; ++i) {
        const pdftext_rtl_line& line = lines[i];
        if (line.start < done || line.end < line.start || line.end > length)
            break;
        text += QString::fromUtf8(data + done, int(line.start - done));
        const QString drawn = QString::fromUtf8(data + line.start, int(line.end - line.start));
        text += RightToLeft::withoutStretches(RightToLeft::readingOrder(drawn));
        done = line.end;
    }
    text += QString::fromUtf8(data + done, int(length - done));
    return RightToLeft::withBaseLetters(text);
}

// The look of the last page's lines, as the structure reads it.
PdfStructure::PageLook pageLook(const pdftext_job* job)
{
    PdfStructure::PageLook look;
    size_t count = 0;
    const pdftext_line_style* styles = pdftext_job_line_styles(job, &count, &look.width, &look.height);
    look.styles.assign(styles, styles + count);
    return look;
}

// The page's picture as OCR reads it, valid until the next rendering.
GrayImage renderedPage(pdftext_job* job, int index, const Kind& kind)
{
    pdftext_gray_image rendered;
    check(pdftext_job_render_page(job, index, OcrEngine::resolution, &rendered), kind);
    GrayImage image;
    image.width = rendered.width;
    image.height = rendered.height;
    image.stride = rendered.stride;
    image.resolution = rendered.resolution;
    image.bytes = rendered.samples;
    return image;
}

// The OCR languages for the scans of a document whose user named none: those
// of the text its other pages hold. The pages read so far (`pages`) tell it,
// or when they do not, the text of the wanted pages after `index` (at most
// 20, read again when their turn comes). Empty, leaving the choice to the
// engine (every installed pack), when no pack beside English is installed
// or the text tells no language.
QString ocrLanguagesFromText(pdftext_job* job, int index, int count, const QStringList& pages,
                             const std::function<int(int)>& nextWanted)
{
    const QStringList installed = OcrEngine::installedLanguages();
    if (installed.isEmpty())
        return {};
    // What the guesser reads at most.
    constexpr int enough = 64 * 1024;
    constexpr int lookahead = 20;
    QString text;
    const auto add = [&](const QString& page) {
        if (!isUnreadable(page))
            text += page.left(enough - text.size()) + QLatin1Char('\n');
    };
    for (const QString& page : pages) {
        if (text.size() >= enough)
            break;
        add(page);
    }
    QString language = guessLanguage(text);
    if (language.isEmpty()) {
        int read = 0;
        for (int i = nextWanted(index + 1); i < count && read < lookahead && text.size() < enough;
             i = nextWanted(i + 1), ++read) {
            if (pdftext_job_extract_page(job, i) != PDFTEXT_OK)
                break;
            add(pageText(job));
        }
        language = guessLanguage(text);
    }
    return OcrEngine::languagesForText(language, installed);
}

// Recognised text laid out as MuPDF lays out a page: the last block followed
// by a blank line. Empty when OCR found nothing.
QString asPageText(QString text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    if (!text.isEmpty())
        text += QStringLiteral("\n\n");
    return text;
}

// The document's outline (bookmarks) by page index: each entry's key and depth.
QHash<int, QHash<QString, int>> outlineByPage(pdftext_job* job)
{
    QHash<int, QHash<QString, int>> byPage;
    const pdftext_outline_entry add = [](void* user, const char* title, int depth, int page) {
        // Nothing may leave through MuPDF's frames: a heading lost to memory
        // leaves its line a paragraph.
        try {
            auto& entries = (*static_cast<QHash<int, QHash<QString, int>>*>(user))[page];
            const QString key = PdfStructure::outlineKey(QString::fromUtf8(title).left(1024));
            if (!key.isEmpty() && !entries.contains(key))
                entries.insert(key, depth);
        } catch (...) {
        }
    };
    // Far more entries than a real outline, not so deep that a heading level means nothing.
    pdftext_job_outline(job, add, &byPage, 100000, 32);
    return byPage;
}

// The Info dictionary, then XMP over it: writers update XMP, and leave
// Info as the first program wrote it more often than the other way round.
Document::Metadata pdfMetadata(pdftext_job* job)
{
    Document::Metadata metadata;
    QByteArray buffer(64 * 1024, '\0');
    const auto info = [&](const char* key) {
        const int length = pdftext_job_info(job, key, buffer.data(), buffer.size());
        return length > 0 ? QString::fromUtf8(buffer.constData(), length).trimmed() : QString();
    };
    metadata.title = info("Title");
    metadata.author = info("Author");
    metadata.subject = info("Subject");
    metadata.keywords = info("Keywords");
    metadata.creator = info("Creator");
    metadata.producer = info("Producer");
    DocumentMetadata::setDate(metadata, &Document::Metadata::created, QStringLiteral("created"), info("CreationDate"),
                              DocumentMetadata::isoDateFromPdf);
    DocumentMetadata::setDate(metadata, &Document::Metadata::modified, QStringLiteral("modified"), info("ModDate"),
                              DocumentMetadata::isoDateFromPdf);
    // No real packet comes near this; a larger one is not worth the memory.
    constexpr size_t maxXmp = 4 << 20;
    size_t length = 0;
    if (const unsigned char* xmp = pdftext_job_xmp(job, maxXmp, &length))
        DocumentMetadata::readXmp(QByteArray(reinterpret_cast<const char*>(xmp), int(length)), metadata);
    if (metadata.language.isEmpty())
        metadata.language = info("Lang");
    return metadata;
}

} // namespace

void limit_pdf_memory(qint64 bytes)
{
    pdftext_limit_memory(size_t(bytes));
}

bool pdf_memory_was_refused()
{
    return pdftext_memory_refused() != 0;
}

Document read_pdf(const QString& path, const ProgressCallback& progress, const ExtractOptions& options,
                  const QString& kindName)
{
    const Kind& kind = kindOf(kindName);
    const bool header = looksRight(path, kind);
    // MuPDF reads many PDFs that lost their header line; other kinds it
    // would "repair" into nothing.
    if (!header && qstrcmp(kind.muPdfKind, "pdf") != 0)
        throw ConversionError(notThisKind(kind));

    const JobPtr job(pdftext_job_new());
    if (!job)
        throw ConversionError(QStringLiteral("out of memory"));
    pdftext_job_ignore_copy_permission(job.get(), options.ignoreCopyPermission ? 1 : 0);
    std::vector<const char*> passwords;
    for (const QByteArray& password : options.passwords)
        passwords.push_back(password.constData());
    const pdftext_status opened =
        pdftext_job_open(job.get(), nameForMuPDF(path).constData(), kind.muPdfKind, passwords.data(), passwords.size());
    if (!header && (opened == PDFTEXT_CANNOT_OPEN || opened == PDFTEXT_NO_PAGES || opened == PDFTEXT_DAMAGED))
        throw ConversionError(notThisKind(kind));
    check(opened, kind);

    pdftext_job_join_hyphens(job.get(), options.joinHyphens);
    pdftext_job_keep_line_styles(job.get(), options.blocks ? 1 : 0);

    const int count = pdftext_job_page_count(job.get());
    if (pdftext_job_copy_forbidden(job.get()) && options.note)
        options.note(copyForbiddenNote());
    // The pages asked for; out-of-range ones are left out, and a selection
    // that leaves nothing is the user's mistake for this file. Nothing is
    // held per page of the count: a damaged file may claim billions.
    std::vector<std::pair<int, int>> ranges; // none: every page
    if (!options.pages.isEmpty()) {
        std::optional<std::vector<std::pair<int, int>>> parsed = parsePageRanges(options.pages);
        if (!parsed)
            throw ConversionError(QStringLiteral("--pages wants a list such as 1-5,9"));
        ranges = std::move(*parsed);
        if (std::none_of(ranges.cbegin(), ranges.cend(), [count](const auto& range) { return range.first <= count; }))
            throw ConversionError(
                QStringLiteral("--pages %1: the document has %2 pages").arg(options.pages).arg(count));
    }
    // The first page wanted at or after `index` (from 0); `count` when none is.
    const auto nextWanted = [&](int index) {
        if (ranges.empty())
            return index;
        int next = count;
        for (const auto& [first, last] : ranges) {
            if (last > index)
                next = std::min(next, std::max(index, first - 1));
        }
        return next;
    };
    ExtractionProgress latest;
    const auto report = [&](int index, ExtractionProgress::Stage stage) {
        latest = {index + 1, count, stage};
        if (progress)
            progress(latest);
    };

    // Made at the first page that shows a picture but holds no text: loading
    // its languages is slow, and most PDFs never need it. MuPDF renders on
    // this thread while the pool recognises the pages before.
    std::unique_ptr<OcrPool> ocr;
    std::deque<int> recognising; // places in `pages` with the pool, oldest first
    QStringList pages;           // the pages read, in order
    std::vector<int> numbers;    // theirs, from 1
    QStringList unreadScripts;   // of pages left unread: no language loaded reads them
    std::vector<bool> textUnreadable;
    std::vector<PdfStructure::PageLook> looks; // with `options.blocks`: beside `pages`
    std::vector<bool> recognised; // by place in `pages`: the text is OCR's
    int textPagesRecognised = 0;
    const auto takeRecognised = [&] {
        const int index = recognising.front();
        QString script;
        const QString text = asPageText(ocr->takeNext(&script));
        if (!script.isEmpty() && !unreadScripts.contains(script))
            unreadScripts << script;
        recognising.pop_front();
        if (!text.isEmpty()) {
            pages[index] = text;
            recognised[size_t(index)] = true;
            if (std::size_t(index) < looks.size())
                looks[std::size_t(index)] = {};
            textPagesRecognised += textUnreadable[size_t(index)] ? 1 : 0;
        }
        // A sign of life that never takes the count back to an earlier page.
        if (progress)
            progress(latest);
    };
    for (int i = nextWanted(0); i < count; i = nextWanted(i + 1)) {
        report(i, ExtractionProgress::Stage::Reading);
        check(pdftext_job_extract_page(job.get(), i), kind);
        pages.append(pageText(job.get()));
        if (options.blocks)
            looks.push_back(pageLook(job.get()));
        numbers.push_back(i + 1);
        recognised.push_back(false);
        // A page without text is read when it shows a picture; one whose
        // text names no letters, or the wrong ones, is read for the letters
        // it shows.
        textUnreadable.push_back(!isBlank(pages.last())
                                 && (isUnreadable(pages.last()) || isGarbledLatin(pages.last())));
        if (!options.ocr
            || !(textUnreadable.back() || (isBlank(pages.last()) && pdftext_job_page_has_images(job.get()))))
            continue;
        if (!ocr) {
            const QString languages = options.ocrLanguages.isEmpty()
                                          ? ocrLanguagesFromText(job.get(), i, count, pages, nextWanted)
                                          : options.ocrLanguages;
            ocr = std::make_unique<OcrPool>(options.ocrThreads, languages);
            // Packs chosen here that will not load leave the choice to the engine.
            if (languages != options.ocrLanguages && !ocr->isAvailable())
                ocr = std::make_unique<OcrPool>(options.ocrThreads, options.ocrLanguages);
        }
        if (!ocr->isAvailable())
            continue;
        // One picture waiting beyond those being read keeps every thread
        // busy; more would only hold memory.
        while (ocr->pending() > ocr->threadCount())
            takeRecognised();
        report(i, ExtractionProgress::Stage::Recognising);
        ocr->add(renderedPage(job.get(), i, kind));
        recognising.push_back(pages.size() - 1);
    }
    while (!recognising.empty())
        takeRecognised();
    // Pages after the first begin with the line end that follows the form
    // feed, so that the pages joined by form feeds are the text.
    Document document;
    document.format = QString::fromLatin1(kind.muPdfKind);
    document.metadata = pdfMetadata(job.get());
    document.pages.reserve(std::size_t(pages.size()));
    for (int i = 0; i < pages.size(); ++i) {
        document.pages.push_back({numbers[std::size_t(i)], i == 0 ? pages[i] : QLatin1Char('\n') + pages[i]});
        if (recognised[std::size_t(i)])
            document.ocrPages.push_back(numbers[std::size_t(i)]);
    }
    pages.clear();

    // MuPDF ends every block with a blank line; the pages' trailing line ends
    // and form feeds (blank last pages) carry nothing. The pages keep their
    // place, emptied.
    for (auto page = document.pages.rbegin(); page != document.pages.rend(); ++page) {
        QString& text = page->text;
        int end = text.size();
        while (end > 0 && (text.at(end - 1) == QLatin1Char('\n') || text.at(end - 1) == QLatin1Char('\f')))
            --end;
        text.truncate(end);
        if (end > 0)
            break;
    }

    // Structure, for the outputs that keep it.
    if (options.blocks)
        PdfStructure::addBlocks(document, looks, outlineByPage(job.get()));

    // A scan in a script no language pack reads gives no text rather than
    // junk, and says which pack it wants.
    const QString unread =
        unreadScripts.isEmpty()
            ? QString()
            : QStringLiteral("no OCR language for %1 installed").arg(unreadScripts.join(QStringLiteral(", ")));
    if (std::all_of(document.pages.cbegin(), document.pages.cend(),
                    [](const Document::Page& page) { return isBlank(page.text); })) {
        if (ocr && !ocr->isAvailable())
            throw ConversionError(QStringLiteral("no text found; OCR is not available"));
        if (!unread.isEmpty())
            throw ConversionError(unread);
        document.pages.clear();
        return document;
    }
    if (!unread.isEmpty() && options.note)
        options.note(unread);
    if (textPagesRecognised > 0 && options.note)
        options.note(textPagesRecognised == 1
                         ? QStringLiteral("1 page with unreadable text read by OCR")
                         : QStringLiteral("%1 pages with unreadable text read by OCR").arg(textPagesRecognised));
    return document;
}

std::optional<QString> convert_pdf_to_txt(const QString& path, const ProgressCallback& progress,
                                          const ExtractOptions& options, const QString& kind)
{
    return documentTextIfAny(read_pdf(path, progress, options, kind));
}
