/*
 * Runs the real main window through preferences and batches and checks what a user would see: the
 * status bar, result rows, progress and output files. Each case gets cleared settings, a temporary
 * folder and a new window whose file dialogs and OCR language list are replaced by fixed answers.
 * A typical case changes the preferences through withPreferences, which works the modal dialog
 * from a timer, adds generated files, clicks Start and waits for the run and then its closing
 * message box. Only after that are rows and files compared. The last case holds one worker on
 * purpose to force files to finish out of list order.
 */
#include "DocxFixtures.h"
#include "FakeDialogProvider.h"
#include "ModalWatcher.h"
#include "PdfFixtures.h"
#include "PreferencesDialog.h"
#include "TestFiles.h"
#include "mainwindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Only stops a hung test; a passing run never waits this long.
constexpr int hangMs = 60000;

} // namespace

// The window's choices for a batch (Edit > Preferences), what the status bar
// says of them, how a batch applies them, folders dropped on the list, and a
// batch on two workers seen from the window.
class TestWindowBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init and cleanup around every test function and around every row of a
    // data-driven one, so no row sees another's window, files or settings.
    void init();
    void cleanup();

    void menuEntry();
    void statusBarShowsOutputsWhileIdle();
    void preferencesStoredAndApplied();
    void cancelledPreferencesChangeNothing();
    void commentsPreference_data();
    void commentsPreference();
    void jsonFormatPreference();
    void markdownFormatPreference();
    void chooseFolderFillsTheField();
    void dialogAccessibleNames_data();
    void dialogAccessibleNames();
    void dialogBuddiesAndTabOrder();
    void droppedFolderSearchedAsOpenDir();
    void rowsBarAndCountersInListOrderOnTwoWorkers();

private:
    // Opens Edit > Preferences and lets `edit` work the dialog, which it closes.
    void withPreferences(const std::function<void(PreferencesDialog&)>& edit);
    // Returns once the batch is over; the message box that ends a run may come later, so callers
    // wait for it separately.
    void waitForRunEnd();
    // Looked up by object name on each call, because every case has a new window. Null if the
    // window has no such label, which statusBarShowsOutputsWhileIdle checks.
    QLabel* outputSettings() const
    {
        return window->statusbar->findChild<QLabel*>(QStringLiteral("labelOutputSettings"));
    }

    // Lives for the whole run, as the settings path is set once; dir, below, is renewed for each
    // case.
    QTemporaryDir settingsDir;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
    // Borrowed: the provider is handed over to the window's dialog helper in init, so use this
    // only while that window exists.
    FakeDialogProvider* dialogs = nullptr;
};

void TestWindowBatch::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // The settings of this test alone, never the user's.
    QApplication::setOrganizationName(QStringLiteral("PlainsmithTests"));
    // A QSettings made without arguments finds its store by these two names, so they must be set
    // before the first one is created.
    QApplication::setApplicationName(QStringLiteral("Plainsmith"));
    // setPath does not affect QSettings objects that already exist. Both formats are redirected
    // because the default constructor uses the native one; where the native store is not kept in
    // files, the organization name set above keeps the keys apart.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

void TestWindowBatch::init()
{
    // Cleared before the window is built, so that it starts from the default preferences.
    QSettings().clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<MainWindow>();
    auto provider = std::make_unique<FakeDialogProvider>();
    // Taken before the move, which leaves provider empty.
    dialogs = provider.get();
    window->dialogHelper().setDialogProvider(std::move(provider));
    // A fixed list makes the language checks independent of what is installed on the host. English
    // is not in it, yet the dialog lists it as well.
    window->setOcrLanguageSource([] { return QStringList{QStringLiteral("deu"), QStringLiteral("fra")}; });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestWindowBatch::cleanup()
{
    // The window goes before the folder, so that no file it might still hold open there can hinder
    // the folder's removal.
    window.reset();
    dir.reset();
}

// Triggering the action does not return until the modal dialog closes, so the work has to happen
// inside the dialog's own event loop. A timer started beforehand fires there, finds the dialog and
// calls edit once. If edit left the dialog open, the trigger below would not return.
void TestWindowBatch::withPreferences(const std::function<void(PreferencesDialog&)>& edit)
{
    bool shown = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Gives null while no modal widget is up, or when it is of another class; the timer then
        // simply tries again 10 ms later.
        auto* dialog = qobject_cast<PreferencesDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before edit runs: edit may itself process events, and another tick would then
        // call it a second time on the same dialog.
        poll.stop();
        shown = true;
        edit(*dialog);
    });
    poll.start(10);
    window->actionPreferences->trigger();
    // Without this, a dialog that never opened would go unnoticed, since all checks inside edit
    // would be skipped.
    QVERIFY(shown);
}

