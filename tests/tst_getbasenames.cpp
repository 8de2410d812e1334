/*
 * Checks which folders GetBaseNames derives for the program, its resources and its executable on
 * macOS, Windows and Linux. The table-driven tests hand it a made-up Host (system name, executable
 * path, development root and a list of files that exist), so the layouts of all three systems are
 * checked on one machine. Two further tests leave the table: one puts a marker file into a real
 * temporary folder, the other builds the object without a Host and compares it with the build's
 * own paths. The presence of the marker file is what separates a packaged program from a
 * development tree throughout.
 */
#include "buildinfo.h"
#include "helpers/helper_GetBaseNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A host whose disk holds exactly `files`.
GetBaseNames::Host host(const QString& system, const QString& executable, const QString& root, const QStringList& files)
{
    // The lambda holds its own copy of the list, so the Host may outlive the argument. Paths are
    // compared as exact strings: a lookup with the wrong separator finds nothing.
    return {system, executable, root, [files](const QString& path) { return files.contains(path); }};
}

} // namespace

class TestGetBaseNames : public QObject
{
    Q_OBJECT

private slots:
    void layouts_data();
    void layouts();
    void realLinuxLayout();
    void defaultsToThisDevelopmentTree();
    void uppath_data();
    void uppath();
};

// The first four columns describe the machine, the other four are the expected answers. The root
// matters just in the rows whose file list is empty, where no marker is found.
void TestGetBaseNames::layouts_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("application");

    const QString app = QStringLiteral("/Applications/Tool.app/Contents/MacOS/Tool");
    // The marker lies in Resources, beside MacOS, and the application folder is the one that holds
    // Tool.app, three levels above the executable's folder.
    QTest::newRow("packaged macOS bundle")
        << "Darwin" << app << "/home/u/proj"
        << QStringList{"/Applications/Tool.app/Contents/Resources/plainsmith.packaged"} << true
        << "/Applications/Tool.app/Contents/MacOS"
        << "/Applications/Tool.app/Contents/Resources/help.pdf"
        << "/Applications/";
    QTest::newRow("macOS bundle without marker is the development tree")
        << "Darwin" << app << "/Users/u/proj" << QStringList{} << false << "/Applications/Tool.app/Contents/MacOS"
        << "/Users/u/proj/to_include/help.pdf"
        << "/Users/u/proj/";
    QTest::newRow("packaged Windows folder")
        << "Windows"
        << R"(D:\Tools\App\app.exe)"
        << "C:/proj/src" << QStringList{R"(D:\Tools\App\plainsmith.packaged)"} << true << R"(D:\Tools\App)"
        << R"(D:\Tools\App\help.pdf)"
        << R"(D:\Tools\App\)";
    // The executable comes with forward slashes but the marker is listed with backslashes, so the
    // row passes only if separators are converted before the disk is asked.
    QTest::newRow("Windows path with blanks and forward slashes")
        << "Windows"
        << "C:/Program Files/My App/app.exe"
        << "C:/proj/src" << QStringList{R"(C:\Program Files\My App\plainsmith.packaged)"} << true
        << R"(C:\Program Files\My App)"
        << R"(C:\Program Files\My App\help.pdf)"
        << R"(C:\Program Files\My App\)";
    QTest::newRow("Windows development tree") << "Windows"
                                              << R"(C:\proj\build\app.exe)"
                                              << "C:/proj/src" << QStringList{} << false << R"(C:\proj\build)"
                                              << R"(C:\proj\src\to_include\help.pdf)"
                                              << R"(C:\proj\src\)";
    // Here resources and application folder part: help comes from share/plainsmith next to bin,
    // while the application path stays the folder of the executable.
    QTest::newRow("packaged Linux prefix")
        << "Linux"
        << "/usr/bin/plainsmith"
        << "/home/u/proj" << QStringList{"/usr/share/plainsmith/plainsmith.packaged"} << true << "/usr/bin"
        << "/usr/share/plainsmith/help.pdf"
        << "/usr/bin/";
    QTest::newRow("development tree") << "Linux"
                                      << "/home/u/proj/build/plainsmith"
                                      << "/home/u/proj" << QStringList{} << false << "/home/u/proj/build"
                                      << "/home/u/proj/to_include/help.pdf"
                                      << "/home/u/proj/";
    // The root already ends in a separator, and the results must not contain a doubled one.
    QTest::newRow("development root with blanks and a trailing separator")
        << "Linux"
        << "/home/u/my proj/build/plainsmith"
        << "/home/u/my proj/" << QStringList{} << false << "/home/u/my proj/build"
        << "/home/u/my proj/to_include/help.pdf"
        << "/home/u/my proj/";
}

