#include "ContextMenus.h"
#include "DocxFixtures.h"
#include "HeldWorker.h"
#include "ModalWatcher.h"
#include "OfficeCryptoFixtures.h"
#include "PasswordDialog.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "mainwindow.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Only stops a hung test; a passing run never waits this long.
constexpr int hangMs = 60000;

const QString menuEntry = QStringLiteral("Enter Password...");

} // namespace

// A file that failed for want of a password, converted again from its row
// with the password typed in a dialog; passwords kept for the session only.
class TestWindowPasswords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogHidesWhatIsTyped();
    void dialogWantsAPasswordTheWorkerTakes_data();
    void dialogWantsAPasswordTheWorkerTakes();
    void onlyPasswordRowsOfferTheEntry();
    void passwordConvertsTheRow_data();
    void passwordConvertsTheRow();
    void cancelChangesNothing();
    void passwordsLastTheSessionOnly();

private:
    // Writes a.pdf, broken.pdf (not a PDF), locked.docx (plain text) and
    // locked.pdf (opened by "secret") and converts them in one batch.
    void runBatch();
    int rowOf(const QString& name) const;
    QString cell(int row, int column) const { return window->tableWidgetResults->item(row, column)->text(); }
    QStringList useRowMenu(int row, const QString& choice);
    // Chooses the menu entry on the row and types each password in turn,
    // waiting for each conversion to end.
    void enterPasswords(int row, const QStringList& passwords);
    void waitForIdle();

    QTemporaryDir settingsDir;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
};

void TestWindowPasswords::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // The settings of this test alone, never the user's.
    QApplication::setOrganizationName(QStringLiteral("PlainsmithTests"));
    QApplication::setApplicationName(QStringLiteral("Plainsmith"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
}

void TestWindowPasswords::init()
{
    QSettings().clear();
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<MainWindow>();
    window->setJobs(2);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestWindowPasswords::cleanup()
{
    window.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), hangMs);
    dir.reset();
}

void TestWindowPasswords::runBatch()
{
    const QString plain = dir->filePath(QStringLiteral("plain.pdf"));
    QVERIFY(PdfFixtures::writePdf(plain, {QStringLiteral("unlocked words")}));
    QVERIFY(PdfFixtures::writeLockedCopy(plain, dir->filePath(QStringLiteral("locked.pdf")),
                                         PdfFixtures::Lock::UserPassword));
    QVERIFY(QFile::rename(plain, dir->filePath(QStringLiteral("a.pdf"))));
    // Before locked.pdf in the list, it takes txt/locked.txt: the locked
    // PDF's text goes to txt/locked.pdf.txt, converted in the batch or later.
    QVERIFY(DocxFixtures::writeDocx(dir->filePath(QStringLiteral("locked.docx")),
                                    DocxFixtures::wrapBody("<w:p><w:r><w:t>open words</w:t></w:r></w:p>")));
    QVERIFY(TestFiles::writeFile(dir->filePath(QStringLiteral("broken.pdf")), "this is not a PDF"));
    window->listWidgetFileview->addFiles(
        {dir->filePath(QStringLiteral("a.pdf")), dir->filePath(QStringLiteral("broken.pdf")),
         dir->filePath(QStringLiteral("locked.docx")), dir->filePath(QStringLiteral("locked.pdf"))});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForIdle();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
}

int TestWindowPasswords::rowOf(const QString& name) const
{
    const QList<QTableWidgetItem*> found = window->tableWidgetResults->findItems(name, Qt::MatchExactly);
    return found.size() == 1 && found.front()->column() == 0 ? found.front()->row() : -1;
}

QStringList TestWindowPasswords::useRowMenu(int row, const QString& choice)
{
    TableWidgetCopyContents* table = window->tableWidgetResults;
    return useContextMenu(table->viewport(), table->visualItemRect(table->item(row, 0)).center(), choice);
}

void TestWindowPasswords::waitForIdle()
{
    QTRY_VERIFY_WITH_TIMEOUT(window->pushButtonStart->isEnabled() && window->currentWorker()
                                 && window->currentWorker()->isFinished(),
                             hangMs);
}