void TestWindowBatch::waitForRunEnd()
{
    // The enabled button alone is not enough, since it is enabled before a run as well. The worker
    // must exist, which is tested before it is used, and must have finished.
    QTRY_VERIFY_WITH_TIMEOUT(window->pushButtonStart->isEnabled() && window->currentWorker()
                                 && window->currentWorker()->isFinished(),
                             hangMs);
}

void TestWindowBatch::menuEntry()
{
    QCOMPARE(window->actionPreferences->text(), QStringLiteral("Preferences..."));
    QCOMPARE(window->actionPreferences->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    // On macOS this role moves the entry to the application menu, where users of that platform
    // look for it.
    QCOMPARE(window->actionPreferences->menuRole(), QAction::PreferencesRole);
    QVERIFY(window->menuEdit->actions().contains(window->actionPreferences));
}

void TestWindowBatch::statusBarShowsOutputsWhileIdle()
{
    QLabel* label = outputSettings();
    QVERIFY(label);
    // These are the defaults, as the settings were cleared: output beside the source, text format,
    // OCR on.
    QCOMPARE(label->text(),
             QStringLiteral("Outputs: beside each file, text, OCR English and every installed language"));
    QVERIFY(label->isVisible());

    const QString file = dir->filePath(QStringLiteral("a.pdf"));
    QVERIFY(PdfFixtures::writePdf(file, {QStringLiteral("alpha")}));
    window->listWidgetFileview->addFiles({file});
    // Created before the run starts, so that it is already there when the closing message box
    // appears.
    ModalWatcher watcher;
    // Starts as true so that the check below fails if no result ever arrives, instead of passing
    // unnoticed.
    bool visibleDuringRun = true;
    // The worker exists only once the batch starts, so its signal is connected from here, before
    // any result can be reported.
    connect(window.get(), &MainWindow::batchStarting, this, [&](const WorkThread* worker) {
        connect(worker, &WorkThread::results, this, [&] { visibleDuringRun = label->isVisible(); });
    });
    window->pushButtonStart->click();
    waitForRunEnd();
    // The box marks the end of the run for the user; exactly one is expected, and the label must
    // be back by then.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    QVERIFY(!visibleDuringRun);
    QVERIFY(label->isVisible());
}

// Outputs under a folder and OCR off, chosen in the dialog: kept in the
// settings, shown in the status bar, and used by the next batch.
void TestWindowBatch::preferencesStoredAndApplied()
{
    // Only named here, not created: the batch has to make the folder itself.
    const QString out = dir->filePath(QStringLiteral("out"));
    withPreferences([&](PreferencesDialog& dialog) {
        dialog.findChild<QRadioButton*>(QStringLiteral("radioOutputFolder"))->setChecked(true);
        dialog.findChild<QLineEdit*>(QStringLiteral("lineEditOutputFolder"))->setText(out);
        dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxOcr"))->setChecked(false);
        QListWidget* languages = dialog.findChild<QListWidget*>(QStringLiteral("listWidgetLanguages"));
        // English plus the two languages from the fixed source in init.
        QCOMPARE(languages->count(), 3);
        languages->item(2)->setCheckState(Qt::Unchecked); // French
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });

    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("outputs/besideSources")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("outputs/folder")).toString(), out);
    QCOMPARE(settings.value(QStringLiteral("ocr/enabled")).toBool(), false);
    // Only the chosen extra language is stored, without English. It is kept although OCR is off,
    // so turning OCR on again would not lose the choice.
    QCOMPARE(settings.value(QStringLiteral("ocr/languages")).toStringList(), QStringList{QStringLiteral("deu")});
    const Preferences stored = Preferences::load(settings);
    // English is put in front when the options are built: the stored "deu" becomes "eng+deu".
    QCOMPARE(stored.batchOptions(2).extract.ocrLanguages, QStringLiteral("eng+deu"));
    QCOMPARE(outputSettings()->text(),
             QStringLiteral("Outputs: under %1, text, no OCR").arg(QDir::toNativeSeparators(out)));

    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("in")));
    const QString text = dir->filePath(QStringLiteral("in/a.pdf"));
    QVERIFY(PdfFixtures::writePdf(text, {QStringLiteral("alpha")}));
    const QString scan = dir->filePath(QStringLiteral("in/scan.pdf"));
    // The page is an image of text, so without OCR there is nothing to extract.
    QVERIFY(PdfFixtures::writeScannedPdf(scan, {{QStringLiteral("A page that went through a scanner"), true}}));
    window->listWidgetFileview->addFiles({text, scan});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    // The output folder mirrors the source's absolute folder.
    QString mirrored = QDir::cleanPath(dir->path() + QStringLiteral("/in"));
    // Turns the absolute path into one that can sit below another folder: "/tmp/x/in" becomes
    // "tmp/x/in", and "C:/x/in" becomes "C/x/in". A drive colon is not allowed inside a Windows
    // folder name.
    mirrored.remove(QLatin1Char(':'));
    while (mirrored.startsWith(QLatin1Char('/')))
        mirrored.remove(0, 1);
    const QString output = out + QLatin1Char('/') + mirrored + QStringLiteral("/a.txt");
    QCOMPARE(TestFiles::readAll(output), "alpha" + TestFiles::lineEnd);
    // The row keeps the full output path with native separators, apart from the text it displays.
    QCOMPARE(window->tableWidgetResults->item(0, 1)->data(MainWindow::PathRole).toString(),
             QDir::toNativeSeparators(output));
    // By default the output goes to a txt folder beside the source; none may appear when another
    // folder is chosen.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("in/txt"))));
    // Without OCR the scan has no text; with OCR on it would have been read
    // or failed for want of Tesseract, with another reason.
    QCOMPARE(window->tableWidgetResults->item(1, 2)->text(), QStringLiteral("Failed"));
    QCOMPARE(window->tableWidgetResults->item(1, 0)->toolTip(), QStringLiteral("no text found (scanned pages?)"));
}

