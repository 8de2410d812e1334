#pragma once

#include "helper_FileIO.h"

#include <QFileDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where FileIOGUI's dialogs come from. The arguments are those of the static
// QFileDialog functions; an empty answer means the dialog was cancelled.
class DialogProvider
{
public:
    virtual ~DialogProvider() = default;

    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter, QString* selectedFilter,
                                         QFileDialog::Options options) = 0;
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                    QString* selectedFilter, QFileDialog::Options options) = 0;
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                         QFileDialog::Options options) = 0;
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                    QString* selectedFilter, QFileDialog::Options options) = 0;
};

// The standard dialogs, shown modally.
class StandardDialogProvider final : public DialogProvider
{
public:
    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                 QString* selectedFilter, QFileDialog::Options options) override;
    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter, QFileDialog::Options options) override;
    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) override;
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString* selectedFilter, QFileDialog::Options options) override;
};

// The program's file dialogs for one set of accepted extensions: chosen files
// come back in natural order, a chosen folder as the accepted files anywhere
// beneath it. Everything runs on the calling (GUI) thread and blocks until done.
class FileIOGUI : public QObject
{
    Q_OBJECT

public:
    explicit FileIOGUI(QObject* parent = nullptr,
                       QStringList validExtensions = QStringList{QStringLiteral(".txt"), QStringLiteral(".TXT")},
                       QString label = QStringLiteral("Corpus Files"));
    ~FileIOGUI() override;

    // The chosen files in natural order; empty when cancelled.
    QStringList openFiles(QWidget* parent, const QString& caption = QStringLiteral("Open file(s)"),
                          const QString& directory = QStringLiteral("."));
    // The chosen file; empty when cancelled.
    QString openFile(QWidget* parent, const QString& caption = QStringLiteral("Open file"),
                     const QString& directory = QStringLiteral("."));
    // Every file beneath the chosen folder whose extension is one of the
    // accepted ones, case included, in natural order; nothing when cancelled or
    // when the folder does not exist. Shows the wait cursor while it walks.
    std::optional<QStringList> openDir(QWidget* parent, const QString& caption = QStringLiteral("Open File Directory"),
                                       const QString& directory = QStringLiteral("."),
                                       const QString& fileName = QString());
    // Every file beneath `folder` that openDir would give for it, in natural order.
    QStringList acceptedFilesBelow(const QString& folder);
    // The folder the latest openDir() walked, as chosen.
    QString lastWalkedFolder() const { return m_lastWalkedFolder; }
    // The chosen path; empty when cancelled.
    QString saveFile(QWidget* parent, const QString& caption = QStringLiteral("Save file"),
                     const QString& directory = QStringLiteral("."), const QString& fileName = QString());
    // The chosen folder when it exists.
    std::optional<QString> getDirectoryName(QWidget* parent,
                                            const QString& windowLabel = QStringLiteral("Open File Directory"),
                                            const QString& directory = QStringLiteral("."));

    const QStringList& validExtensions() const { return m_validExtensions; }
    const QString& label() const { return m_label; }
    // The filters the dialogs offer, the first one selected.
    const QStringList& filters() const { return m_filters; }

    // Replaces the dialogs (for tests); an empty pointer restores the standard ones.
    void setDialogProvider(std::unique_ptr<DialogProvider> provider);

private:
    void setFileType();
    QString filterString() const;

    FileIO m_fileIO;
    const QStringList m_validExtensions;
    QString m_lastWalkedFolder;
    const QString m_label;
    QStringList m_filters;
    std::unique_ptr<DialogProvider> m_dialogs;
};
