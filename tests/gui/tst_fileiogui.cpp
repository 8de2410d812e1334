/*
 * Tests how FileIOGUI asks for files and folders: which filters, captions and start folders reach
 * the dialogs, and in what form the chosen paths come back. Most tests install a fake provider
 * through fake(), queue an answer where the result matters, call FileIOGUI and compare its result
 * or the calls the fake recorded. standardDialogs opens real modal dialogs instead, which a
 * polling timer answers while the call under test is still blocked. Folder tests first create real
 * files in a temporary directory, since openDir reports what it finds on disk. The tests share no
 * mutable state, so their order does not matter.
 */
#include "FakeDialogProvider.h"
#include "helper_FileIOGUI.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

namespace {

// Backslash on Windows and slash elsewhere; expected paths use it so that the same rows hold on
// both.
const QString sep = QDir::separator();

// Lower case only, on purpose: matching is by exact case, so fixtures such as b.PDF must be
// refused with this list.
const QStringList mainWindowExtensions{QStringLiteral(".txt"), QStringLiteral(".docx"), QStringLiteral(".pdf")};

// Creates empty files, since the tests look at names and never at content. It returns void because
// QVERIFY2 leaves the function with a bare return when it fails.
void makeFiles(const QString& root, const QStringList& relativePaths)
{
    for (const QString& relative : relativePaths) {
        const QString path = root + QLatin1Char('/') + relative;
        // Creates missing parents first: "sub/txt/f.txt" needs root/sub/txt, and opening a file
        // does not create folders. A folder that already exists is no error.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    }
}

// Relative paths ("sub/f.pdf") under `root`, joined with the platform's separator.
QStringList under(const QString& root, const QStringList& relativePaths)
{
    QStringList paths;
    // Uses the same join as the code under test, so expected and returned paths agree in their
    // separators as well as in their names.
    for (const QString& relative : relativePaths)
        paths.append(FileIO::joinPath(root, QDir::toNativeSeparators(relative)));
    return paths;
}

// Answers the next real modal file dialog, however late it opens: chooses
// `path` and accepts, or cancels when `path` is empty. An answer that does not
// close the dialog within a minute is given up (`gaveUp`) by cancelling
// whatever modal window is open, so a failing test never hangs.
class ModalFileDialogAnswerer : public QObject
{
public:
    // Create it before the call that opens the dialog. That call blocks, but the dialog's own
    // event loop still delivers this 10 ms timer. Destroying the object stops the polling.
    explicit ModalFileDialogAnswerer(const QString& path)
        : m_path(path)
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalFileDialogAnswerer::poll);
        m_timer.start(10);
    }

    bool answered = false;
    bool gaveUp = false;
    // Copied from the dialog at the moment it is answered, and left empty if no file dialog ever
    // appeared, so check `answered` first.
    QString title;
    QStringList nameFilters;
    QString selectedNameFilter;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // One object answers one dialog. After that, each tick only watches the clock, which is
        // not restarted: past 60000 ms, a modal window still open is cancelled at every further
        // tick until none is left.
        if (answered) {
            if (m_sinceAnswer.elapsed() > 60000) {
                gaveUp = true;
                if (auto* other = qobject_cast<QDialog*>(modal))
                    other->reject();
                else
                    modal->close();
            }
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        // Set before the dialog is closed, together with the clock, so that later ticks take the
        // branch above and elapsed() is never read from a timer that was not started.
        answered = true;
        m_sinceAnswer.start();
        // Read before rejecting or accepting, so that a cancelled run can check the caption and
        // filters too.
        title = dialog->windowTitle();
        nameFilters = dialog->nameFilters();
        selectedNameFilter = dialog->selectedNameFilter();
        if (m_path.isEmpty()) {
            dialog->reject();
            return;
        }
        // In a folder dialog the folder shown is itself the choice, so moving there and accepting
        // is enough; there is no file name to enter.
        if (dialog->fileMode() == QFileDialog::Directory) {
            dialog->setDirectory(m_path);
        } else {
            // Typed as a person would: selectFile() leaves a focused name field alone.
            dialog->setDirectory(QFileInfo(m_path).absolutePath());
            // "fileNameEdit" is the object name of the name field in Qt's own widget dialog. If it
            // is not found, QVERIFY returns with the dialog still open, and the one-minute limit
            // above then closes it.
            auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(nameField);
            nameField->setText(QFileInfo(m_path).fileName());
        }
        static_cast<QDialog*>(dialog)->accept(); // public on QDialog, runs QFileDialog's checks
    }

