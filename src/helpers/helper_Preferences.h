#pragma once

#include "helper_BatchRunner.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QSettings;

// The window's choices for a batch, kept with QSettings between sessions:
// where outputs go, their format, OCR and its languages, whether PDFs that
// forbid copying their text are converted, and whether Word comments are
// written. Read when Start is pressed.
struct Preferences
{
    // Each output format the window offers: one row per format.
    struct OutputFormat
    {
        QString key;       // as stored: "text"
        QString name;      // as shown: "Plain text"
        QString shortName; // in the status bar: "text"
        OutputKind kind;
    };
    static const std::vector<OutputFormat>& outputFormats();

    bool besideSources = true; // txt/ beside each source; otherwise all under outputFolder
    QString outputFolder;
    QString outputFormat = QStringLiteral("text");
    bool ocr = true;
    // The packs read besides English; nothing: every installed pack.
    std::optional<QStringList> ocrLanguages;
    bool ignoreCopyPermission = false;
    bool comments = false; // a Word document's comments follow its text, as --comments asks

    static Preferences load(QSettings& settings);
    void save(QSettings& settings) const;

    // The batch these choices ask for, on `jobs` workers, reports in list order.
    BatchOptions batchOptions(int jobs) const;

    // "Outputs: beside each file, text, OCR English+German".
    QString summary() const;

    // "German" for "deu"; the code itself for a pack without a known name.
    static QString languageName(const QString& code);
};
