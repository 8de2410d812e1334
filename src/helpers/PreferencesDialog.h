#pragma once

#include "helper_Preferences.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// Edit > Preferences: where outputs go, their format, OCR and its languages,
// whether copy-forbidden PDFs are converted and whether Word comments are
// written. Shows a Preferences and gives back what the controls say; the
// caller keeps them. GUI thread only.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    // Asks for the output folder, starting at `current`; nothing when cancelled.
    using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;

    // `installedLanguages`: the OCR packs besides English, as Tesseract names them.
    PreferencesDialog(const Preferences& current, const QStringList& installedLanguages, FolderChooser chooseFolder,
                      QWidget* parent = nullptr);
    ~PreferencesDialog() override;

    Preferences preferences() const;

private:
    void chooseFolder();
    void updateEnabled();

    const Preferences initial;
    const FolderChooser folderChooser;
    QRadioButton* besideSources = nullptr; // the widgets belong to the dialog
    QRadioButton* underFolder = nullptr;
    QLineEdit* folder = nullptr;
    QPushButton* choose = nullptr;
    QComboBox* format = nullptr;
    QCheckBox* ocr = nullptr;
    QListWidget* languages = nullptr;
    QCheckBox* ignoreCopyPermission = nullptr;
    QCheckBox* comments = nullptr;
    QDialogButtonBox* buttons = nullptr;
};
