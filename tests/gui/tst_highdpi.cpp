#include "appsettings.h"
#include "mainwindow.h"

#include <QImage>
#include <QtTest>

#include <memory>
#include <sstream>

// The program on a screen of twice the usual density, brought up by the real
// start-up routine: it must ask for high-density scaling itself, before the
// application object exists, so this test makes no application of its own.
class TestHighDpi : public QObject
{
    Q_OBJECT

public:
    explicit TestHighDpi(MainWindow& window)
        : window(window)
    {}

private slots:
    void windowDrawnAtTwiceTheDensity();
    void iconDrawnAtOneAndTwoTimes();
    void windowIconSharp();

private:
    MainWindow& window;
};

void TestHighDpi::windowDrawnAtTwiceTheDensity()
{
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.devicePixelRatioF(), 2.0);
    // The layout keeps its sizes in device-independent pixels.
    QCOMPARE(window.size(), QSize(1152, 648));
    const QPixmap shot = window.grab();
    QCOMPARE(shot.devicePixelRatio(), 2.0);
    QCOMPARE(shot.size(), QSize(2304, 1296));
}

void TestHighDpi::iconDrawnAtOneAndTwoTimes()
{
    const QImage normal(plainsmithSettings().icon_resource);
    const QImage dense(QStringLiteral(":icons/zarazuze_didev@2x.png"));
    QCOMPARE(normal.size(), QSize(499, 504));
    QCOMPARE(dense.size(), normal.size() * 2);
}

void TestHighDpi::windowIconSharp()
{
    const QIcon icon = window.windowIcon();
    QVERIFY(icon.availableSizes().contains(QSize(998, 1008)));
    // A pixmap asked for in device-independent pixels comes at the screen's
    // density, drawn from the large image rather than blown up.
    const QPixmap pixmap = icon.pixmap(QSize(48, 48));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    QVERIFY(pixmap.width() >= 95);
}

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    Q_INIT_RESOURCE(resources);
    std::ostringstream out;
    const auto started = setupMain<MainWindow>(argc, argv, plainsmithSettings(), out);
    if (!out.str().empty())
        return 1;
    TestHighDpi test(*started.window);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_highdpi.moc"
