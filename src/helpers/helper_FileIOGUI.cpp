/*
 * Runs the file and folder dialogs for one fixed set of extensions and tidies what they return.
 * The constructor turns the extensions into filters once, and the dialogs that pick or save files
 * get them joined into one string. Requests go through the current DialogProvider, so a test can
 * answer in place of a real window. Several chosen files come back sorted; a chosen folder is
 * remembered, walked to its full depth and reduced to the files with an accepted extension.
 */
#include "helper_FileIOGUI.h"

#include "helper_DocumentFormats.h"

#include <QApplication>
#include <QFileInfo>

#include <utility>

namespace {

// The wait cursor for as long as the guard lives, however the scope is left.
class WaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; the destructor
    // supplies it even when the walk throws.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and pop a cursor that other code had set.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

QStringList StandardDialogProvider::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                                     const QString& filter, QString* selectedFilter,
                                                     QFileDialog::Options options)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
}

QString StandardDialogProvider::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                                const QString& filter, QString* selectedFilter,
                                                QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
}

QString StandardDialogProvider::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                                     QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
}

QString StandardDialogProvider::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                                const QString& filter, QString* selectedFilter,
                                                QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

// ---------------------------------------------------------------------------

FileIOGUI::FileIOGUI(QObject* parent, QStringList validExtensions, QString label)
    : QObject(parent)
    , m_validExtensions(std::move(validExtensions))
    , m_label(std::move(label))
    , m_dialogs(std::make_unique<StandardDialogProvider>())
{
    // Reads m_validExtensions and m_label, so it has to run after the initialisers; both are
    // const, so the filters built here stay right for the object's life.
    setFileType();
}

FileIOGUI::~FileIOGUI() = default;

void FileIOGUI::setFileType()
{
    QStringList patterns;
    for (const QString& extension : m_validExtensions)
        patterns.append(QLatin1Char('*') + extension);
    // The default arguments give "Corpus Files (*.txt *.TXT)".
    m_filters = QStringList{m_label + QLatin1String(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};

    // One filter per format, in the order of the extensions; each lists its
    // extensions in both cases, as case-sensitive file systems need.
    QStringList named;
    for (const QString& extension : m_validExtensions) {
        if (extension == QLatin1String(".txt")) {
            m_filters.append(QStringLiteral("Text Documents (*.txt *.TXT)"));
        } else if (extension == QLatin1String(".zip")) {
            m_filters.append(QStringLiteral("ZIP Files (*.zip)"));
        } else {
            for (const DocumentFormat& format : DocumentFormats::all()) {
                // A format is added once however many of its extensions are accepted: the first
                // match already lists the whole family, even extensions that are not in
                // m_validExtensions.
                if (!format.extensions.contains(extension) || named.contains(format.filterName))
                    continue;
                named.append(format.filterName);
                QStringList formatPatterns;
                for (const QString& own : format.extensions)
                    formatPatterns << QLatin1Char('*') + own << QLatin1Char('*') + own.toUpper();
                m_filters.append(format.filterName + QLatin1String(" (") + formatPatterns.join(QLatin1Char(' '))
                                 + QLatin1Char(')'));
            }
        }
    }
    m_filters.append(QStringLiteral("All Files (*.*)"));
}

QString FileIOGUI::filterString() const
{
    // QFileDialog expects ";;" between filters.
    return m_filters.join(QLatin1String(";;"));
}

void FileIOGUI::setDialogProvider(std::unique_ptr<DialogProvider> provider)
{
    // Keeps m_dialogs from ever being null, which the methods below rely on when they call it
    // unchecked.
    m_dialogs = provider ? std::move(provider) : std::make_unique<StandardDialogProvider>();
}

QStringList FileIOGUI::openFiles(QWidget* parent, const QString& caption, const QString& directory)
{
    // The filters only steer the dialog: "All Files" lets the user pick other extensions, and
    // those files are returned too.
    return m_fileIO.natural_sort(m_dialogs->getOpenFileNames(parent, caption, directory, filterString(), nullptr, {}));
}

QString FileIOGUI::openFile(QWidget* parent, const QString& caption, const QString& directory)
{
    return m_dialogs->getOpenFileName(parent, caption, directory, filterString(), nullptr, {});
}

std::optional<QStringList> FileIOGUI::openDir(QWidget* parent, const QString& caption, const QString& directory,
                                              const QString& fileName)
{
    const QString folder = m_dialogs->getExistingDirectory(parent, caption, m_fileIO.joinPath(directory, fileName),
                                                           QFileDialog::ShowDirsOnly);
    // Walking a missing folder would give an empty list, the same answer as a folder without
    // accepted files; returning nothing keeps the two cases apart.
    if (folder.isEmpty() || !QFileInfo::exists(folder))
        return std::nullopt;

    return acceptedFilesBelow(folder);
}

QStringList FileIOGUI::acceptedFilesBelow(const QString& folder)
{
    // The window cannot respond until the walk ends; say so.
    const WaitCursor waitCursor;
    // Set before the walk and on direct calls too; a cancelled openDir never gets here and leaves
    // the earlier folder in place.
    m_lastWalkedFolder = folder;
    QStringList accepted;
    FileWalk walk = m_fileIO.walkFilePaths(folder);
    while (std::optional<QString> path = walk.next()) {
        // The match is case-sensitive: with the default extensions "a.txt" and "a.TXT" pass, but
        // "a.Txt" does not.
        if (m_validExtensions.contains(m_fileIO.getExtension(*path)))
            accepted.append(std::move(*path));
    }
    return m_fileIO.natural_sort(accepted);
}

QString FileIOGUI::saveFile(QWidget* parent, const QString& caption, const QString& directory, const QString& fileName)
{
    return m_dialogs->getSaveFileName(parent, caption, m_fileIO.joinPath(directory, fileName), filterString(), nullptr,
                                      {});
}

std::optional<QString> FileIOGUI::getDirectoryName(QWidget* parent, const QString& windowLabel,
                                                   const QString& directory)
{
    const QString folder = m_dialogs->getExistingDirectory(parent, windowLabel, directory, QFileDialog::ShowDirsOnly);
    // Stricter than the check in openDir: a path that exists but is a file is refused as well.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}
