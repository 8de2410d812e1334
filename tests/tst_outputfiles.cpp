/*
 * Checks how output names are shared out when several inputs want the same one, and how files are
 * written below an output folder without following links or losing permissions. The naming tests
 * only pass strings to OutputNames; the writing tests work on real files in a temporary folder
 * that init() makes anew before each test and row. The permission tests rest on POSIX modes, and
 * two of them are skipped for root, whom such modes do not stop.
 */
#include "TestFiles.h"
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using TestFiles::entriesOf;
using TestFiles::readAll;
using TestFiles::writeFile;

class TestOutputFiles : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees the files of another.
    void init();
    void namesInListOrder_data();
    void namesInListOrder();
    void manyNamesStayDistinct();
    void folderChain_data();
    void folderChain();
    void writeKeepsPermissions();
    void writeRefusesReadOnlyOutput();
    void writeIntoFolderThatCannotBeListed();

private:
    // Assigning a new folder in init() destroys the one before, and its files with it.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestOutputFiles::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// The first claim gets the name without its extension, a clash keeps the extension, and a further
// clash adds a number. In the three-way row a.docx.pdf takes a.docx.txt and a.pdf takes a.txt, so
// a.docx finds both gone and becomes "a.docx (2).txt". Case counts: a.DOCX still gets a.DOCX.txt.
void TestOutputFiles::namesInListOrder_data()
{
    QTest::addColumn<QStringList>("sources"); // "folder|name" in list order
    QTest::addColumn<QStringList>("names");

    QTest::newRow("PDF first") << QStringList{"x|a.pdf", "x|a.docx"} << QStringList{"a.txt", "a.docx.txt"};
    QTest::newRow("DOCX first") << QStringList{"x|a.docx", "x|a.pdf"} << QStringList{"a.txt", "a.pdf.txt"};
    // Only the last extension is cut off, so a.b.pdf asks for a.b.txt and not for a.txt.
    QTest::newRow("inner dots") << QStringList{"x|a.b.pdf", "x|a.b.docx"} << QStringList{"a.b.txt", "a.b.docx.txt"};
    // Names clash within one folder only.
    QTest::newRow("other folders") << QStringList{"x|a.pdf", "y|a.docx"} << QStringList{"a.txt", "a.txt"};
    // The second spelling leads back to x, so it must share the claims of x.
    QTest::newRow("one folder spelt twice")
        << QStringList{"x|a.pdf", "./y/../x/|a.docx"} << QStringList{"a.txt", "a.docx.txt"};
    // The name an extension would give is taken as well.
    QTest::newRow("three-way clash") << QStringList{"x|a.docx.pdf", "x|a.pdf", "x|a.docx", "x|a.DOCX"}
                                     << QStringList{"a.docx.txt", "a.txt", "a.docx (2).txt", "a.DOCX.txt"};
    // A source that comes again gets the name it already has, not a further one.
    QTest::newRow("same input twice") << QStringList{"x|a.pdf", "x|a.docx", "x|a.pdf", "x|a.docx"}
                                      << QStringList{"a.txt", "a.docx.txt", "a.txt", "a.docx.txt"};
    // Two folder arguments written to one output folder.
    QTest::newRow("one name from two folders")
        << QStringList{"out|A/x.pdf", "out|B/x.pdf", "out|A/x.pdf", "out|./B/x.pdf"}
        << QStringList{"x.txt", "x.pdf.txt", "x.txt", "x.pdf.txt"};
    QTest::newRow("no extension") << QStringList{"x|README", "x|README.pdf"}
                                  << QStringList{"README.txt", "README.pdf.txt"};
}

// List order decides, and the same list gives the same names again.
void TestOutputFiles::namesInListOrder()
{
    QFETCH(QStringList, sources);
    QFETCH(QStringList, names);

    for (int run = 0; run < 2; ++run) {
        // A fresh object for each run. With the old one the second run would only repeat the names
        // it remembers and prove nothing about the order.
        OutputNames claims;
        QStringList claimed;
        for (const QString& source : qAsConst(sources))
            claimed << claims.claim(source.section(QLatin1Char('|'), 0, 0), source.section(QLatin1Char('|'), 1));
        QCOMPARE(claimed, names);
    }
}

// Enough claims to grow the table many times; none is lost on the way.
void TestOutputFiles::manyNamesStayDistinct()
{
    OutputNames claims;
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        QCOMPARE(claims.claim(QStringLiteral("x"), QStringLiteral("f%1.pdf").arg(i)), QStringLiteral("f%1.txt").arg(i));
    // Samples every 997th name, 101 in all. The .docx gets the longer name only if the claim of
    // the .pdf with the same number is still known, so a lost entry shows up as a plain .txt.
    for (int i = 0; i < count; i += 997)
        QCOMPARE(claims.claim(QStringLiteral("x"), QStringLiteral("f%1.docx").arg(i)),
                 QStringLiteral("f%1.docx.txt").arg(i));
}

