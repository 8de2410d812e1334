#include "mainwindow.h"

#include "PdfFixtures.h"

#include <QAccessible>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// What a screen reader learns about the window, read through the same
// accessibility interfaces that it asks: names, roles, descriptions, the
// labels of the counters, where Tab takes the focus, and the end-of-run box.
// Without an assistive technology attached the toolkit sends no accessibility
// events, so the tests read the state those events would point to.
namespace {

QAccessibleInterface* accessibleChild(QWidget* window, const QString& objectName)
{
    auto* widget = window->findChild<QWidget*>(objectName);
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void namesRolesAndDescriptions_data();
    void namesRolesAndDescriptions();
    void countersLabelledByTheirLabels_data();
    void countersLabelledByTheirLabels();
    void tabChain();
    void endOfRunSummaryAnnounced();

private:
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<MainWindow> window;
};

void TestAccessibility::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void TestAccessibility::cleanup()
{
    window.reset();
    dir.reset();
}

void TestAccessibility::namesRolesAndDescriptions_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");

    QTest::newRow("input list") << "listWidgetFileview"
                                << "Input files" << int(QAccessible::List);
    QTest::newRow("results table") << "tableWidgetResults"
                                   << "Results" << int(QAccessible::Table);
    QTest::newRow("Start") << "pushButtonStart"
                           << "Start" << int(QAccessible::Button);
    QTest::newRow("Stop") << "pushButtonStop"
                          << "Stop" << int(QAccessible::Button);
    QTest::newRow("progress bar") << "progressBar"
                                  << "Files processed" << int(QAccessible::ProgressBar);
    // A counter's name is the number it shows; its label names it (below).
    QTest::newRow("input counter") << "labelUserFilesCount"
                                   << "0" << int(QAccessible::StaticText);
    QTest::newRow("output counter") << "labelResultsCount"
                                    << "0" << int(QAccessible::StaticText);
}

void TestAccessibility::namesRolesAndDescriptions()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    QFETCH(int, role);

    QAccessibleInterface* const iface = accessibleChild(window.get(), objectName);
    QVERIFY(iface && iface->isValid());
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
    QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), qPrintable(objectName));
    QVERIFY(!iface->state().invisible);
}

void TestAccessibility::countersLabelledByTheirLabels_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("labelText");

    QTest::newRow("input counter") << "labelUserFilesCount"
                                   << "Input Files";
    QTest::newRow("output counter") << "labelResultsCount"
                                    << "Output Files";
    QTest::newRow("progress bar") << "progressBar"
                                  << "Files Processed";
}

void TestAccessibility::countersLabelledByTheirLabels()
{
    QFETCH(QString, objectName);
    QFETCH(QString, labelText);

    QAccessibleInterface* const iface = accessibleChild(window.get(), objectName);
    QVERIFY(iface);
    QStringList labels;
    const auto relations = iface->relations(QAccessible::Label);
    for (const auto& relation : relations)
        labels << relation.first->text(QAccessible::Name);
    QCOMPARE(labels, QStringList{labelText});
}

void TestAccessibility::tabChain()
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->listWidgetFileview->addFiles({dir->filePath(QStringLiteral("a.pdf"))});
    // A row in the table: Tab must leave it rather than walk its cells.
    window->tableWidgetResults->setRowCount(1);
    window->listWidgetFileview->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(window->listWidgetFileview->hasFocus(), 60000);

    // Where a screen reader finds the focus after each press of Tab.
    QAccessibleInterface* const root = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(root);
    QStringList visits;
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Qt 6 goes on into a view's current cell: name the control that holds it.
        QAccessibleInterface* focused = root->focusChild();
        while (focused && !qobject_cast<QWidget*>(focused->object()))
            focused = focused->parent();
        QVERIFY(focused);
        visits << focused->text(QAccessible::Name);
    }
    QCOMPARE(visits, QStringList({"Start", "Stop", "Results", "Input files"}));
}

void TestAccessibility::endOfRunSummaryAnnounced()
{
    const QStringList files{dir->filePath(QStringLiteral("one.pdf")), dir->filePath(QStringLiteral("two.pdf"))};
    for (const QString& file : files)
        QVERIFY(PdfFixtures::writePdf(file, {QStringLiteral("Text of ") + file}));
    window->listWidgetFileview->addFiles(files);

    // The box raises an alert as it appears, and a screen reader reads the
    // alert's name and description: note both, then close the box.
    QString name;
    QString description;
    int role = QAccessible::NoRole;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        QAccessibleInterface* const iface = QAccessible::queryAccessibleInterface(box);
        name = iface->text(QAccessible::Name);
        description = iface->text(QAccessible::Description);
        role = iface->role();
        box->done(QMessageBox::Ok);
    });
    closer.start(10);

    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    QTRY_VERIFY_WITH_TIMEOUT(!name.isEmpty(), 60000);
    QCOMPARE(role, int(QAccessible::AlertMessage));
    QCOMPARE(name, QStringLiteral("Information"));
    QCOMPARE(description, QStringLiteral("All the files have been processed. 2 created, 0 failed, 0 skipped."));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