void TestWindowPasswords::enterPasswords(int row, const QStringList& passwords)
{
    for (const QString& password : passwords) {
        // The dialog opens once the menu has closed; it is answered when it
        // is there, and the conversion has begun when it has closed.
        bool answered = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("lineEditPassword"));
            QTest::keyClicks(field, password);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            answered = true;
        });
        poll.start(10);
        QCOMPARE(useRowMenu(row, menuEntry).value(0), menuEntry);
        QTRY_VERIFY_WITH_TIMEOUT(answered, hangMs);
        QVERIFY(!window->pushButtonStart->isEnabled());
        waitForIdle();
    }
}

// A field that hides what is typed, named for screen readers and tied to its label.
void TestWindowPasswords::dialogHidesWhatIsTyped()
{
    PasswordDialog dialog(QStringLiteral("report <1>.pdf"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"));
    QVERIFY(field);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(field->hasFocus());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Password"));
    QVERIFY(accessible->text(QAccessible::Description).contains(QStringLiteral("report <1>.pdf")));
    QTest::keyClicks(field, QStringLiteral("secret"));
    QCOMPARE(dialog.password(), QByteArray("secret"));
    // What a screen reader or the clipboard gets is not the password.
    QVERIFY(!accessible->text(QAccessible::Value).contains(QStringLiteral("secret")));
    field->selectAll();
    QApplication::clipboard()->clear();
    QTest::keySequence(field, QKeySequence::Copy);
    QVERIFY(!QApplication::clipboard()->text().contains(QStringLiteral("secret")));

    QStringList buddies;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy())
            buddies << label->text() + QStringLiteral(" -> ") + label->buddy()->objectName();
        // The file's name is shown as it is, never read as markup.
        if (label->text().contains(QStringLiteral("report")))
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(buddies, QStringList{QStringLiteral("&Password: -> lineEditPassword")});
}

void TestWindowPasswords::dialogWantsAPasswordTheWorkerTakes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("a word") << QStringLiteral("secret") << true;
    QTest::newRow("accented") << QStringLiteral("gehëim") << true;
    QTest::newRow("the longest") << QString(ExtractOptions::maxPasswordBytes, QLatin1Char('p')) << true;
    // 513 letters of two bytes each.
    QTest::newRow("too long") << QString(ExtractOptions::maxPasswordBytes / 2 + 1, QChar(0xe9)) << false;
}

void TestWindowPasswords::dialogWantsAPasswordTheWorkerTakes()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    PasswordDialog dialog(QStringLiteral("locked.pdf"));
    dialog.findChild<QLineEdit*>(QStringLiteral("lineEditPassword"))->setText(typed);
    QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), accepted);
    QCOMPARE(dialog.password(), typed.toUtf8());
}

// The entry is on the rows that failed for want of a password, and only
// there; while another conversion runs it is there but cannot be chosen.
void TestWindowPasswords::onlyPasswordRowsOfferTheEntry()
{
    runBatch();
    const int locked = rowOf(QStringLiteral("locked.pdf"));
    QVERIFY(locked >= 0);
    QCOMPARE(cell(locked, 2), QStringLiteral("Failed"));
    QCOMPARE(window->tableWidgetResults->item(locked, 0)->toolTip(), QStringLiteral("password protected"));
    QCOMPARE(useRowMenu(locked, QString()),
             QStringList({menuEntry, QStringLiteral("Open Containing Folder"), QStringLiteral("Copy Reason")}));
    QCOMPARE(useRowMenu(rowOf(QStringLiteral("broken.pdf")), QString()),
             QStringList({QStringLiteral("Open Containing Folder"), QStringLiteral("Copy Reason")}));
    QCOMPARE(useRowMenu(rowOf(QStringLiteral("a.pdf")), QString()),
             QStringList({QStringLiteral("Open Text File"), QStringLiteral("Open Containing Folder")}));

    // While a batch runs, held on the file after the locked one.
    const QString last = dir->filePath(QStringLiteral("z.pdf"));
    QVERIFY(PdfFixtures::writePdf(last, {QStringLiteral("last")}));
    window->listWidgetFileview->addFiles({last});
    window->setJobs(1);
    ModalWatcher watcher;
    window->pushButtonStart->click();
    const WorkThread* worker = window->currentWorker();
    std::atomic<bool> held{false};
    connect(
        worker, &WorkThread::processed, worker,
        [worker, &held](const QString& path) {
            if (path.endsWith(QStringLiteral("locked.pdf")))
                held = holdWorker(worker->workerProcessId());
        },
        Qt::DirectConnection);
    QTRY_VERIFY_WITH_TIMEOUT(held && rowOf(QStringLiteral("locked.pdf")) >= 0, hangMs);
    QCOMPARE(useRowMenu(rowOf(QStringLiteral("locked.pdf")), QString()).value(0),
             menuEntry + QStringLiteral(" (disabled)"));
    // Closing the window ends the held batch.
}