void TestWindowBatch::cancelledPreferencesChangeNothing()
{
    withPreferences([](PreferencesDialog& dialog) {
        // A change is made before the dialog is rejected, so there is something that must not be
        // kept.
        dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxIgnoreCopy"))->setChecked(true);
        dialog.reject();
    });
    // init emptied the settings, so a single key here would mean that the cancelled dialog, or the
    // window itself, had written something.
    QVERIFY(QSettings().allKeys().isEmpty());
    // The stored settings are not the only place a change could leak to: the window's own copy,
    // shown in the status bar, must be untouched too.
    QVERIFY(!outputSettings()->text().contains(QStringLiteral("copy-forbidden")));
}

void TestWindowBatch::commentsPreference_data()
{
    QTest::addColumn<bool>("comments");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("off, as by default") << false << QByteArray("Draft\n");
    QTest::newRow("on") << true << QByteArray("Draft\n[Comment: Ann: Check the figures]\n[Comment: Bob: Done]\n");
}

// Word comments, off until asked for: the choice is kept, shown while idle,
// and the next batch writes a comment and its reply after the text.
void TestWindowBatch::commentsPreference()
{
    QFETCH(bool, comments);
    QFETCH(QByteArray, text);
    withPreferences([&](PreferencesDialog& dialog) {
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("checkBoxComments"));
        QVERIFY(box);
        // Checked in both rows, before the box is set: the default must be off.
        QVERIFY(!box->isChecked());
        box->setChecked(comments);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("word/comments")).toBool(), comments);
    QCOMPARE(Preferences::load(settings).batchOptions(1).extract.comments, comments);
    // Comparing the test's outcome with the flag covers both rows: the ending must be there when
    // comments are on and missing when they are off.
    QCOMPARE(outputSettings()->text().endsWith(QStringLiteral(", Word comments written")), comments);

    const QString file = dir->filePath(QStringLiteral("c.docx"));
    QVERIFY(DocxFixtures::writeCommentedDocx(file));
    window->listWidgetFileview->addFiles({file});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    // Line ends are unified first, so that the expected bytes hold on Windows too.
    QCOMPARE(TestFiles::readAll(dir->filePath(QStringLiteral("txt/c.txt"))).replace("\r\n", "\n"), text);
}

