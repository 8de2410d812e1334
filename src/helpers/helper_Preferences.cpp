/*
 * Turns the window's batch choices into stored settings, into the options a batch runs with, and
 * into a line of text for the user. Loading starts from the struct's defaults and takes over
 * stored values, checking the format and the language names; saving writes under the same keys, so
 * the two must change together. The table of output formats is shared by loading, by the batch
 * options and by the summary, which all look a format up by its stored key.
 */
#include "helper_Preferences.h"

#include <QDir>
#include <QHash>
#include <QSettings>

namespace {

// These strings are the stored form of the settings: renaming one makes load() miss what earlier
// sessions saved and fall back to the default.
const QString besideKey = QStringLiteral("outputs/besideSources");
const QString folderKey = QStringLiteral("outputs/folder");
const QString formatKey = QStringLiteral("outputs/format");
const QString ocrKey = QStringLiteral("ocr/enabled");
const QString languagesKey = QStringLiteral("ocr/languages");
const QString copyKey = QStringLiteral("pdf/ignoreCopyPermission");
const QString commentsKey = QStringLiteral("word/comments");

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. A format added here is accepted by load() and mapped by batchOptions() without further
// change there; its key must stay stable, as it is what gets stored.
const std::vector<Preferences::OutputFormat>& Preferences::outputFormats()
{
    static const std::vector<OutputFormat> formats{
        {QStringLiteral("text"), QStringLiteral("Plain text (.txt)"), QStringLiteral("text"), OutputKind::Text},
        {QStringLiteral("json"), QStringLiteral("JSON with pages and metadata (.json)"), QStringLiteral("JSON"),
         OutputKind::Json},
        {QStringLiteral("markdown"), QStringLiteral("Markdown with headings, lists and tables (.md)"),
         QStringLiteral("Markdown"), OutputKind::Markdown},
    };
    return formats;
}

Preferences Preferences::load(QSettings& settings)
{
    Preferences preferences;
    preferences.besideSources = settings.value(besideKey, true).toBool();
    preferences.outputFolder = settings.value(folderKey).toString();
    // A folder that was never chosen cannot be used.
    if (preferences.outputFolder.isEmpty())
        preferences.besideSources = true;
    // Only a key found in the table is taken: a stored "xml" matches no row, so the default "text"
    // stays.
    const QString format = settings.value(formatKey, preferences.outputFormat).toString();
    for (const OutputFormat& known : outputFormats()) {
        if (known.key == format)
            preferences.outputFormat = format;
    }
    preferences.ocr = settings.value(ocrKey, true).toBool();
    // An absent key and an empty list mean different things: absent leaves ocrLanguages without a
    // value (every installed pack), while a stored empty list means English alone.
    if (settings.contains(languagesKey)) {
        QStringList languages;
        // Names that could reach a path or a second language list are dropped.
        for (const QString& language : settings.value(languagesKey).toStringList()) {
            // "eng" is dropped because batchOptions() puts it first itself; an entry such as
            // "deu+fra" is dropped whole, not split.
            if (!language.isEmpty() && !language.contains(QLatin1Char('/')) && !language.contains(QLatin1Char('\\'))
                && !language.contains(QLatin1Char('+')) && language != QLatin1String("eng"))
                languages << language;
        }
        preferences.ocrLanguages = languages;
    }
    preferences.ignoreCopyPermission = settings.value(copyKey, false).toBool();
    preferences.comments = settings.value(commentsKey, false).toBool();
    return preferences;
}

void Preferences::save(QSettings& settings) const
{
    settings.setValue(besideKey, besideSources);
    settings.setValue(folderKey, outputFolder);
    settings.setValue(formatKey, outputFormat);
    settings.setValue(ocrKey, ocr);
    // Without a choice the key must go, or a list saved earlier would come back at the next
    // load().
    if (ocrLanguages)
        settings.setValue(languagesKey, *ocrLanguages);
    else
        settings.remove(languagesKey);
    settings.setValue(copyKey, ignoreCopyPermission);
    settings.setValue(commentsKey, comments);
}

BatchOptions Preferences::batchOptions(int jobs) const
{
    BatchOptions options;
    options.jobs = jobs;
    options.inOrder = true;
    if (!besideSources)
        options.outputDir = outputFolder;
    options.extract.ocr = ocr;
    // German and French give "eng+deu+fra", an empty list gives "eng"; with no list the field
    // keeps its own default.
    if (ocrLanguages)
        options.extract.ocrLanguages = (QStringList{QStringLiteral("eng")} + *ocrLanguages).join(QLatin1Char('+'));
    options.extract.ignoreCopyPermission = ignoreCopyPermission;
    options.extract.comments = comments;
    for (const OutputFormat& known : outputFormats()) {
        if (known.key == outputFormat)
            options.to = known.kind;
    }
    // Must follow the loop, which settles options.to: only Markdown output asks for the document's
    // structure.
    options.extract.blocks = options.to == OutputKind::Markdown;
    return options;
}

QString Preferences::summary() const
{
    const QString place = besideSources ? QStringLiteral("beside each file")
                                        : QStringLiteral("under %1").arg(QDir::toNativeSeparators(outputFolder));
    // A key that matches no row is shown as it stands.
    QString format = outputFormat;
    for (const OutputFormat& known : outputFormats()) {
        if (known.key == outputFormat)
            format = known.shortName;
    }
    QString ocrText = QStringLiteral("no OCR");
    // Three cases: OCR off, OCR with every pack, and OCR with a chosen list, where {"deu"} reads
    // "OCR English+German" and an empty list "OCR English".
    if (ocr && !ocrLanguages) {
        ocrText = QStringLiteral("OCR English and every installed language");
    } else if (ocr) {
        QStringList names{languageName(QStringLiteral("eng"))};
        for (const QString& code : *ocrLanguages)
            names << languageName(code);
        ocrText = QStringLiteral("OCR ") + names.join(QLatin1Char('+'));
    }
    // The three texts are filled in by one arg() call, so a folder name containing "%2" is not
    // taken for a placeholder.
    QString text = QStringLiteral("Outputs: %1, %2, %3").arg(place, format, ocrText);
    if (ignoreCopyPermission)
        text += QStringLiteral(", copy-forbidden PDFs converted");
    if (comments)
        text += QStringLiteral(", Word comments written");
    return text;
}

QString Preferences::languageName(const QString& code)
{
    // Tesseract names its packs by ISO 639-2 codes, some with a script.
    static const QHash<QString, QString> names{
        {QStringLiteral("eng"), QStringLiteral("English")},
        {QStringLiteral("deu"), QStringLiteral("German")},
        {QStringLiteral("fra"), QStringLiteral("French")},
        {QStringLiteral("spa"), QStringLiteral("Spanish")},
        {QStringLiteral("ita"), QStringLiteral("Italian")},
        {QStringLiteral("por"), QStringLiteral("Portuguese")},
        {QStringLiteral("nld"), QStringLiteral("Dutch")},
        {QStringLiteral("pol"), QStringLiteral("Polish")},
        {QStringLiteral("ces"), QStringLiteral("Czech")},
        {QStringLiteral("swe"), QStringLiteral("Swedish")},
        {QStringLiteral("dan"), QStringLiteral("Danish")},
        {QStringLiteral("nor"), QStringLiteral("Norwegian")},
        {QStringLiteral("fin"), QStringLiteral("Finnish")},
        {QStringLiteral("tur"), QStringLiteral("Turkish")},
        {QStringLiteral("ell"), QStringLiteral("Greek")},
        {QStringLiteral("rus"), QStringLiteral("Russian")},
        {QStringLiteral("ukr"), QStringLiteral("Ukrainian")},
        {QStringLiteral("ara"), QStringLiteral("Arabic")},
        {QStringLiteral("heb"), QStringLiteral("Hebrew")},
        {QStringLiteral("hin"), QStringLiteral("Hindi")},
        {QStringLiteral("jpn"), QStringLiteral("Japanese")},
        {QStringLiteral("kor"), QStringLiteral("Korean")},
        {QStringLiteral("chi_sim"), QStringLiteral("Chinese (simplified)")},
        {QStringLiteral("chi_tra"), QStringLiteral("Chinese (traditional)")},
    };
    // The code doubles as the fallback, so "lat", which has no entry, comes back as "lat".
    return names.value(code, code);
}