    QString m_path;
    QTimer m_timer;
    QElapsedTimer m_sinceAnswer;
};

} // namespace

// A slot with a `_data` partner runs once for each row. Each test builds its own FileIOGUI, so
// filters and queued answers cannot leak from one test to the next.
class TestFileIOGUI : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void dialogsGetFiltersCaptionsAndFolders();
    void openFilesInNaturalOrder();
    void cancelledDialogs_data();
    void cancelledDialogs();
    void openDir_data();
    void openDir();
    void openDirStartsAtJoinedFolder_data();
    void openDirStartsAtJoinedFolder();
    void openDirWithoutAcceptedFiles();
    void openDirOnMissingFolder();
    void getDirectoryName();
    void standardDialogs_data();
    void standardDialogs();

private:
    // A FileIOGUI whose dialogs are answered by the returned fake.
    FakeDialogProvider* fake(FileIOGUI& gui)
    {
        // The plain pointer is taken before the move empties `provider`. From then on `gui` owns
        // the fake, so the pointer must not be used after `gui` is gone.
        auto provider = std::make_unique<FakeDialogProvider>();
        FakeDialogProvider* raw = provider.get();
        gui.setDialogProvider(std::move(provider));
        return raw;
    }
};

// The rows fix the order of the list: first the label with the extensions exactly as given, then
// an entry for each known type among them, and last "All Files".
void TestFileIOGUI::filters_data()
{
    // QFETCH and QTEST look columns up by name at run time, so a renamed column must be renamed in
    // filters() as well.
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("expected");

    // Two spellings of one extension still give a single "Text Documents" entry.
    QTest::newRow("defaults") << QStringList{QStringLiteral(".txt"), QStringLiteral(".TXT")}
                              << QStringLiteral("Corpus Files")
                              << QStringList{QStringLiteral("Corpus Files (*.txt *.TXT)"),
                                             QStringLiteral("Text Documents (*.txt *.TXT)"),
                                             QStringLiteral("All Files (*.*)")};
    // Only ".txt" is given, yet its own entry offers "*.txt *.TXT"; the first entry keeps to the
    // spelling passed in.
    QTest::newRow("main window") << mainWindowExtensions << QStringLiteral("Corpus Files")
                                 << QStringList{QStringLiteral("Corpus Files (*.txt *.docx *.pdf)"),
                                                QStringLiteral("Text Documents (*.txt *.TXT)"),
                                                QStringLiteral("Word Documents (*.docx *.DOCX)"),
                                                QStringLiteral("PDF Documents (*.pdf *.PDF)"),
                                                QStringLiteral("All Files (*.*)")};
    // An unknown extension gets no entry of its own: ".xyz" shows up in the first entry alone,
    // while ".zip" also gets "ZIP Files".
    QTest::newRow("zip and unknown") << QStringList{QStringLiteral(".xyz"), QStringLiteral(".zip")}
                                     << QStringLiteral("Archives")
                                     << QStringList{QStringLiteral("Archives (*.xyz *.zip)"),
                                                    QStringLiteral("ZIP Files (*.zip)"),
                                                    QStringLiteral("All Files (*.*)")};
}

void TestFileIOGUI::filters()
{
    QFETCH(QStringList, extensions);
    QFETCH(QString, label);
    const FileIOGUI gui(nullptr, extensions, label);
    QTEST(gui.filters(), "expected");
}

