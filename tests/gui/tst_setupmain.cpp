/*
 * Tests start-up from its small parts to the whole: the font choice and style sheet as plain
 * functions, then applyLook on a real application, then setupMain with a window class that logs
 * what is done to it. The font cases pass in the system, release and font families as data, so
 * rows for Windows, macOS and Linux run on one host. In the window cases the static throwAt picks
 * the setter that fails, and the log shows how far start-up got. Cases that need an application
 * object create their own, so none may exist beforehand.
 */
#include "helper_SetupMain.h"

#include <QEvent>
#include <QMainWindow>
#include <QtTest>

#include <sstream>
#include <stdexcept>

namespace {

// Records what start-up does to it, in order; throws from the setter named
// by throwAt to stand for a window that cannot take its details.
class RecordingWindow : public QMainWindow
{
public:
    // Static because setupMain creates the window itself, so a case has no instance to configure
    // first. The value outlasts a case, so windowDetails assigns it for every row.
    static inline QString throwAt;

    QStringList calls;
    QString releaseDate;

    void setCopyright(const QString& year) { record(QStringLiteral("setCopyright ") + year); }
    void setReleaseDate(const QString& date)
    {
        releaseDate = date;
        record(QStringLiteral("setReleaseDate ") + date);
    }
    void setInitialDescription(const QString& text) { record(QStringLiteral("setInitialDescription ") + text); }

protected:
    bool event(QEvent* e) override
    {
        // These three are sent synchronously by setWindowIcon, setWindowTitle and show;
        // making the native window on show announces the icon once more.
        if (e->type() == QEvent::WindowIconChange && !calls.contains(QStringLiteral("icon")))
            calls << QStringLiteral("icon");
        else if (e->type() == QEvent::WindowTitleChange)
            calls << QStringLiteral("title ") + windowTitle();
        else if (e->type() == QEvent::Show)
            calls << QStringLiteral("show");
        // Passing the event on lets the base class do its own work for it; this override only
        // listens.
        return QMainWindow::event(e);
    }

private:
    void record(const QString& call)
    {
        // Logged before the throw, so a failing setter is the last entry in calls.
        calls << call;
        // The added blank makes the match cover the whole setter name: "setCopyright " matches
        // "setCopyright 2022". With throwAt empty the prefix is a single blank, which no logged
        // call starts with, so nothing throws.
        if (call.startsWith(throwAt + QLatin1Char(' ')))
            throw std::runtime_error("cannot take it");
    }
};

AppSettings plainsmithSettings()
{
    AppSettings settings;
    settings.app_name = QStringLiteral("Plainsmith");
    settings.icon_resource = QStringLiteral(":icons/zarazuze_didev.png");
    settings.version = QStringLiteral("2.0.2");
    settings.releaseDate = QStringLiteral("June 4");
    settings.releaseYear = QStringLiteral("2022");
    settings.description = QStringLiteral("Converts files.");
    return settings;
}

} // namespace

// No application object of the test's own: setupMain makes one per case.
class TestSetupMain : public QObject
{
    Q_OBJECT

    int argc = 1;
    // A writable array, since argv needs char pointers. QApplication keeps referring to argc and
    // argv, so they are members that outlive each application object.
    char arg0[16] = "tst_setupmain";
    char* argv[2] = {arg0, nullptr};

private slots:
    // Registers the compiled-in resources so that the icon path in plainsmithSettings resolves.
    // The macro must not be used inside a namespace, which this class is not.
    void initTestCase() { Q_INIT_RESOURCE(resources); }

    void fontChoice_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("release");
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("appFont");
        QTest::addColumn<bool>("substitution");

