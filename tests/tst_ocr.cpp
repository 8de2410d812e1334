#include "PdfFixtures.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_OCR.h"
#include "helpers/helper_PDFtoText.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(PdfFixtures::Misnaming)

namespace {

const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog while five boxing wizards "
                                        "jump quickly past seven golden lanterns.");

QStringList wordsOf(const QString& text)
{
    return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts);
}

// OCR may misread a letter or two: most of the sentence's words must be there.
bool holdsSentence(const QString& text)
{
    const QStringList expected = wordsOf(sentence);
    const QStringList found = wordsOf(text);
    int matched = 0;
    for (const QString& word : expected)
        matched += found.contains(word) ? 1 : 0;
    if (matched * 5 >= expected.size() * 4)
        return true;
    qWarning() << "recognised" << matched << "of" << expected.size() << "words in" << text;
    return false;
}

// Points Tesseract at a folder for the life of the object, restoring what was
// there before.
class TessdataPrefix
{
public:
    explicit TessdataPrefix(const QString& folder)
        : had(qEnvironmentVariableIsSet(name))
        , before(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(folder + QLatin1Char('/')));
    }
    ~TessdataPrefix()
    {
        if (had)
            qputenv(name, before);
        else
            qunsetenv(name);
    }
    TessdataPrefix(const TessdataPrefix&) = delete;
    TessdataPrefix& operator=(const TessdataPrefix&) = delete;

private:
    static constexpr const char* name = "TESSDATA_PREFIX";
    const bool had;
    const QByteArray before;
};

} // namespace

class TestOcr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void englishIsAlwaysLoaded();
    void installedLanguagesJoinEnglish();
    void scannedPagesAreRead_data();
    void scannedPagesAreRead();
    void onlyPagesWithoutTextAreRead();
    void pagesReadSideBySideAsInTurn();
    void missingLanguageData_data();
    void missingLanguageData();
    void blankPagesAreNotRead();
    void scriptWithoutLanguage_data();
    void scriptWithoutLanguage();
    void unreadableTextIsRead_data();
    void unreadableTextIsRead();
    void languagesForText_data();
    void languagesForText();
    void otherScriptsStayReadable();
    void textLayerChoosesLanguage();

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

void TestOcr::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestOcr::englishIsAlwaysLoaded()
{
    const OcrEngine engine;
    QVERIFY(engine.isAvailable());
    const QStringList languages = engine.languages().split(QLatin1Char('+'));
    QCOMPARE(languages.first(), QStringLiteral("eng"));
    QVERIFY(!languages.contains(QStringLiteral("osd")));
    QCOMPARE(languages.count(QStringLiteral("eng")), 1);
}

void TestOcr::installedLanguagesJoinEnglish()
{
    // A data folder with English, the orientation data and a second pack
    // (English's data under another name stands in for it).
    const QString english = OcrEngine().dataFolder() + QStringLiteral("/eng.traineddata");
    const QString installed = QFileInfo(english).canonicalFilePath();
    QVERIFY(!installed.isEmpty());
    const QTemporaryDir data;
    QVERIFY(data.isValid());
    for (const char* name : {"eng", "osd", "xyz"})
        QVERIFY(QFile::link(installed, data.filePath(QLatin1String(name) + QStringLiteral(".traineddata"))));

    const TessdataPrefix prefix(data.path());
    const OcrEngine engine;
    QVERIFY(engine.isAvailable());
    QCOMPARE(engine.languages(), QStringLiteral("eng+xyz"));
    QCOMPARE(QDir(engine.dataFolder()).canonicalPath(), QDir(data.path()).canonicalPath());
}

void TestOcr::scannedPagesAreRead_data()
{
    QTest::addColumn<int>("pages");
    QTest::newRow("one page") << 1;
    QTest::newRow("two pages") << 2;
}

void TestOcr::scannedPagesAreRead()
{
    QFETCH(int, pages);
    const QString pdf = path(QStringLiteral("scan%1.pdf").arg(pages));
    QList<PdfFixtures::Page> scans;
    for (int i = 0; i < pages; ++i)
        scans.append({sentence, true});
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, scans));

    const std::optional<QString> text = convert_pdf_to_txt(pdf);
    QVERIFY(text);
    // Each page's text in its place, pages divided as MuPDF divides them.
    const QStringList pageTexts = text->split(QStringLiteral("\f\n"));
    QCOMPARE(pageTexts.size(), pages);
    for (const QString& page : pageTexts)
        QVERIFY(holdsSentence(page));
}