// Makes one call of each kind and reads back what the fake recorded. No answers are queued,
// because the return values are not under test here.
void TestFileIOGUI::dialogsGetFiltersCaptionsAndFolders()
{
    FileIOGUI gui(nullptr, mainWindowExtensions);
    FakeDialogProvider* dialogs = fake(gui);
    QWidget window;
    // The entries of filters() in one string separated by ";;", the form QFileDialog expects. No
    // label was passed above, so "Corpus Files" is the default one.
    const QString joined = QStringLiteral(
        "Corpus Files (*.txt *.docx *.pdf);;Text Documents (*.txt *.TXT);;Word Documents (*.docx *.DOCX);;"
        "PDF Documents (*.pdf *.PDF);;All Files (*.*)");

    gui.openFiles(&window);
    gui.openFile(&window, QStringLiteral("Pick one"), QStringLiteral("/in"));
    gui.saveFile(&window, QStringLiteral("Save file"), QStringLiteral("/out"), QStringLiteral("a.txt"));
    gui.openDir(&window, QStringLiteral("Open Target Directory"), QStringLiteral("/in"));
    gui.getDirectoryName(&window);

    const std::vector<FakeDialogProvider::Call>& calls = dialogs->calls();
    // Must come before the indexed checks: a failed comparison ends the test, so calls[0] to
    // calls[4] are known to exist. Their order is that of the five calls above.
    QCOMPARE(int(calls.size()), 5);
    for (const FakeDialogProvider::Call& call : calls)
        QCOMPARE(call.parent, &window);

    // openFiles was given only a parent, so the caption and the "." folder checked here are its
    // defaults.
    QCOMPARE(calls[0].function, QStringLiteral("getOpenFileNames"));
    QCOMPARE(calls[0].caption, QStringLiteral("Open file(s)"));
    QCOMPARE(calls[0].directory, QStringLiteral("."));
    QCOMPARE(calls[0].filter, joined);

    QCOMPARE(calls[1].function, QStringLiteral("getOpenFileName"));
    QCOMPARE(calls[1].caption, QStringLiteral("Pick one"));
    QCOMPARE(calls[1].directory, QStringLiteral("/in"));
    QCOMPARE(calls[1].filter, joined);

    QCOMPARE(calls[2].function, QStringLiteral("getSaveFileName"));
    // The save dialog takes a single path, so the folder and the suggested name must arrive
    // joined: "/out" and "a.txt" as one string.
    QCOMPARE(calls[2].directory, FileIO::joinPath(QStringLiteral("/out"), QStringLiteral("a.txt")));
    QCOMPARE(calls[2].filter, joined);

    QCOMPARE(calls[3].function, QStringLiteral("getExistingDirectory"));
    QCOMPARE(calls[3].caption, QStringLiteral("Open Target Directory"));
    QCOMPARE(calls[3].options, QFileDialog::Options(QFileDialog::ShowDirsOnly));

    QCOMPARE(calls[4].function, QStringLiteral("getExistingDirectory"));
    QCOMPARE(calls[4].caption, QStringLiteral("Open File Directory"));
    QCOMPARE(calls[4].directory, QStringLiteral("."));
    QCOMPARE(calls[4].options, QFileDialog::Options(QFileDialog::ShowDirsOnly));
}

// Numbers sort by value and letter case is ignored: b1, B2, b10. A plain character sort would put
// B2 first, because capitals come before small letters.
void TestFileIOGUI::openFilesInNaturalOrder()
{
    FileIOGUI gui(nullptr, mainWindowExtensions);
    FakeDialogProvider* dialogs = fake(gui);
    dialogs->queueAnswer(
        QStringList{QStringLiteral("/in/b10.pdf"), QStringLiteral("/in/B2.pdf"), QStringLiteral("/in/b1.docx")});
    QCOMPARE(gui.openFiles(nullptr),
             QStringList({QStringLiteral("/in/b1.docx"), QStringLiteral("/in/B2.pdf"), QStringLiteral("/in/b10.pdf")}));
}

void TestFileIOGUI::cancelledDialogs_data()
{
    QTest::addColumn<QString>("operation");
    // These names are matched as text in cancelledDialogs(), whose last branch takes whatever is
    // left over. A new name needs its own branch there, or it would run getDirectoryName again.
    for (const char* operation : {"openFiles", "openFile", "openDir", "saveFile", "getDirectoryName"})
        QTest::newRow(operation) << QString::fromLatin1(operation);
}