void TestWindowPasswords::passwordConvertsTheRow_data()
{
    QTest::addColumn<QStringList>("passwords"); // typed one after another
    QTest::addColumn<QString>("status");
    QTest::newRow("right") << QStringList{"secret"} << "Created";
    QTest::newRow("wrong") << QStringList{"guess"} << "Failed";
    QTest::newRow("wrong, then right") << QStringList{"guess", "secret"} << "Created";
}

// The row becomes what the batch would have made of the file with the
// password: its place, its output name beside a twin's, its counters; no row
// is added or lost, and the password shows nowhere.
void TestWindowPasswords::passwordConvertsTheRow()
{
    QFETCH(QStringList, passwords);
    QFETCH(QString, status);
    runBatch();
    const int rows = window->tableWidgetResults->rowCount();
    QCOMPARE(rows, 4);
    const QString resultsCount = window->labelResultsCount->text();
    const int row = rowOf(QStringLiteral("locked.pdf"));
    QCOMPARE(row, 3);
    const QByteArray twinText = TestFiles::readAll(dir->filePath(QStringLiteral("txt/locked.txt")));
    QCOMPARE(twinText, "open words" + TestFiles::lineEnd);
    const int progress = window->progressBar->value();

    ModalWatcher watcher;
    enterPasswords(row, passwords);

    QCOMPARE(window->tableWidgetResults->rowCount(), rows);
    QCOMPARE(rowOf(QStringLiteral("locked.pdf")), row);
    QCOMPARE(window->labelResultsCount->text(), resultsCount);
    QCOMPARE(window->progressBar->value(), progress);
    QVERIFY(watcher.boxes().empty());
    QCOMPARE(cell(row, 2), status);
    QCOMPARE(cell(0, 0), QStringLiteral("a.pdf"));
    QCOMPARE(cell(0, 2), QStringLiteral("Created"));
    QCOMPARE(cell(1, 2), QStringLiteral("Failed"));
    QCOMPARE(TestFiles::readAll(dir->filePath(QStringLiteral("txt/locked.txt"))), twinText);
    const QString output = dir->filePath(QStringLiteral("txt/locked.pdf.txt"));
    if (status == QLatin1String("Created")) {
        QCOMPARE(cell(row, 1), QStringLiteral("locked.pdf.txt"));
        QCOMPARE(TestFiles::readAll(output), "unlocked words" + TestFiles::lineEnd);
        QCOMPARE(window->tableWidgetResults->item(row, 1)->data(MainWindow::PathRole).toString(),
                 QDir::toNativeSeparators(output));
        QVERIFY(window->tableWidgetResults->item(row, 0)->toolTip().isEmpty());
        QVERIFY(window->statusbar->currentMessage().isEmpty());
        // A created row offers its text file, no password.
        QCOMPARE(useRowMenu(row, QString()).value(0), QStringLiteral("Open Text File"));
    } else {
        QCOMPARE(cell(row, 1), QStringLiteral("-"));
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(window->tableWidgetResults->item(row, 0)->toolTip(), QStringLiteral("password protected"));
        QCOMPARE(window->statusbar->currentMessage(), QStringLiteral("No password given so far opens locked.pdf."));
        // Another try is offered.
        QCOMPARE(useRowMenu(row, QString()).value(0), menuEntry);
    }

    for (int r = 0; r < rows; ++r) {
        for (int column = 0; column < window->tableWidgetResults->columnCount(); ++column) {
            const QTableWidgetItem* item = window->tableWidgetResults->item(r, column);
            for (const QString& password : passwords) {
                QVERIFY(!item->text().contains(password));
                QVERIFY(!item->toolTip().contains(password));
            }
        }
    }

    // What the status bar said of the row goes with the rows.
    window->closeFiles();
    QVERIFY(window->statusbar->currentMessage().isEmpty());
}