// JSON chosen in the dialog: kept, shown while idle, and the next batch
// writes NAME.json with the pages and the format read, its row naming it.
void TestWindowBatch::jsonFormatPreference()
{
    withPreferences([&](PreferencesDialog& dialog) {
        auto* format = dialog.findChild<QComboBox*>(QStringLiteral("comboBoxFormat"));
        // The entry is found by its data key, so its visible wording can change without breaking
        // the test. A missing key gives -1.
        format->setCurrentIndex(format->findData(QStringLiteral("json")));
        // Above 0 rules out both the -1 of a missing entry and the first entry, so the choice
        // really differs from the initial one.
        QVERIFY(format->currentIndex() > 0);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("outputs/format")).toString(), QStringLiteral("json"));
    // Only the start is compared; the OCR part that follows is the concern of other cases.
    QVERIFY(outputSettings()->text().startsWith(QStringLiteral("Outputs: beside each file, JSON, ")));

    const QString file = dir->filePath(QStringLiteral("a.pdf"));
    QVERIFY(PdfFixtures::writePdf(file, {QStringLiteral("alpha"), QStringLiteral("beta")}));
    window->listWidgetFileview->addFiles({file});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    const QString output = dir->filePath(QStringLiteral("txt/a.json"));
    QCOMPARE(window->tableWidgetResults->item(0, 1)->data(MainWindow::PathRole).toString(),
             QDir::toNativeSeparators(output));
    const QJsonObject json = QJsonDocument::fromJson(TestFiles::readAll(output)).object();
    QCOMPARE(json.value(QStringLiteral("format")).toString(), QStringLiteral("pdf"));
    // The file was written with two pages, and at(1) below is the second. Its text is expected to
    // begin with a line break, so the separator belongs to the page that follows it.
    QCOMPARE(json.value(QStringLiteral("page_count")).toInt(), 2);
    QCOMPARE(json.value(QStringLiteral("pages")).toArray().at(1).toObject().value(QStringLiteral("text")).toString(),
             QStringLiteral("\nbeta"));
    // JSON replaces the text output and does not come in addition to it.
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("txt/a.txt"))));
}