void TestOcr::onlyPagesWithoutTextAreRead()
{
    // Symbols that English OCR would not give back as they are: a text page
    // read by OCR could not keep them.
    const QString first = QStringLiteral("Symbols Σ ✓ ⇒ ∞ stay as the file has them");
    const QString third = QStringLiteral("Third page\nin two lines");
    const QString mixed = path(QStringLiteral("mixed.pdf"));
    QVERIFY(PdfFixtures::writeScannedPdf(mixed, {{first, false}, {sentence, true}, {third, false}}));
    const QString plain = path(QStringLiteral("plain.pdf"));
    QVERIFY(PdfFixtures::writePdf(plain, {first, QString(), third}));

    const std::optional<QString> text = convert_pdf_to_txt(mixed);
    const std::optional<QString> textOnly = convert_pdf_to_txt(plain);
    QVERIFY(text);
    QVERIFY(textOnly);
    const QStringList pages = text->split(QStringLiteral("\f\n"));
    const QStringList textPages = textOnly->split(QStringLiteral("\f\n"));
    QCOMPARE(pages.size(), 3);
    QCOMPARE(textPages.size(), 3);
    QCOMPARE(pages.at(0), textPages.at(0));
    QVERIFY(pages.at(0).contains(QStringLiteral("Σ ✓ ⇒ ∞")));
    QVERIFY(holdsSentence(pages.at(1)));
    QVERIFY(pages.at(1).endsWith(QStringLiteral("\n\n")));
    QCOMPARE(pages.at(2), textPages.at(2));
}

void TestOcr::pagesReadSideBySideAsInTurn()
{
    // Different texts on each page, and a text page among the scans: a page
    // in the wrong place would show.
    const QStringList texts{sentence, QStringLiteral("Second scan: Pack my box with five dozen liquor jugs."),
                            QStringLiteral("A page with its own text"),
                            QStringLiteral("Fourth scan: How vexingly quick daft zebras jump!"),
                            QStringLiteral("Fifth scan: Sphinx of black quartz, judge my vow.")};
    QList<PdfFixtures::Page> pages;
    for (const QString& text : texts)
        pages.append({text, text != texts.at(2)});
    const QString pdf = path(QStringLiteral("five.pdf"));
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, pages));

    QStringList heard;
    QThread* const caller = QThread::currentThread();
    bool elsewhere = false;
    const auto listen = [&](const ExtractionProgress& progress) {
        elsewhere = elsewhere || QThread::currentThread() != caller;
        const char* stage = progress.stage == ExtractionProgress::Stage::Reading ? "read" : "ocr";
        heard << QStringLiteral("%1 %2/%3").arg(QLatin1String(stage)).arg(progress.current).arg(progress.total);
    };
    ExtractOptions inTurnOptions;
    inTurnOptions.ocrThreads = 1;
    ExtractOptions sideBySideOptions;
    sideBySideOptions.ocrThreads = 3;
    const std::optional<QString> inTurn = convert_pdf_to_txt(pdf, {}, inTurnOptions);
    const std::optional<QString> sideBySide = convert_pdf_to_txt(pdf, listen, sideBySideOptions);
    QVERIFY(inTurn);
    QVERIFY(sideBySide);
    QCOMPARE(*sideBySide, *inTurn);
    const QStringList pageTexts = sideBySide->split(QStringLiteral("\f\n"));
    QCOMPARE(pageTexts.size(), texts.size());
    QVERIFY(holdsSentence(pageTexts.at(0)));
    QVERIFY(pageTexts.at(1).contains(QStringLiteral("liquor jugs")));
    QCOMPARE(pageTexts.at(2), texts.at(2) + QStringLiteral("\n\n"));
    QVERIFY(pageTexts.at(3).contains(QStringLiteral("zebras")));
    QVERIFY(pageTexts.at(4).contains(QStringLiteral("quartz")));

    // Every report on the calling thread: each page as it begins, in order,
    // each scan as it goes to OCR, and a sign of life when a scan's text is
    // back that never takes the count back to an earlier page.
    QVERIFY(!elsewhere);
    const QStringList begun = heard.filter(QStringLiteral("read"));
    QCOMPARE(begun, QStringList({QStringLiteral("read 1/5"), QStringLiteral("read 2/5"), QStringLiteral("read 3/5"),
                                 QStringLiteral("read 4/5"), QStringLiteral("read 5/5")}));
    for (const int scan : {1, 2, 4, 5})
        QVERIFY2(heard.contains(QStringLiteral("ocr %1/5").arg(scan)), qPrintable(heard.join(QLatin1String(", "))));
    QCOMPARE(heard.size(), 5 + 2 * 4);
    int previous = 0;
    for (const QString& report : qAsConst(heard)) {
        const int page = report.section(QLatin1Char(' '), 1).section(QLatin1Char('/'), 0, 0).toInt();
        QVERIFY2(page >= previous, qPrintable(heard.join(QLatin1String(", "))));
        previous = page;
    }
}