        const QStringList all{QStringLiteral("Arial"), QStringLiteral("Calibri"), QStringLiteral("Segoe UI"),
                              QStringLiteral("Lucida Grande")};
        const QStringList calibri{QStringLiteral("Arial"), QStringLiteral("Calibri")};
        const QStringList plain{QStringLiteral("Arial")};
        QTest::newRow("Windows with Segoe UI") << "Windows"
                                               << "10.0" << all << "Segoe UI" << true << false;
        QTest::newRow("Windows with Calibri only") << "Windows"
                                                   << "10.0" << calibri << "Calibri" << true << false;
        QTest::newRow("Windows with neither") << "Windows"
                                              << "10.0" << plain << "Fallback" << true << false;
        QTest::newRow("macOS 10.8") << "Darwin"
                                    << "10.8" << all << "Lucida Grande" << true << false;
        // With 10.8 above, this marks the boundary: the family stays the same and only the
        // substitution flips from 10.8 to 10.9.
        QTest::newRow("macOS 10.9") << "Darwin"
                                    << "10.9" << all << "Lucida Grande" << true << true;
        // 10.15 sorts before 10.9 as text: the release must be compared as numbers.
        QTest::newRow("macOS 10.15") << "Darwin"
                                     << "10.15" << all << "Lucida Grande" << true << true;
        // The substitution depends on the release alone: it is still wanted where Lucida Grande is
        // missing and the fallback family is chosen.
        QTest::newRow("macOS 11 without Lucida") << "Darwin"
                                                 << "11.2" << plain << "Fallback" << true << true;
        // Every family is on offer here, yet the expected family is empty and both flags are off.
        QTest::newRow("Linux keeps its font") << "Linux"
                                              << "12" << all << "" << false << false;
    }

    void fontChoice()
    {
        QFETCH(QString, system);
        QFETCH(QString, release);
        QFETCH(QStringList, families);
        QFETCH(QString, family);
        QFETCH(bool, appFont);
        QFETCH(bool, substitution);

        const FontChoice choice = chooseDefaultFont({system, release, families}, QStringLiteral("Fallback"));
        QCOMPARE(choice.family, family);
        QCOMPARE(choice.setApplicationFont, appFont);
        QCOMPARE(choice.addLucidaSubstitution, substitution);
    }

    void styleSheet_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("Calibri") << "Calibri" << 9 << " * {font-family: 'Calibri';font-size: 9pt;}";
        // Filling in family and size one after the other would fail here: the %2 inside the name
        // would be replaced by the size too, giving 'Segoe UI 11'.
        QTest::newRow("blank and percent kept")
            << "Segoe UI %2" << 11 << " * {font-family: 'Segoe UI %2';font-size: 11pt;}";
    }

    void styleSheet()
    {
        QFETCH(QString, family);
        QFETCH(int, pointSize);
        QFETCH(QString, sheet);
        QCOMPARE(fontStyleSheet(family, pointSize), sheet);
    }

    // The pieces together, on a Windows that has Calibri but no Segoe UI.
    void lookOnWindowsWithCalibri()
    {
        QApplication app(argc, argv);
        applyLook(app, plainsmithSettings(),
                  {QStringLiteral("Windows"), QStringLiteral("10.0"), {QStringLiteral("Calibri")}});

        // plainsmithSettings sets no organization name, so this one comes from applyLook.
        QCOMPARE(QApplication::organizationName(), QStringLiteral("Corvinet"));
        QCOMPARE(QApplication::applicationName(), QStringLiteral("Plainsmith"));
        QCOMPARE(QApplication::applicationVersion(), QStringLiteral("2.0.2"));
        QCOMPARE(QApplication::font().family(), QStringLiteral("Calibri"));
        // The point size is read back from the font because the default size differs between
        // hosts.
        QCOMPARE(app.styleSheet(), fontStyleSheet(QStringLiteral("Calibri"), QApplication::font().pointSize()));
    }

    void windowDetails_data()
    {
        QTest::addColumn<QString>("throwAt");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("output");

        const QStringList all{QStringLiteral("setCopyright 2022"),
                              QStringLiteral("setReleaseDate June 4, 2022"),
                              QStringLiteral("setInitialDescription Converts files."),
                              QStringLiteral("icon"),
                              QStringLiteral("title Plainsmith"),
                              QStringLiteral("show")};
        QTest::newRow("all steps") << "" << all << "";
        // mid(0, 1) keeps the calls up to and including the one that throws, so the later setters,
        // the icon, the title and the show must all be absent.
        QTest::newRow("copyright fails") << "setCopyright" << QStringList(all.mid(0, 1)) << "failed\n";
        QTest::newRow("release date fails") << "setReleaseDate" << QStringList(all.mid(0, 2)) << "failed\n";
        QTest::newRow("description fails") << "setInitialDescription" << QStringList(all.mid(0, 3)) << "failed\n";
    }

    void windowDetails()
    {
        QFETCH(QString, throwAt);
        QFETCH(QStringList, calls);
        QFETCH(QString, output);

        RecordingWindow::throwAt = throwAt;
        std::ostringstream out;
        const auto started = setupMain<RecordingWindow>(argc, argv, plainsmithSettings(), out);

        // Both must exist in the failing rows too: the exception stays inside setupMain, which
        // reports it on the stream and leaves the window hidden.
        QVERIFY(started.app);
        QVERIFY(started.window);
        QCOMPARE(started.window->calls, calls);
        QCOMPARE(QString::fromStdString(out.str()), output);
        if (throwAt.isEmpty()) {
            QCOMPARE(started.window->releaseDate, QStringLiteral("June 4, 2022"));
            QCOMPARE(started.window->windowTitle(), QStringLiteral("Plainsmith"));
            // Asking for a pixmap proves that the image was found and decoded, which the icon
            // event alone does not.
            QVERIFY(!started.window->windowIcon().pixmap(32).isNull());
            QVERIFY(started.window->isVisible());
        } else {
            QVERIFY(!started.window->isVisible());
        }
    }
};

// QTEST_MAIN would create an application object before the first case, and Qt allows only one at a
// time.
QTEST_APPLESS_MAIN(TestSetupMain)
#include "tst_setupmain.moc"
