/*
 * Fills a form from one set of preferences and reads the controls back into a new set, leaving the
 * one passed in untouched. The constructor builds the groups, sets their values, and only then
 * connects the signals and calls updateEnabled, which greys what does not apply and blocks OK
 * while a needed folder is missing. preferences() starts from the copy in initial and overwrites
 * what the controls cover. chooseFolder asks through the function it was given, and its changes
 * reach updateEnabled by the same signals as the user's own.
 */
#include "PreferencesDialog.h"

#include "helper_AccessibleNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

PreferencesDialog::PreferencesDialog(const Preferences& current, const QStringList& installedLanguages,
                                     FolderChooser chooseFolder, QWidget* parent)
    : QDialog(parent)
    , initial(current)
    , folderChooser(std::move(chooseFolder))
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    setAccessibleName(QStringLiteral("Preferences"));
    setAccessibleDescription(
        QStringLiteral("Where outputs go, their format, OCR, copy-forbidden PDFs, and Word comments"));
    // Layouts, boxes and labels sit in a unique_ptr until the call that hands them on, so each
    // release() stands inside that call. Controls made with the dialog as parent move under their
    // group box when its layout is set.
    auto layout = std::make_unique<QVBoxLayout>();

    // Outputs
    auto outputs = std::make_unique<QGroupBox>(QStringLiteral("Outputs"));
    auto outputsLayout = std::make_unique<QVBoxLayout>();
    besideSources = named(new QRadioButton(QStringLiteral("&Beside each file, in a txt folder"), this),
                          "radioBesideSources", QStringLiteral("Outputs beside each file"),
                          QStringLiteral("Each text goes to a txt folder in its source's folder"));
    underFolder = named(new QRadioButton(QStringLiteral("All under one &folder:"), this), "radioOutputFolder",
                        QStringLiteral("Outputs under one folder"),
                        QStringLiteral("Every text goes below the chosen folder, which mirrors each source's path"));
    folder = named(new QLineEdit(QDir::toNativeSeparators(current.outputFolder), this), "lineEditOutputFolder",
                   QStringLiteral("Output folder"), QStringLiteral("The folder that receives every text"));
    choose = named(new QPushButton(QStringLiteral("C&hoose..."), this), "pushButtonChooseFolder",
                   QStringLiteral("Choose output folder"), QStringLiteral("Opens a dialog to pick the output folder"));
    auto folderRow = std::make_unique<QHBoxLayout>();
    folderRow->addWidget(underFolder);
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(choose);
    outputsLayout->addWidget(besideSources);
    outputsLayout->addLayout(folderRow.release());
    auto mirrorNote = std::make_unique<QLabel>(
        QStringLiteral("Below that folder each text keeps its source's full path, so files of the same name in "
                       "different folders never meet."));
    mirrorNote->setWordWrap(true);
    outputsLayout->addWidget(mirrorNote.release());

    auto formatRow = std::make_unique<QFormLayout>();
    format = named(new QComboBox(this), "comboBoxFormat", QStringLiteral("Output format"),
                   QStringLiteral("The kind of file each document becomes"));
    for (const Preferences::OutputFormat& known : Preferences::outputFormats())
        format->addItem(known.name, known.key);
    // findData gives -1 for a key that is not in the list; max turns that into 0, so an unknown
    // format shows the first entry instead of an empty box.
    format->setCurrentIndex(std::max(0, format->findData(current.outputFormat)));
    auto formatLabel = std::make_unique<QLabel>(QStringLiteral("F&ormat:"));
    formatLabel->setBuddy(format);
    formatRow->addRow(formatLabel.release(), format);
    outputsLayout->addLayout(formatRow.release());
    // Both radio buttons now share the group box as parent, which makes them exclude each other:
    // ticking one clears the other without a button group.
    outputs->setLayout(outputsLayout.release());
    layout->addWidget(outputs.release());

    // OCR
    auto scans = std::make_unique<QGroupBox>(QStringLiteral("Scanned pages"));
    auto scansLayout = std::make_unique<QVBoxLayout>();
    ocr = named(new QCheckBox(QStringLiteral("Read pages without text by &OCR"), this), "checkBoxOcr",
                QStringLiteral("OCR"), QStringLiteral("Pages that hold only a picture of text are read by Tesseract"));
    ocr->setChecked(current.ocr);
    languages = named(new QListWidget(this), "listWidgetLanguages", QStringLiteral("OCR languages"),
                      QStringLiteral("The installed language packs OCR reads; English is always read"));
    auto english = std::make_unique<QListWidgetItem>(Preferences::languageName(QStringLiteral("eng"))
                                                     + QStringLiteral(" (always)"));
    english->setData(Qt::UserRole, QStringLiteral("eng"));
    // Without ItemIsEnabled the user cannot untick English. This row must stay first, because
    // preferences() starts reading at row 1.
    english->setFlags(Qt::ItemIsUserCheckable);
    english->setCheckState(Qt::Checked);
    languages->addItem(english.release());
    for (const QString& code : installedLanguages) {
        auto item = std::make_unique<QListWidgetItem>(Preferences::languageName(code) + QStringLiteral(" (") + code
                                                      + QLatin1Char(')'));
        item->setData(Qt::UserRole, code);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // No list at all means every installed pack. With deu and fra installed, a saved list of
        // deu ticks deu alone, and an empty list ticks neither.
        const bool chosen = !current.ocrLanguages || current.ocrLanguages->contains(code);
        item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        languages->addItem(item.release());
    }
    auto languagesLabel = std::make_unique<QLabel>(QStringLiteral("&Languages:"));
    languagesLabel->setBuddy(languages);
    scansLayout->addWidget(ocr);
    scansLayout->addWidget(languagesLabel.release());
    scansLayout->addWidget(languages);
    scans->setLayout(scansLayout.release());
    layout->addWidget(scans.release());

    // Copy permission
    auto permissions = std::make_unique<QGroupBox>(QStringLiteral("Protected PDFs"));
    auto permissionsLayout = std::make_unique<QVBoxLayout>();
    ignoreCopyPermission =
        named(new QCheckBox(QStringLiteral("Convert PDFs that &forbid copying their text"), this), "checkBoxIgnoreCopy",
              QStringLiteral("Convert copy-forbidden PDFs"),
              QStringLiteral("Converts PDFs whose permissions forbid copying their text; for documents you own"));
    ignoreCopyPermission->setChecked(current.ignoreCopyPermission);
    auto copyNote = std::make_unique<QLabel>(
        QStringLiteral("Some PDFs ask readers not to copy their text. Turn this on only for documents you own or may "
                       "copy: such files are then converted, and their rows say that they carried the restriction."));
    copyNote->setWordWrap(true);
    permissionsLayout->addWidget(ignoreCopyPermission);
    permissionsLayout->addWidget(copyNote.release());
    permissions->setLayout(permissionsLayout.release());
    layout->addWidget(permissions.release());

    // Word comments
    auto word = std::make_unique<QGroupBox>(QStringLiteral("Word documents"));
    auto wordLayout = std::make_unique<QVBoxLayout>();
    comments = named(new QCheckBox(QStringLiteral("Write their &comments after the text"), this), "checkBoxComments",
                     QStringLiteral("Write Word comments"),
                     QStringLiteral("Each comment of a Word document follows its text as [Comment: author: text]"));
    comments->setChecked(current.comments);
    wordLayout->addWidget(comments);
    word->setLayout(wordLayout.release());
    layout->addWidget(word.release());

    buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttonBox",
                    QStringLiteral("Dialog buttons"), QStringLiteral("Keep or discard the changes"));
    layout->addWidget(buttons);
    setLayout(layout.release());

    (current.besideSources ? besideSources : underFolder)->setChecked(true);
    // Connected after the controls got their values, so filling them runs no slot. One radio
    // button is enough, as either choice toggles both; underFolder already has its new state when
    // this signal comes.
    connect(besideSources, &QRadioButton::toggled, this, &PreferencesDialog::updateEnabled);
    connect(folder, &QLineEdit::textChanged, this, &PreferencesDialog::updateEnabled);
    connect(ocr, &QCheckBox::toggled, this, &PreferencesDialog::updateEnabled);
    connect(choose, &QPushButton::clicked, this, &PreferencesDialog::chooseFolder);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Each call puts its second widget right after its first, so the chain must be built from
    // front to back.
    setTabOrder(besideSources, underFolder);
    setTabOrder(underFolder, folder);
    setTabOrder(folder, choose);
    setTabOrder(choose, format);
    setTabOrder(format, ocr);
    setTabOrder(ocr, languages);
    setTabOrder(languages, ignoreCopyPermission);
    setTabOrder(ignoreCopyPermission, comments);
    setTabOrder(comments, buttons);
    updateEnabled();
}