// Markdown chosen in the dialog: the next batch writes NAME.md with the
// structure the reader gives (a Word heading), its row naming it.
void TestWindowBatch::markdownFormatPreference()
{
    withPreferences([&](PreferencesDialog& dialog) {
        auto* format = dialog.findChild<QComboBox*>(QStringLiteral("comboBoxFormat"));
        format->setCurrentIndex(format->findData(QStringLiteral("markdown")));
        QVERIFY(format->currentIndex() > 0);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    QVERIFY(outputSettings()->text().startsWith(QStringLiteral("Outputs: beside each file, Markdown, ")));

    const QString file = dir->filePath(QStringLiteral("b.docx"));
    // The first paragraph has outline level 0, the topmost, and should become a heading with one
    // "#". The second holds asterisks that are plain text, so they must come out escaped or
    // Markdown would read them as emphasis.
    QVERIFY(DocxFixtures::writeDocx(
        file, DocxFixtures::wrapBody("<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:r><w:t>Title</w:t></w:r></w:p>"
                                     "<w:p><w:r><w:t>Some *text*</w:t></w:r></w:p>")));
    window->listWidgetFileview->addFiles({file});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    const QString output = dir->filePath(QStringLiteral("txt/b.md"));
    QCOMPARE(window->tableWidgetResults->item(0, 1)->data(MainWindow::PathRole).toString(),
             QDir::toNativeSeparators(output));
    QCOMPARE(TestFiles::readAll(output).replace("\r\n", "\n"), QByteArray("# Title\n\nSome \\*text\\*\n"));
}

void TestWindowBatch::chooseFolderFillsTheField()
{
    const QString chosen = dir->filePath(QStringLiteral("texts"));
    QVERIFY(QDir().mkpath(chosen));
    // Queued before the dialog opens: the button in it asks the provider, which answers with this
    // path instead of showing a folder dialog.
    dialogs->queueAnswer(chosen);
    withPreferences([&](PreferencesDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("lineEditOutputFolder"));
        QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        // With outputs beside the sources, the default, the folder field has no meaning and is
        // disabled.
        QVERIFY(!field->isEnabled());
        // Outputs under a folder, none given yet: nothing to keep.
        dialog.findChild<QRadioButton*>(QStringLiteral("radioOutputFolder"))->setChecked(true);
        QVERIFY(!ok->isEnabled());
        dialog.findChild<QPushButton*>(QStringLiteral("pushButtonChooseFolder"))->click();
        // The field shows native separators while the preferences, below, give the path back with
        // forward slashes. On Windows that is C:\x\texts in the field and C:/x/texts in the
        // result.
        QCOMPARE(field->text(), QDir::toNativeSeparators(chosen));
        QVERIFY(field->isEnabled());
        QVERIFY(ok->isEnabled());
        QVERIFY(dialog.findChild<QRadioButton*>(QStringLiteral("radioOutputFolder"))->isChecked());
        const Preferences result = dialog.preferences();
        QVERIFY(!result.besideSources);
        QCOMPARE(result.outputFolder, chosen);
        // Rejected on purpose: the values were read from the open dialog, so nothing needs to be
        // stored.
        dialog.reject();
    });
    // Shows that the path came through the provider and that a folder, not a file, was asked for.
    QCOMPARE(dialogs->lastCall().function, QStringLiteral("getExistingDirectory"));
}

void TestWindowBatch::dialogAccessibleNames_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    // Roles travel as plain integers and are compared as such below.
    QTest::addColumn<int>("role");

    QTest::newRow("beside") << "radioBesideSources"
                            << "Outputs beside each file" << int(QAccessible::RadioButton);
    QTest::newRow("under folder") << "radioOutputFolder"
                                  << "Outputs under one folder" << int(QAccessible::RadioButton);
    QTest::newRow("folder") << "lineEditOutputFolder"
                            << "Output folder" << int(QAccessible::EditableText);
    QTest::newRow("choose") << "pushButtonChooseFolder"
                            << "Choose output folder" << int(QAccessible::Button);
    QTest::newRow("format") << "comboBoxFormat"
                            << "Output format" << int(QAccessible::ComboBox);
    QTest::newRow("OCR") << "checkBoxOcr"
                         << "OCR" << int(QAccessible::CheckBox);
    QTest::newRow("languages") << "listWidgetLanguages"
                               << "OCR languages" << int(QAccessible::List);
    QTest::newRow("copy permission") << "checkBoxIgnoreCopy"
                                     << "Convert copy-forbidden PDFs" << int(QAccessible::CheckBox);
    QTest::newRow("comments") << "checkBoxComments"
                              << "Write Word comments" << int(QAccessible::CheckBox);
}