// Cancelling has two forms: the file calls return an empty string or list, while the two folder
// calls return an optional without a value.
void TestFileIOGUI::cancelledDialogs()
{
    QFETCH(QString, operation);
    FileIOGUI gui(nullptr, mainWindowExtensions);
    FakeDialogProvider* dialogs = fake(gui);
    dialogs->queueCancel();

    if (operation == QLatin1String("openFiles"))
        QCOMPARE(gui.openFiles(nullptr), QStringList());
    else if (operation == QLatin1String("openFile"))
        QCOMPARE(gui.openFile(nullptr), QString());
    else if (operation == QLatin1String("openDir"))
        QVERIFY(!gui.openDir(nullptr));
    else if (operation == QLatin1String("saveFile"))
        QCOMPARE(gui.saveFile(nullptr), QString());
    else
        QVERIFY(!gui.getDirectoryName(nullptr));
    // One recorded call means that a cancelled dialog is not shown again. The next line checks
    // that no busy cursor stays behind.
    QCOMPARE(int(dialogs->calls().size()), 1);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestFileIOGUI::openDir_data()
{
    QTest::addColumn<QStringList>("extensions");
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addColumn<QStringList>("expected");

    // Exact case, natural order of full paths, hidden files included.
    const QStringList mainWindowFiles{
        QStringLiteral(".hidden.pdf"), QStringLiteral("a.pdf"),     QStringLiteral("c.docx"),
        QStringLiteral("d.txt"),       QStringLiteral("sub/f.pdf"), QStringLiteral("sub/txt/f.txt"),
        QStringLiteral("x9.pdf"),      QStringLiteral("x10.pdf"),   QStringLiteral("~$report.docx")};
    // Nine of the fifteen files made in openDir() are expected. b.PDF, g.TXT and sub/F.DOCX differ
    // in case, e.doc and noext do not match, and a file named just ".pdf" does not count as having
    // that extension.
    QTest::newRow("main window") << mainWindowExtensions << false << mainWindowFiles;
    QTest::newRow("folder ending with a separator") << mainWindowExtensions << true << mainWindowFiles;
    // g.TXT is found here because ".TXT" is listed in its own right, not because case is ignored.
    QTest::newRow("defaults") << QStringList{QStringLiteral(".txt"), QStringLiteral(".TXT")} << false
                              << QStringList{QStringLiteral("d.txt"), QStringLiteral("g.TXT"),
                                             QStringLiteral("sub/txt/f.txt")};
}

void TestFileIOGUI::openDir()
{
    QFETCH(QStringList, extensions);
    QFETCH(bool, trailingSeparator);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("x10.pdf"), QStringLiteral("a.pdf"), QStringLiteral("b.PDF"),
                           QStringLiteral("c.docx"), QStringLiteral("d.txt"), QStringLiteral("e.doc"),
                           QStringLiteral("g.TXT"), QStringLiteral("x9.pdf"), QStringLiteral(".hidden.pdf"),
                           QStringLiteral("~$report.docx"), QStringLiteral(".pdf"), QStringLiteral("noext"),
                           QStringLiteral("sub/f.pdf"), QStringLiteral("sub/F.DOCX"), QStringLiteral("sub/txt/f.txt")});
    // The expected paths are built from this same string, so the variant with a trailing separator
    // also checks how the results are joined to it.
    const QString chosen = trailingSeparator ? dir.path() + sep : dir.path();

    FileIOGUI gui(nullptr, extensions);
    FakeDialogProvider* dialogs = fake(gui);
    dialogs->queueAnswer(chosen);
    const std::optional<QStringList> files = gui.openDir(nullptr);
    // Checked before the dereference below: an optional without a value would mean that the folder
    // was treated as cancelled or missing.
    QVERIFY(files);
    QCOMPARE(*files, under(chosen, expected));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The start path is folder plus name: "/in" and "sub" give "/in/sub", and "." with no name gives
// "./" (with the platform's separator). The root gains no second separator, and two empty parts
// stay empty.
void TestFileIOGUI::openDirStartsAtJoinedFolder_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("start");
    QTest::newRow("default") << QStringLiteral(".") << QString() << QStringLiteral(".") + sep;
    QTest::newRow("with a name") << QStringLiteral("/in") << QStringLiteral("sub")
                                 << QStringLiteral("/in") + sep + QStringLiteral("sub");
    QTest::newRow("root") << QStringLiteral("/") << QString() << QStringLiteral("/");
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestFileIOGUI::openDirStartsAtJoinedFolder()
{
    QFETCH(QString, directory);
    QFETCH(QString, fileName);
    FileIOGUI gui;
    FakeDialogProvider* dialogs = fake(gui);
    gui.openDir(nullptr, QStringLiteral("Open File Directory"), directory, fileName);
    QTEST(dialogs->lastCall().directory, "start");
}