void TestOcr::missingLanguageData_data()
{
    QTest::addColumn<bool>("withTextPage");
    QTest::newRow("scan only") << false;
    QTest::newRow("text page and scan") << true;
}

void TestOcr::missingLanguageData()
{
    QFETCH(bool, withTextPage);
    const QString pdf = path(QStringLiteral("nodata%1.pdf").arg(withTextPage));
    QList<PdfFixtures::Page> pages{{sentence, true}};
    if (withTextPage)
        pages.prepend({QStringLiteral("A page with text"), false});
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, pages));

    const QTemporaryDir emptyData;
    QVERIFY(emptyData.isValid());
    const TessdataPrefix prefix(emptyData.path());
    QVERIFY(!OcrEngine().isAvailable());
    QCOMPARE(OcrEngine().languages(), QString());
    QCOMPARE(OcrEngine().dataFolder(), QString());

    try {
        const std::optional<QString> text = convert_pdf_to_txt(pdf);
        // What has text is kept; the scan's page stays empty.
        QVERIFY(withTextPage);
        QVERIFY(text);
        QCOMPARE(*text, QStringLiteral("A page with text"));
    } catch (const ConversionError& error) {
        QVERIFY(!withTextPage);
        QCOMPARE(error.reason(), QStringLiteral("no text found; OCR is not available"));
    }
}

void TestOcr::blankPagesAreNotRead()
{
    // A blank page shows no picture: nothing for OCR, so even without its data
    // the file is simply without text, not waiting for OCR.
    const QString pdf = path(QStringLiteral("blank.pdf"));
    QVERIFY(PdfFixtures::writePdf(pdf, {QString(), QString()}));
    const QTemporaryDir emptyData;
    QVERIFY(emptyData.isValid());
    const TessdataPrefix prefix(emptyData.path());
    QCOMPARE(convert_pdf_to_txt(pdf), std::optional<QString>());
}

void TestOcr::scriptWithoutLanguage_data()
{
    QTest::addColumn<bool>("withTextPage");
    QTest::newRow("scan only") << false;
    QTest::newRow("text page and scan") << true;
}

// A scan in Russian read with English alone would come out as Latin junk: it
// is left unread, and the reason or the note names the script.
void TestOcr::scriptWithoutLanguage()
{
    QFETCH(bool, withTextPage);
    if (!QFile::exists(OcrEngine().dataFolder() + QStringLiteral("/osd.traineddata")))
        QSKIP("Tesseract's orientation and script data (osd) is not installed");
    const QString russian = QStringLiteral(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
        "мощный толчок подъёму сельского хозяйства. В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! "
        "Любя, съешь щипцы, вздохнёт мэр, кайф жгуч. Разъярённый чтец эгоистично бьёт пятью жердями шустрого "
        "фехтовальщика. Экс-граф? Плюш изъят. Бьём чуждый цен хвощ!");
    const QString pdf = path(QStringLiteral("russian%1.pdf").arg(withTextPage));
    QList<PdfFixtures::Page> pages{{russian, true}};
    if (withTextPage)
        pages.prepend({QStringLiteral("A page with text"), false});
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, pages));

    ExtractOptions options;
    options.ocrLanguages = QStringLiteral("eng");
    QStringList notes;
    options.note = [&notes](const QString& note) { notes << note; };
    const QString reason = QStringLiteral("no OCR language for Cyrillic installed");
    try {
        const std::optional<QString> text = convert_pdf_to_txt(pdf, {}, options);
        QVERIFY(withTextPage);
        QCOMPARE(text.value_or(QString()), QStringLiteral("A page with text"));
        QCOMPARE(notes, QStringList{reason});
    } catch (const ConversionError& error) {
        QVERIFY(!withTextPage);
        QCOMPARE(error.reason(), reason);
    }
}