void TestWindowBatch::dialogAccessibleNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    QFETCH(int, role);

    // Built directly and shown without a modal loop, so no timer is needed to reach it, unlike in
    // withPreferences.
    PreferencesDialog dialog(Preferences(), {QStringLiteral("deu")}, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* widget = dialog.findChild<QWidget*>(objectName);
    QVERIFY(widget);
    // Asks for what assistive software would be given, not just for the widget's own properties.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible);
    // On Linux a combo box says its current entry as its name and is named
    // by its label (a buddy, below); every other control says its own name.
    QCOMPARE(widget->accessibleName(), name);
    if (role != int(QAccessible::ComboBox))
        QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(int(accessible->role()), role);
    // The wording of the description is left open; it only has to exist.
    QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
}

void TestWindowBatch::dialogBuddiesAndTabOrder()
{
    PreferencesDialog dialog(Preferences(), {QStringLiteral("deu")}, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QStringList buddies;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy())
            buddies << label->text() + QStringLiteral(" -> ") + label->buddy()->objectName();
    }
    // Sorted so that the order in which the labels are found does not matter; "&" sorts before
    // "F". The comparison is with the full list, so an additional label with a buddy would fail
    // too.
    buddies.sort();
    QCOMPARE(buddies, QStringList({"&Languages: -> listWidgetLanguages", "F&ormat: -> comboBoxFormat"}));

    // The focus chain, as Tab walks it, over the controls a person reaches.
    const QStringList controls{"radioBesideSources",     "radioOutputFolder",  "lineEditOutputFolder",
                               "pushButtonChooseFolder", "comboBoxFormat",     "checkBoxOcr",
                               "listWidgetLanguages",    "checkBoxIgnoreCopy", "checkBoxComments"};
    QStringList chain;
    QWidget* widget = dialog.findChild<QWidget*>(controls.first());
    // The focus chain is a ring without an end. The limit of 40 steps stops the walk if a control
    // is missing, and the comparison then shows which one.
    for (int step = 0; step < 40 && chain.size() < controls.size(); ++step) {
        // The ring also holds widgets that are not in the list, which are passed over. Disabled
        // widgets stay in it, so the folder field is found although it cannot take the focus yet.
        if (controls.contains(widget->objectName()) && !chain.contains(widget->objectName()))
            chain << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(chain, controls);
}

// A dropped folder brings what Open Dir finds in it: every format the engine
// reads and text files, below subfolders too, and nothing else.
void TestWindowBatch::droppedFolderSearchedAsOpenDir()
{
    const QDir root(dir->path());
    QVERIFY(root.mkpath(QStringLiteral("drop/sub")));
    QVERIFY(PdfFixtures::writePdf(root.filePath(QStringLiteral("drop/a.pdf")), {QStringLiteral("a")}));
    QVERIFY(PdfFixtures::writePdf(root.filePath(QStringLiteral("drop/sub/b.pdf")), {QStringLiteral("b")}));
    // Not a real Word file: the search is expected to list it all the same, and no conversion is
    // run here.
    QVERIFY(TestFiles::writeFile(root.filePath(QStringLiteral("drop/sub/c.docx")), "c"));
    QVERIFY(TestFiles::writeFile(root.filePath(QStringLiteral("drop/notes.txt")), "notes"));
    QVERIFY(TestFiles::writeFile(root.filePath(QStringLiteral("drop/picture.png")), "png"));

    dialogs->queueAnswer(root.filePath(QStringLiteral("drop")));
    window->openDir(QStringLiteral("Target"));
    const QStringList openDirFound = window->listWidgetFileview->getFileNames();
    // The two PDFs, the docx and notes.txt. The picture is left out.
    QCOMPARE(openDirFound.size(), 4);
    // Emptied first, so that the names compared below can only come from the drop.
    window->closeFiles();
    QCOMPARE(window->listWidgetFileview->getFileCount(), 0);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(root.filePath(QStringLiteral("drop")))});
    // A list widget receives drag and drop events through its viewport, not on its outer frame.
    QWidget* viewport = window->listWidgetFileview->viewport();
    const QPoint where = viewport->rect().center();
    // A drop is preceded by an enter event, in which the widget decides whether to take the data.
    // Both events only point to data, which therefore has to outlive them.
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);

    // The order must match as well, not just the set of files.
    QCOMPARE(window->listWidgetFileview->getFileNames(), openDirFound);
    QCOMPARE(window->labelUserFilesCount->text(), QStringLiteral("4"));
}