// Neither file is accepted: X.PDF has the wrong case and notes.doc another extension. The result
// is a list that is present but empty, which callers can tell apart from a cancelled dialog.
void TestFileIOGUI::openDirWithoutAcceptedFiles()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("X.PDF"), QStringLiteral("sub/notes.doc")});
    FileIOGUI gui(nullptr, mainWindowExtensions);
    fake(gui)->queueAnswer(dir.path());
    const std::optional<QStringList> files = gui.openDir(nullptr);
    QVERIFY(files);
    QCOMPARE(*files, QStringList());
}

void TestFileIOGUI::openDirOnMissingFolder()
{
    QTemporaryDir dir;
    FileIOGUI gui(nullptr, mainWindowExtensions);
    // "gone" is never created, so the fake answers with a folder that does not exist. That must
    // give no value, just as a cancel does.
    fake(gui)->queueAnswer(dir.filePath(QStringLiteral("gone")));
    QVERIFY(!gui.openDir(nullptr));
}

void TestFileIOGUI::getDirectoryName()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("file.pdf")});
    FileIOGUI gui;
    FakeDialogProvider* dialogs = fake(gui);
    // Answers are used up in the order queued, one for each call below: an existing folder comes
    // back as it is, while a missing folder and an ordinary file both give no value.
    dialogs->queueAnswer(dir.path());
    dialogs->queueAnswer(dir.filePath(QStringLiteral("gone")));
    dialogs->queueAnswer(dir.filePath(QStringLiteral("file.pdf")));
    QCOMPARE(gui.getDirectoryName(nullptr), std::optional<QString>(dir.path()));
    QCOMPARE(gui.getDirectoryName(nullptr), std::optional<QString>());
    QCOMPARE(gui.getDirectoryName(nullptr), std::optional<QString>());
}

void TestFileIOGUI::standardDialogs_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("accept");
    for (const char* operation : {"openFiles", "openFile", "openDir"}) {
        // QTest keeps its own copy of a row's name, so a c_str() from a temporary string is enough
        // here.
        QTest::newRow((operation + std::string(" cancelled")).c_str()) << QString::fromLatin1(operation) << false;
        QTest::newRow((operation + std::string(" accepted")).c_str()) << QString::fromLatin1(operation) << true;
    }
}

// The real dialogs, answered by a timer: the standard provider hands over the
// caption and filters and brings back what was chosen.
void TestFileIOGUI::standardDialogs()
{
    QFETCH(QString, operation);
    QFETCH(bool, accept);
    QTemporaryDir dir;
    // b.PDF is there to be left out: the folder run below expects a.pdf alone.
    makeFiles(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("b.PDF")});
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("a.pdf")));
    const QString folder = QDir::toNativeSeparators(dir.path());

    FileIOGUI gui(nullptr, mainWindowExtensions);
    const bool forFolder = operation == QLatin1String("openDir");
    // Started before the dialog opens, because the calls below do not return until it is closed.
    // An empty path tells the answerer to cancel.
    ModalFileDialogAnswerer answerer(accept ? (forFolder ? folder : file) : QString());
    // Differs for each operation, so the title check at the end shows that this very text reached
    // the dialog.
    const QString caption = QStringLiteral("Caption for ") + operation;

    if (operation == QLatin1String("openFiles")) {
        QCOMPARE(gui.openFiles(nullptr, caption, dir.path()), accept ? QStringList{file} : QStringList());
    } else if (operation == QLatin1String("openFile")) {
        QCOMPARE(gui.openFile(nullptr, caption, dir.path()), accept ? file : QString());
    } else {
        const std::optional<QStringList> files = gui.openDir(nullptr, caption, dir.path());
        QCOMPARE(bool(files), accept);
        if (accept)
            QCOMPARE(*files, QStringList{FileIO::joinPath(folder, QStringLiteral("a.pdf"))});
    }
    // Checked after the call returns: a real dialog must have been seen, and it must have closed
    // on the answer rather than on the time limit.
    QVERIFY(answerer.answered);
    QVERIFY(!answerer.gaveUp);
    QCOMPARE(answerer.title, caption);
    // Filters are compared for the file dialogs only. The first entry, which covers all the
    // accepted extensions, must be the one preselected.
    if (!forFolder) {
        QCOMPARE(answerer.nameFilters, gui.filters());
        QCOMPARE(answerer.selectedNameFilter, gui.filters().first());
    }
}

// Creates the QApplication that widgets and dialogs need before it runs the tests. The include
// after it is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFileIOGUI)
#include "tst_fileiogui.moc"