PreferencesDialog::~PreferencesDialog() = default;

// Reads the controls and changes nothing. Disabled controls are read too, so the folder and the
// language ticks survive when their option is off.
Preferences PreferencesDialog::preferences() const
{
    // Starting from the copy keeps the values of settings that have no control here.
    Preferences chosen = initial;
    // A relative name would depend on the program's working folder.
    const QString typed = folder->text().trimmed();
    // On Unix, with /home/u as working folder, "out" becomes /home/u/out, and "/data//txt/../out/"
    // becomes /data/out. An empty field stays an empty string, which the next line tests.
    chosen.outputFolder = typed.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
    // An empty folder falls back to outputs beside the sources. updateEnabled bars OK in that
    // state, but this method can be called without OK.
    chosen.besideSources = besideSources->isChecked() || chosen.outputFolder.isEmpty();
    chosen.outputFormat = format->currentData().toString();
    chosen.ocr = ocr->isChecked();
    QStringList packs;
    // With deu ticked and fra not, the result is a list of deu. With every pack ticked, or none
    // installed, it is nullopt; with packs installed and all unticked it is an empty list, which
    // means English alone.
    bool everyPack = true;
    for (int row = 1; row < languages->count(); ++row) {
        const QListWidgetItem* item = languages->item(row);
        if (item->checkState() == Qt::Checked)
            packs << item->data(Qt::UserRole).toString();
        else
            everyPack = false;
    }
    // Every pack ticked keeps following what is installed.
    chosen.ocrLanguages = everyPack ? std::nullopt : std::optional<QStringList>(packs);
    chosen.ignoreCopyPermission = ignoreCopyPermission->isChecked();
    chosen.comments = comments->isChecked();
    return chosen;
}

void PreferencesDialog::chooseFolder()
{
    // Calling an empty std::function would throw, so without a chooser the button does nothing.
    if (!folderChooser)
        return;
    if (const std::optional<QString> chosen = folderChooser(this, folder->text())) {
        folder->setText(QDir::toNativeSeparators(*chosen));
        // The button stays enabled while outputs go beside the files, so a picked folder must also
        // switch the mode. If that changes it, besideSources toggles and updateEnabled frees the
        // field.
        underFolder->setChecked(true);
    }
}

// Works out all three states afresh from the controls, so calls may come in any order or twice. It
// changes no text and no tick.
void PreferencesDialog::updateEnabled()
{
    const bool useFolder = underFolder->isChecked();
    folder->setEnabled(useFolder);
    // Outputs under a folder need that folder.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!useFolder || !folder->text().trimmed().isEmpty());
    languages->setEnabled(ocr->isChecked());
}