// The obstacle is set up before the folders are made: "a/b link" is a link to the outside folder,
// a trailing slash means folders that already exist, anything else is a file, and empty means
// nothing. An empty reason means the write must succeed.
void TestOutputFiles::folderChain_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("obstacle"); // below root; "link" makes it a link to outside
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing chain") << "a/b/c" << QString() << QString();
    QTest::newRow("the root itself") << "" << QString() << QString();
    QTest::newRow("existing chain") << "a/b/c"
                                    << "a/b/c/" << QString();
    QTest::newRow("link in the middle") << "a/b/c"
                                        << "a/b link"
                                        << "a link named b is in the way";
    QTest::newRow("link at the end") << "a/b/c"
                                     << "a/b/c link"
                                     << "a link named c is in the way";
    QTest::newRow("file in the middle") << "a/b/c"
                                        << "a/b"
                                        << "a file named b is in the way";
    // Refused although a/../b would still end below the root: no step may be "..".
    QTest::newRow("step up") << "a/../b" << QString() << "not a plain file name: ..";
    // The empty part between the slashes counts as a step with an empty name, so the reason ends
    // after the colon. A wholly empty path is different and means the root itself.
    QTest::newRow("empty step") << "a//b" << QString() << "not a plain file name: ";
}

// Folders are made below the root one step at a time, never through a link,
// and the file lands in the last one.
void TestOutputFiles::folderChain()
{
    QFETCH(QString, relative);
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);

    const QString root = dir->filePath(QStringLiteral("root"));
    const QString outside = dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QDir().mkpath(outside));
    if (obstacle.endsWith(QLatin1String(" link"))) {
        // Cuts off the five characters of " link", so "a/b link" gives the path a/b.
        const QString link = root + QLatin1Char('/') + obstacle.chopped(5);
        // Makes the folders above the link only, since a link cannot be created where something
        // already exists.
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(outside, link));
    } else if (obstacle.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir(root).mkpath(obstacle));
    } else if (!obstacle.isEmpty()) {
        QVERIFY(QDir(root).mkpath(QFileInfo(obstacle).path()));
        QVERIFY(writeFile(root + QLatin1Char('/') + obstacle, "in the way"));
    }

    try {
        const OutputFolder folder = OutputFolder::open(root).subfolders(relative);
        folder.writeFile(QStringLiteral("out.txt"), "text\n");
        // Reached only when nothing was thrown, so rows that expect a reason fail here.
        QVERIFY2(reason.isEmpty(), "no error");
        const QString expected = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        QCOMPARE(folder.path(), expected);
        QCOMPARE(readAll(expected + QStringLiteral("/out.txt")), QByteArray("text\n"));
    } catch (const ConversionError& error) {
        // Serves both kinds of row: an error where none was expected is compared with an empty
        // reason and fails, showing what went wrong.
        QCOMPARE(error.reason(), reason);
    }
    // Holds for successes and refusals alike. For the link rows it proves that neither a folder
    // nor a file was made through the link before the error.
    QCOMPARE(entriesOf(outside), QStringList());
}

void TestOutputFiles::writeKeepsPermissions()
{
    const QString output = dir->filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(output, "earlier"));
    // A mode unlike the usual defaults, so that a file created anew would most likely show a
    // different one.
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0640), 0);

    OutputFolder::open(dir->path()).writeFile(QStringLiteral("out.txt"), "later");
    struct stat info
    {};
    QCOMPARE(::stat(QFile::encodeName(output).constData(), &info), 0);
    // The mask drops the file type bits, which st_mode carries along with the permissions.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(readAll(output), QByteArray("later"));
    // No helper file may stay behind next to the output.
    QCOMPARE(entriesOf(dir->path()), QStringList{QStringLiteral("out.txt")});
}

void TestOutputFiles::writeRefusesReadOnlyOutput()
{
    if (::geteuid() == 0)
        QSKIP("root may write any file");
    const QString output = dir->filePath(QStringLiteral("out.txt"));
    QVERIFY(writeFile(output, "kept"));
    QCOMPARE(::chmod(QFile::encodeName(output).constData(), 0444), 0);
    try {
        // The folder itself is writable, and replacing a file by renaming needs no more than that.
        // The refusal therefore has to come from the mode of the file.
        OutputFolder::open(dir->path()).writeFile(QStringLiteral("out.txt"), "later");
        QFAIL("no error");
    } catch (const ConversionError& error) {
        QCOMPARE(error.reason(), QStringLiteral("cannot write out.txt: permission denied"));
    }
    QCOMPARE(readAll(output), QByteArray("kept"));
}

// A drop box: writing and entering allowed, listing not.
void TestOutputFiles::writeIntoFolderThatCannotBeListed()
{
    if (::geteuid() == 0)
        QSKIP("root lists any folder");
    const QString box = dir->filePath(QStringLiteral("box"));
    QVERIFY(QDir().mkpath(box + QStringLiteral("/txt")));
    // Mode 0300 gives the owner writing and entering but not reading, so a file can be created by
    // name while listing the folder fails.
    QCOMPARE(::chmod(QFile::encodeName(box + QStringLiteral("/txt")).constData(), 0300), 0);
    OutputFolder::open(box).subfolder(QStringLiteral("txt")).writeFile(QStringLiteral("out.txt"), "text");
    // Gives back the right to list, which the temporary folder needs to remove its content at the
    // end.
    QCOMPARE(::chmod(QFile::encodeName(box + QStringLiteral("/txt")).constData(), 0700), 0);
    QCOMPARE(readAll(box + QStringLiteral("/txt/out.txt")), QByteArray("text"));
}

QTEST_MAIN(TestOutputFiles)
#include "tst_outputfiles.moc"