void TestOcr::unreadableTextIsRead_data()
{
    QTest::addColumn<PdfFixtures::Misnaming>("misnaming");
    QTest::addColumn<QString>("text");

    QTest::newRow("private-use characters") << PdfFixtures::Misnaming::PrivateUse << sentence;
    // Enough words to judge.
    QTest::newRow("wrong letters") << PdfFixtures::Misnaming::WrongLetters << sentence + QLatin1Char(' ') + sentence;
}

// A page whose font names its glyphs private-use characters, or letters other
// than those it shows, has text that says nothing: OCR reads what the page
// shows, and the note says so.
void TestOcr::unreadableTextIsRead()
{
    QFETCH(PdfFixtures::Misnaming, misnaming);
    QFETCH(QString, text);
    if (!OcrEngine(QStringLiteral("eng")).isAvailable())
        QSKIP("Tesseract's English data is not installed");
    const QString pdf = path(QStringLiteral("misnamed.pdf"));
    QVERIFY(PdfFixtures::writeMisnamedTextPdf(pdf, text, misnaming));
    const QStringList expected = wordsOf(text);
    const auto matchedWords = [&expected](const QString& read) {
        const QStringList found = wordsOf(read);
        int matched = 0;
        for (const QString& word : expected)
            matched += found.contains(word) ? 1 : 0;
        return matched;
    };
    ExtractOptions withoutOcr;
    withoutOcr.ocr = false;
    const QString layer = convert_pdf_to_txt(pdf, {}, withoutOcr).value_or(QString());
    QVERIFY(!layer.trimmed().isEmpty());
    QVERIFY2(matchedWords(layer) * 10 < expected.size(), qPrintable(layer));

    ExtractOptions options;
    QStringList notes;
    options.note = [&notes](const QString& note) { notes << note; };
    const QString read = convert_pdf_to_txt(pdf, {}, options).value_or(QString());
    QVERIFY2(matchedWords(read) * 10 >= expected.size() * 9, qPrintable(read));
    QCOMPARE(notes, QStringList{QStringLiteral("1 page with unreadable text read by OCR")});
}

void TestOcr::languagesForText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("chosen");

    const QStringList several{"ara", "chi_sim", "deu", "fra", "jpn", "rus", "xyz"};
    QTest::newRow("German: no other Latin pack, other scripts kept")
        << "de" << several << "eng+deu+ara+chi_sim+jpn+rus";
    QTest::newRow("English: English alone among Latin packs") << "en" << QStringList{"deu", "fra"} << "eng";
    QTest::newRow("Russian") << "ru" << QStringList{"deu", "rus", "ukr"} << "eng+rus";
    QTest::newRow("Japanese: Chinese packs read the same script") << "ja" << several << "eng+jpn+ara+rus";
    QTest::newRow("Chinese in traditional characters") << "zh-TW" << QStringList{"chi_sim", "chi_tra"} << "eng+chi_tra";
    QTest::newRow("Norwegian Bokmål") << "nb" << QStringList{"nor"} << "eng+nor";
    QTest::newRow("pack not installed: the engine chooses") << "de" << QStringList{"fra"} << QString();
    QTest::newRow("nothing detected") << QString() << several << QString();
    QTest::newRow("not a language tag") << "../x" << several << QString();
}

void TestOcr::languagesForText()
{
    QFETCH(QString, language);
    QFETCH(QStringList, installed);
    QTEST(OcrEngine::languagesForText(language, installed), "chosen");
}