void TestGetBaseNames::layouts()
{
    QFETCH(QString, system);
    QFETCH(QString, executable);
    QFETCH(QString, root);
    QFETCH(QStringList, files);

    const GetBaseNames names(QStringLiteral("to_include"), host(system, executable, root, files));

    QTEST(names.is_packaged(), "packaged");
    QTEST(names.exe_path(), "exePath");
    QTEST(names.resource_path(QStringLiteral("help.pdf")), "help");
    QTEST(names.application_path(), "application");
    // In a development tree the resources lie in a subfolder of the root, so the two paths are
    // compared for packaged rows alone.
    if (names.is_packaged())
        QCOMPARE(names.source_path(), names.resource_base_path());
}

void TestGetBaseNames::realLinuxLayout()
{
    // The blank in the folder name is deliberate: paths with blanks must work on a real disk too.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/base names XXXXXX"));
    QVERIFY(dir.isValid());
    const QString prefix = dir.path();
    QVERIFY(QDir(prefix).mkpath(QStringLiteral("share/plainsmith")));
    const QString executable = prefix + QStringLiteral("/bin/plainsmith");

    // File lookups stay those of the running machine; system name and executable path are
    // replaced. No executable is created, as its path is enough.
    GetBaseNames::Host onLinux = GetBaseNames::Host::current();
    onLinux.system_name = QStringLiteral("Linux");
    onLinux.executable_path = executable;
    // The share folder exists by now, so this shows that the folder without the marker does not
    // count as packaged.
    QVERIFY(!GetBaseNames(QStringLiteral("to_include"), onLinux).is_packaged());

    QFile marker(prefix + QStringLiteral("/share/plainsmith/") + QLatin1String(GetBaseNames::packagedMarker));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    // A second object is built because the marker appeared after the first one had looked.
    const GetBaseNames names(QStringLiteral("to_include"), onLinux);
    QVERIFY(names.is_packaged());
    QCOMPARE(names.resource_path(QStringLiteral("help.pdf")), prefix + QStringLiteral("/share/plainsmith/help.pdf"));
    QCOMPARE(names.application_path(), prefix + QStringLiteral("/bin/"));
}

void TestGetBaseNames::defaultsToThisDevelopmentTree()
{
    const GetBaseNames names(QStringLiteral("docs"));
    QVERIFY(!names.is_packaged());
    QCOMPARE(names.source_path(), QStringLiteral(PLAINSMITH_DEV_ROOT));
    // The macro must expand to a string literal, since it is joined with the folder name at
    // compile time.
    QCOMPARE(names.resource_path(), QStringLiteral(PLAINSMITH_DEV_ROOT "/docs/"));
    QCOMPARE(names.exe_path(), QCoreApplication::applicationDirPath());
}

void TestGetBaseNames::uppath_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one level") << "Linux"
                               << "/a/b/c" << 1 << "/a/b";
    QTest::newRow("bundle to its folder") << "Darwin"
                                          << "/Applications/Tool.app/Contents/MacOS" << 3 << "/Applications";
    QTest::newRow("Windows splits at backslash") << "Windows"
                                                 << R"(D:\a b\c)" << 1 << R"(D:\a b)";
    QTest::newRow("Linux keeps backslashes") << "Linux"
                                             << R"(/a\b/c)" << 1 << R"(/a\b)";
    // Asking for five levels of a path with two pieces gives an empty string.
    QTest::newRow("more levels than pieces") << "Linux"
                                             << "a/b" << 5 << "";
}

void TestGetBaseNames::uppath()
{
    QFETCH(QString, system);
    QFETCH(QString, path);
    QFETCH(int, level);

    // Executable and root are fillers; the system name decides which separator splits the path.
    const GetBaseNames names(QStringLiteral("to_include"), host(system, QStringLiteral("/x"), QStringLiteral("/"), {}));
    QTEST(names.get_uppath(path, level), "expected");
}

QTEST_GUILESS_MAIN(TestGetBaseNames)
#include "tst_getbasenames.moc"
