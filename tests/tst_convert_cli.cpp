#include "PdfFixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built plainsmith-convert on files made in a temporary folder.
class TestConvertCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();

private:
    QTemporaryDir dir;
};

void TestConvertCli::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("a.pdf")), {QStringLiteral("alpha")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("b.pdf")), {QStringLiteral("beta")}));
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    QFile bad(dir.filePath(QStringLiteral("bad.pdf")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("not a PDF");
}

void TestConvertCli::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err"); // its first line

    QTest::newRow("all converted") << QStringList{"--quiet", "b.pdf", "notes.txt", "a.pdf"} << 0
                                   << QByteArray(
                                          "b.pdf\tb.txt\tCreated\nnotes.txt\t-\tSkipped\na.pdf\ta.txt\tCreated\n")
                                   << QByteArray();
    // No terminal: no progress line, even without --quiet.
    QTest::newRow("one failed") << QStringList{"a.pdf", "bad.pdf"} << 1
                                << QByteArray("a.pdf\ta.txt\tCreated\nbad.pdf\t-\tFailed\n")
                                << QByteArray("bad.pdf: not a PDF file\n");
    QTest::newRow("path after --") << QStringList{"--", "--quiet"} << 0 << QByteArray("--quiet\t-\tSkipped\n")
                                   << QByteArray();
    QTest::newRow("no paths") << QStringList{"--quiet"} << 2 << QByteArray()
                              << QByteArray("plainsmith-convert: no files given\n");
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.pdf"} << 2 << QByteArray()
                                    << QByteArray("plainsmith-convert: unknown option --bogus\n");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("plainsmith-convert 2.0.2\n")
                             << QByteArray();
}

void TestConvertCli::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QStringLiteral(PLAINSMITH_CONVERT), arguments);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Usage errors go on with the usage text: their first line says why.
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(errors.left(errors.indexOf('\n') + 1), err);
    QCOMPARE(process.readAllStandardOutput(), out);
    QCOMPARE(process.exitCode(), exitCode);
}

QTEST_MAIN(TestConvertCli)
#include "tst_convert_cli.moc"
