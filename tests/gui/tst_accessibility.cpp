#include "mainwindow.h"

#include "ModalWatcher.h"
#include "PdfFixtures.h"

#include <QAccessible>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// What a screen reader learns about the window, read through the same
// accessibility interfaces that it uses: names, roles, descriptions, the
// labels of the counters, where Tab goes, and the end-of-run announcement.
namespace {

struct Announcement
{
    QAccessible::Event type;
    QObject* object;
    QString name;
    QString description;
    QAccessible::Role role;
};

// The update handler is a plain function: it records into this list while a
// Recorder lives. Name and description are read as the event is sent, since
// the object may be gone by the time the test looks.
std::vector<Announcement>* recorded = nullptr;

void recordUpdate(QAccessibleEvent* event)
{
    if (!recorded)
        return;
    QAccessibleInterface* const iface = QAccessible::queryAccessibleInterface(event->object());
    recorded->push_back({event->type(), event->object(), iface ? iface->text(QAccessible::Name) : QString(),
                         iface ? iface->text(QAccessible::Description) : QString(),
                         iface ? iface->role() : QAccessible::NoRole});
}

class Recorder
{
public:
    Recorder()
    {
        recorded = &events;
        QAccessible::installUpdateHandler(recordUpdate);
    }
    ~Recorder()
    {
        QAccessible::installUpdateHandler(nullptr);
        recorded = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Announcement> events;
};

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
    void initTestCase();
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

void TestAccessibility::initTestCase()
{
    // Widgets send their accessibility events only while a client listens.
    QAccessible::setActive(true);
    QVERIFY(QAccessible::isActive());
}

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
    QTRY_VERIFY_WITH_TIMEOUT(window->listWidgetFileview->hasFocus(), 2000);

    const Recorder recorder;
    for (int press = 0; press < 4; ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    // The names of the objects that took the focus, each once per visit.
    QStringList visits;
    QObject* previous = nullptr;
    for (const Announcement& event : recorder.events) {
        if (event.type != QAccessible::Focus || event.object == previous)
            continue;
        previous = event.object;
        visits << event.name;
    }
    QCOMPARE(visits, QStringList({"Start", "Stop", "Results", "Input files"}));

    QAccessibleInterface* const list = QAccessible::queryAccessibleInterface(window->listWidgetFileview);
    QVERIFY(list->state().focused);
}

void TestAccessibility::endOfRunSummaryAnnounced()
{
    const QStringList files{dir->filePath(QStringLiteral("one.pdf")), dir->filePath(QStringLiteral("two.pdf"))};
    for (const QString& file : files)
        QVERIFY(PdfFixtures::writePdf(file, {QStringLiteral("Text of ") + file}));
    window->listWidgetFileview->addFiles(files);

    const Recorder recorder;
    const ModalWatcher watcher;
    window->pushButtonStart->click();
    QVERIFY(window->currentWorker());
    QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes().size(), size_t(1), 60000);

    std::vector<Announcement> alerts;
    for (const Announcement& event : recorder.events) {
        if (event.type == QAccessible::Alert)
            alerts.push_back(event);
    }
    QCOMPARE(alerts.size(), size_t(1));
    QCOMPARE(alerts.front().role, QAccessible::AlertMessage);
    QCOMPARE(alerts.front().name, QStringLiteral("Information"));
    QCOMPARE(alerts.front().description,
             QStringLiteral("All the files have been processed. 2 created, 0 failed, 0 skipped."));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