namespace {

const QString german = QStringLiteral(
    "Größere Übungen für Bären: Äpfel, Öfen und Süßigkeiten wären schön gewesen, während müde Füchse über "
    "Brücken laufen und die Straße überqueren.");

// A data folder with English, the orientation data and `packs` under their
// names: each a link to the installed pack of `from`'s name, else to English.
bool linkPacks(const QTemporaryDir& data, const QStringList& packs, const QStringList& from = {})
{
    const QString folder = OcrEngine().dataFolder();
    for (const QString& pack : QStringList{"eng", "osd"} + packs) {
        const QString source = from.contains(pack) || pack == QLatin1String("osd") ? pack : QStringLiteral("eng");
        if (!QFile::link(
                QFileInfo(folder + QLatin1Char('/') + source + QStringLiteral(".traineddata")).canonicalFilePath(),
                data.filePath(pack + QStringLiteral(".traineddata"))))
            return false;
    }
    return true;
}

} // namespace

// A document whose text is German still has its Russian scan read when a
// Russian pack is installed: the text chooses among packs of its own script.
void TestOcr::otherScriptsStayReadable()
{
    if (!QFile::exists(OcrEngine().dataFolder() + QStringLiteral("/osd.traineddata")))
        QSKIP("Tesseract's orientation and script data (osd) is not installed");
    const QString russian = QStringLiteral(
        "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
        "мощный толчок подъёму сельского хозяйства.");
    const QString pdf = path(QStringLiteral("german-russian.pdf"));
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, {{german + QLatin1Char(' ') + german, false}, {russian, true}}));
    const QTemporaryDir data;
    QVERIFY(data.isValid());
    // English's data stands in for both packs: which packs load is what counts.
    QVERIFY(linkPacks(data, {"deu", "rus"}));
    const TessdataPrefix prefix(data.path());

    QStringList notes;
    ExtractOptions options;
    options.note = [&notes](const QString& note) { notes << note; };
    QVERIFY(convert_pdf_to_txt(pdf, {}, options).has_value());
    QCOMPARE(notes, QStringList());
    // Named by the user, German alone leaves the Russian page unread: the page
    // is one Tesseract tells as Cyrillic.
    options.ocrLanguages = QStringLiteral("eng+deu");
    QVERIFY(convert_pdf_to_txt(pdf, {}, options).has_value());
    QCOMPARE(notes, QStringList{QStringLiteral("no OCR language for Cyrillic installed")});
}

// The scan of a document whose other page is German is read with German's
// pack beside English (and French, another Latin pack installed, left out):
// its umlauts and sharp s come through.
void TestOcr::textLayerChoosesLanguage()
{
    if (!OcrEngine::installedLanguages().contains(QStringLiteral("deu")))
        QSKIP("Tesseract's German data (deu) is not installed");
    const QString pdf = path(QStringLiteral("german.pdf"));
    QVERIFY(PdfFixtures::writeScannedPdf(pdf, {{german, false}, {german, true}}));
    const QTemporaryDir data;
    QVERIFY(data.isValid());
    QVERIFY(linkPacks(data, {"deu", "fra"}, {"deu"}));
    const TessdataPrefix prefix(data.path());

    const QStringList pages = convert_pdf_to_txt(pdf).value_or(QString()).split(QStringLiteral("\f\n"));
    QCOMPARE(pages.size(), 2);
    const QStringList found = pages.at(1).simplified().split(QLatin1Char(' '));
    int matched = 0;
    int umlauts = 0;
    for (QString word : german.split(QLatin1Char(' '))) {
        word.remove(QRegularExpression(QStringLiteral("[.,:]")));
        if (!word.contains(QRegularExpression(QStringLiteral("[äöüÄÖÜß]"))))
            continue;
        ++umlauts;
        matched += std::any_of(found.cbegin(), found.cend(), [&](const QString& w) { return w.startsWith(word); });
    }
    QVERIFY2(matched * 5 >= umlauts * 4, qPrintable(pages.at(1)));
}

QTEST_MAIN(TestOcr)
#include "tst_ocr.moc"