void TestWindowPasswords::cancelChangesNothing()
{
    runBatch();
    const int row = rowOf(QStringLiteral("locked.pdf"));
    const WorkThread* worker = window->currentWorker();
    bool cancelled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<PasswordDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        dialog->reject();
        cancelled = true;
    });
    poll.start(10);
    useRowMenu(row, menuEntry);
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, hangMs);
    QCOMPARE(window->currentWorker(), worker);
    QVERIFY(window->pushButtonStart->isEnabled());
    QCOMPARE(cell(row, 2), QStringLiteral("Failed"));
}

// A password given opens the files of later batches without being asked
// for, PDFs and Word packages alike; it is never saved, and the next session
// asks again.
void TestWindowPasswords::passwordsLastTheSessionOnly()
{
    runBatch();
    enterPasswords(rowOf(QStringLiteral("locked.pdf")), {QStringLiteral("secret")});

    const QString plain = dir->filePath(QStringLiteral("more.pdf"));
    QVERIFY(PdfFixtures::writePdf(plain, {QStringLiteral("more words")}));
    QVERIFY(PdfFixtures::writeLockedCopy(plain, dir->filePath(QStringLiteral("locked too.pdf")),
                                         PdfFixtures::Lock::UserPassword));
    // A Word package saved with the same password opens with it too.
    const QByteArray package =
        DocxFixtures::docxBytes(DocxFixtures::wrapBody("<w:p><w:r><w:t>sealed words</w:t></w:r></w:p>"));
    QVERIFY(TestFiles::writeFile(dir->filePath(QStringLiteral("sealed.docx")),
                                 DocFixtures::compoundFile(OfficeCryptoFixtures::encryptedStreams(
                                     package, "secret", OfficeCryptoFixtures::Scheme::Agile))));
    window->closeFiles();
    window->listWidgetFileview->addFiles(
        {dir->filePath(QStringLiteral("locked too.pdf")), dir->filePath(QStringLiteral("sealed.docx"))});
    {
        ModalWatcher watcher;
        window->pushButtonStart->click();
        waitForIdle();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    }
    QCOMPARE(cell(0, 2), QStringLiteral("Created"));
    QCOMPARE(cell(1, 2), QStringLiteral("Created"));
    QCOMPARE(TestFiles::readAll(dir->filePath(QStringLiteral("txt/locked too.txt"))),
             "more words" + TestFiles::lineEnd);
    QCOMPARE(TestFiles::readAll(dir->filePath(QStringLiteral("txt/sealed.txt"))), "sealed words" + TestFiles::lineEnd);

    // Nothing of it in the settings, in memory or on disk.
    QSettings settings;
    for (const QString& key : settings.allKeys())
        QVERIFY(!settings.value(key).toString().contains(QStringLiteral("secret")));
    settings.sync();
    QDirIterator files(settingsDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        QVERIFY(!TestFiles::readAll(files.next()).contains("secret"));

    // A new window is a new session.
    window = std::make_unique<MainWindow>();
    window->show();
    window->listWidgetFileview->addFiles({dir->filePath(QStringLiteral("locked too.pdf"))});
    ModalWatcher watcher;
    window->pushButtonStart->click();
    waitForIdle();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), hangMs);
    QCOMPARE(cell(0, 2), QStringLiteral("Failed"));
    QCOMPARE(window->tableWidgetResults->item(0, 0)->toolTip(), QStringLiteral("password protected"));
}

QTEST_MAIN(TestWindowPasswords)
#include "tst_windowpasswords.moc"