// Whatever order two workers finish in, the window shows the files in list
// order. The first file is held where it begins until the last one begins: by
// then the other worker has finished every file between, however fast or
// slow the machine, and their rows wait for the first.
void TestWindowBatch::rowsBarAndCountersInListOrderOnTwoWorkers()
{
    QStringList files;
    for (int i = 1; i <= 6; ++i) {
        files << dir->filePath(QStringLiteral("%1 file.pdf").arg(i));
        QVERIFY(PdfFixtures::writePdf(files.last(), {QStringLiteral("page")}));
    }
    // Two workers are essential: with one, the held first file would keep the last from ever
    // beginning, and the hold would end only by running out of time.
    window->setJobs(2);
    window->listWidgetFileview->addFiles(files);
    // Read back from the list, since its order is what the window is measured against.
    const QStringList listed = window->listWidgetFileview->getFileNames();

    QList<int> barValues;
    QStringList counters;
    QStringList rowNames;
    // Starts with nothing to acquire, so the first file blocks until the last one releases it.
    QSemaphore lastBegun;
    // Atomic because a converting thread writes it and the test's own thread reads it.
    std::atomic<bool> firstReleased{false};
    // Goes before the values its connections fill in.
    QObject listener;
    connect(window->progressBar, &QProgressBar::valueChanged, &listener, [&](int value) { barValues << value; });
    // The counter is read at the moment each row is announced, so it must already include that
    // row: "1" for row 0.
    connect(window.get(), &MainWindow::rowShown, &listener, [&](int row) {
        counters << window->labelResultsCount->text();
        rowNames << window->tableWidgetResults->item(row, 0)->text();
    });
    // The hold has to be connected before the first file begins, and this signal is the point
    // where the worker is available for that.
    connect(window.get(), &MainWindow::batchStarting, &listener, [&](const WorkThread* worker) {
        // On the converting threads.
        connect(
            worker, &WorkThread::fileBegun, &listener,
            [&](const QString& path) {
                // One worker waits here with file 1 while the other goes through files 2 to 5 and
                // then begins 6, which lets the first go on. The direct connection matters: a
                // queued one would block the window's thread instead of the worker. If the time
                // runs out, tryAcquire gives false and the run can still end.
                if (path == listed.first())
                    firstReleased = lastBegun.tryAcquire(1, hangMs);
                else if (path == listed.last())
                    lastBegun.release();
            },
            Qt::DirectConnection);
    });
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);

    // Checked before the order: had the hold merely timed out, the files might not have finished
    // in the intended order and the comparisons below would prove less.
    QVERIFY(firstReleased);
    QStringList listedNames;
    for (const QString& path : listed)
        listedNames << QFileInfo(path).fileName();
    QCOMPARE(rowNames, listedNames);
    // Whole percentages, rounded down, after each of the six files: 100 / 6 gives 16, 200 / 6
    // gives 33, and so on up to 100. One step per file also shows that the bar does not jump ahead
    // while rows wait.
    QCOMPARE(barValues, QList<int>({16, 33, 50, 66, 83, 100}));
    QCOMPARE(counters, QStringList({"1", "2", "3", "4", "5", "6"}));
    for (int row = 0; row < listed.size(); ++row)
        QCOMPARE(window->tableWidgetResults->item(row, 0)->data(MainWindow::PathRole).toString(), listed.at(row));
}

// Supplies the one application object that all cases share, which the windows and dialogs need
// before they are created.
QTEST_MAIN(TestWindowBatch)
#include "tst_windowbatch.moc"
