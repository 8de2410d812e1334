/*
 * Checks FileIO's folder walks, path splitting and joining, text handles and line chunks against
 * real files and fixed tables. The walk tests each build a small tree in a directory of their own
 * and compare the result with a fixed list or with an independent listing. The text tests write
 * raw bytes and read them through TextFile, or the other way round, so that decoding and line
 * ending changes become visible. Two kinds of failure are kept apart: a file that cannot be opened
 * gives an empty result, while bytes or text that do not fit the encoding throw ConversionError.
 */
#include "helpers/helper_ConversionError.h"
#include "helpers/helper_FileIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected paths are built with the native separator; paths handed to Qt may use '/' on every
// platform.
const QString sep = QDir::separator();

// Creates missing parent folders and replaces earlier content. The checks in here return only from
// this helper: on failure the test is marked as failed, but its caller carries on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates each relative path as an empty file (folders as needed).
void makeFiles(const QString& root, const QStringList& relativePaths)
{
    for (const QString& relative : relativePaths)
        writeBytes(root + QLatin1Char('/') + relative, QByteArray());
}

// The walk as the file system lists things, built independently of FileIO.
QStringList listedWalk(const QString& folder)
{
    QStringList files;
    QStringList subfolders;
    // Hidden and System are needed to get dot files, broken links and pipes; Unsorted keeps the
    // order in which the file system lists the entries.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links. A link to a folder therefore fails both conditions and is
        // dropped, while a broken link is no folder and counts as a file.
        if (!entry.isDir())
            files.append(folder + sep + entry.fileName());
        else if (!entry.isSymLink())
            subfolders.append(folder + sep + entry.fileName());
    }
    // Subfolders wait until this folder's own files are complete; each is then walked to its full
    // depth before the next one.
    for (const QString& subfolder : subfolders)
        files += listedWalk(subfolder);
    return files;
}

QStringList readAllLines(TextFile& file)
{
    QStringList lines;
    // Only an empty optional ends the loop. A blank line is the value "\n" and does not.
    while (std::optional<QString> line = file.readLine())
        lines.append(*line);
    return lines;
}

} // namespace

class TestFileIO : public QObject
{
    Q_OBJECT

private slots:
    void walkYieldsOwnFilesBeforeSubfolders();
    void walkFollowsListingOrder();
    void walkBareNames();
    void walkLimit_data();
    void walkLimit();
    void walkJudgesEntriesAfterFollowingLinks();
    void walkEndsOnLinkLoop();
    void walkOfNothing_data();
    void walkOfNothing();
    void walkSkipsUnreadableFolders();
    void walkAddsNoSecondSeparator();
    void walkWorksWithRangeFor();

    void subDirs();

    void naturalOrderForwarded();

    void pathPieces_data();
    void pathPieces();
    void joinPath_data();
    void joinPath();

    void handleNotOpened_data();
    void handleNotOpened();
    void readLines_data();
    void readLines();
    void invalidBytesFailTheRead_data();
    void invalidBytesFailTheRead();
    void unknownEncodingIsRejected();
    void writeHandle_data();
    void writeHandle();
    void writeRefusesTextTheEncodingCannotHold();
    void writeFailureIsReported();

    void chunks_data();
    void chunks();
    void chunksOfMissingFile();
    void chunksBorrowAHandle();

private:
    // Shared by the tests for text and chunks, which reuse fixed file names from row to row. The
    // walk tests make their own directories, since files left by others would appear in their
    // listings.
    QTemporaryDir m_dir;
};

void TestFileIO::walkYieldsOwnFilesBeforeSubfolders()
{
    QTemporaryDir dir;
    // The subfolder's name sorts first: only the walk order puts b.pdf first.
    makeFiles(dir.path(), {QStringLiteral("b.pdf"), QStringLiteral("a_sub/a.pdf")});
    QCOMPARE(FileIO::walkFilePaths(dir.path()).toList(),
             QStringList({dir.path() + sep + QStringLiteral("b.pdf"),
                          dir.path() + sep + QStringLiteral("a_sub") + sep + QStringLiteral("a.pdf")}));
}

// The order depends on the file system, so a fixed list cannot be expected; listedWalk supplies
// the order found on this machine.
void TestFileIO::walkFollowsListingOrder()
{
    QTemporaryDir dir;
    QStringList tree;
    // Names that common sort orders arrange differently: as text r10 comes before r2, by number
    // after it, and Z and a swap places when case is ignored.
    for (const char* name : {"r10.pdf", "r2.pdf", "Z.txt", "a.doc"})
        tree << QString::fromLatin1(name);
    for (const char* name : {"s1/x.pdf", "s1/deep/y.pdf", "s1/deep/z.pdf", "s1/w.pdf", "s2/q.pdf", "s10/p.pdf"})
        tree << QString::fromLatin1(name);
    makeFiles(dir.path(), tree);

    const QStringList walked = FileIO::walkFilePaths(dir.path()).toList();
    QCOMPARE(walked, listedWalk(dir.path()));
    // Guards against both walks missing the same entries: 4 files at the top and 6 below must give
    // 10.
    QCOMPARE(walked.size(), tree.size());
}

void TestFileIO::walkBareNames()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("same.pdf"), QStringLiteral("sub/same.pdf")});
    // With false as second argument the folder part is left out. Two files with the same name in
    // different folders then give equal entries, and both are kept.
    QCOMPARE(FileIO::walkFilePaths(dir.path(), false).toList(),
             QStringList({QStringLiteral("same.pdf"), QStringLiteral("same.pdf")}));
}

void TestFileIO::walkLimit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expected");
    QTest::newRow("2 of 5") << 2 << 2;
    // Three files lie at the top and two in the subfolder, so a limit of 4 has to carry its count
    // over into the subfolder.
    QTest::newRow("4 of 5, across folders") << 4 << 4;
    QTest::newRow("0 means all") << 0 << 5;
    QTest::newRow("-1 means all") << -1 << 5;
    QTest::newRow("more than there are") << 7 << 5;
}

void TestFileIO::walkLimit()
{
    QFETCH(int, limit);
    QFETCH(int, expected);
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("1.pdf"), QStringLiteral("2.pdf"), QStringLiteral("3.pdf"),
                           QStringLiteral("sub/4.pdf"), QStringLiteral("sub/5.pdf")});

    // The unlimited walk serves as the reference, because the listing order is not known
    // beforehand. A limit must give exactly its first entries.
    const QStringList all = FileIO::walkFilePaths(dir.path()).toList();
    QCOMPARE(all.size(), 5);
    FileWalk limited = FileIO::walkFilePaths(dir.path(), true, limit);
    QCOMPARE(limited.toList(), all.mid(0, expected));
    // Once the limit is reached the walk stays at its end, even in the row where 3 of the 5 files
    // were not listed.
    QCOMPARE(limited.next(), std::optional<QString>());
}

void TestFileIO::walkJudgesEntriesAfterFollowingLinks()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    makeFiles(root, {QStringLiteral("target.pdf"), QStringLiteral(".hidden.pdf"), QStringLiteral("other/inside.pdf")});
    // QFile::link takes the target first and the new link's name second. A link to a file is
    // listed under the link's own name.
    QVERIFY(QFile::link(root + QStringLiteral("/target.pdf"), root + QStringLiteral("/link-to-file.pdf")));
    QVERIFY(QFile::link(root + QStringLiteral("/other"), root + QStringLiteral("/link-to-folder")));
    // The target does not exist. The link cannot be followed to a folder, so it is listed like a
    // file.
    QVERIFY(QFile::link(root + QStringLiteral("/gone.pdf"), root + QStringLiteral("/broken.pdf")));
    // A pipe is no folder and is listed too. Opening one for reading blocks until a writer turns
    // up, so a walk that opened its entries would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);

    // Sorted below because the file system may list the entries in any order.
    QStringList walked = FileIO::walkFilePaths(root, false).toList();
    walked.sort();
    // inside.pdf once: the folder link is neither listed nor entered.
    QCOMPARE(walked,
             QStringList({QStringLiteral(".hidden.pdf"), QStringLiteral("broken.pdf"), QStringLiteral("inside.pdf"),
                          QStringLiteral("link-to-file.pdf"), QStringLiteral("pipe"), QStringLiteral("target.pdf")}));
}

void TestFileIO::walkEndsOnLinkLoop()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")});
    // A walk that entered this link would come back to the top and find a.pdf and b.pdf again on
    // every round.
    QVERIFY(QFile::link(dir.path(), dir.path() + QStringLiteral("/sub/back-to-top")));
    // A relative target is resolved in the link's own folder, so this link points to itself.
    QVERIFY(QFile::link(QStringLiteral("self"), dir.path() + QStringLiteral("/sub/self")));

    // Self-referring link is broken for stat, hence a file.
    QStringList walked = FileIO::walkFilePaths(dir.path(), false).toList();
    walked.sort();
    QCOMPARE(walked, QStringList({QStringLiteral("a.pdf"), QStringLiteral("b.pdf"), QStringLiteral("self")}));
}

void TestFileIO::walkOfNothing_data()
{
    QTest::addColumn<QString>("dname");
    QTest::newRow("missing folder") << QStringLiteral("no-such-folder");
    // Were an empty name taken for the current directory, file.pdf would be found.
    QTest::newRow("empty name") << QString();
    // Exists in the working directory set by the test, but as a file it has nothing to list.
    QTest::newRow("a file") << QStringLiteral("file.pdf");
}

void TestFileIO::walkOfNothing()
{
    QFETCH(QString, dname);
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("file.pdf")});
    // Relative names resolve against a working directory that does hold a file.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QStringList walked = FileIO::walkFilePaths(dname).toList();
    const QStringList subfolders = FileIO::get_sub_dirs(dname).toList();
    // The working directory belongs to the whole process. It is restored before the comparisons
    // because a failing QCOMPARE returns at once and would leave later tests in a directory that
    // is about to be deleted.
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(walked, QStringList());
    QCOMPARE(subfolders, QStringList());
}

void TestFileIO::walkSkipsUnreadableFolders()
{
    // Permission bits do not stop root, so the closed folder would be read and the test would fail
    // for no reason.
    if (::geteuid() == 0)
        QSKIP("root reads every folder");
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("closed/b.pdf"), QStringLiteral("open/c.pdf")});
    const QString closed = dir.path() + QStringLiteral("/closed");
    // With no permission at all the folder can be neither listed nor entered. The walk has to pass
    // over it and still reach open/c.pdf.
    QVERIFY(QFile::setPermissions(closed, QFileDevice::Permissions()));
    QStringList walked = FileIO::walkFilePaths(dir.path(), false).toList();
    // Given back before the comparison, which may return early; without these rights the temporary
    // directory could not be cleared.
    QVERIFY(QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    walked.sort();
    QCOMPARE(walked, QStringList({QStringLiteral("a.pdf"), QStringLiteral("c.pdf")}));
}

void TestFileIO::walkAddsNoSecondSeparator()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")});
    // The folder already ends in a separator. Results must continue right after it, while the
    // separator between sub and b.pdf still has to be added.
    const QString folder = dir.path() + sep;
    QStringList walked = FileIO::walkFilePaths(folder).toList();
    QCOMPARE(walked, QStringList({folder + QStringLiteral("a.pdf"),
                                  folder + QStringLiteral("sub") + sep + QStringLiteral("b.pdf")}));
    QCOMPARE(FileIO::get_sub_dirs(folder).toList(), QStringList({folder + QStringLiteral("sub")}));
}

void TestFileIO::walkWorksWithRangeFor()
{
    QTemporaryDir dir;
    makeFiles(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf"), QStringLiteral("sub/c.pdf")});
    QStringList seen;
    // The walk is a temporary here; the range-for keeps it alive until the loop ends.
    for (const QString& path : FileIO::walkFilePaths(dir.path()))
        seen.append(path);
    QCOMPARE(seen, FileIO::walkFilePaths(dir.path()).toList());
    QCOMPARE(seen.size(), 3);
}

void TestFileIO::subDirs()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Only direct subfolders count: s1, s2, .hidden and the link made below give 4, and s2/deeper
    // is left out. Unlike the file walk, which does not enter a link to a folder, this listing
    // includes it.
    makeFiles(root, {QStringLiteral("file.pdf"), QStringLiteral("s1/x.pdf"), QStringLiteral("s2/deeper/y.pdf"),
                     QStringLiteral(".hidden/z.pdf")});
    QVERIFY(QFile::link(root + QStringLiteral("/s1"), root + QStringLiteral("/link")));

    QStringList subfolders = FileIO::get_sub_dirs(root).toList();
    QCOMPARE(subfolders.size(), 4);
    // Listing order, not sorted order.
    QStringList listed = QDir(root).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Turns the bare names into full paths in place, so the comparisons below are both against
    // full paths.
    for (QString& name : listed)
        name = root + sep + name;
    QCOMPARE(subfolders, listed);
    // The entries are full paths here as well, although the second argument is false; the third
    // keeps the first 2.
    QCOMPARE(FileIO::get_sub_dirs(root, false, 2).toList(), listed.mid(0, 2));
}

void TestFileIO::naturalOrderForwarded()
{
    const FileIO fileIO(42);
    // Numbers are compared by value. Sorted as plain text, a10 would come before a2.
    QCOMPARE(fileIO.natural_sort({QStringLiteral("a10"), QStringLiteral("a2"), QStringLiteral("a1")}),
             QStringList({QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a10")}));
    // The repeated t1 goes and the first one keeps its place; keeping the last would give t2, t1.
    QCOMPARE(fileIO.getUniqueEntries({QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t1")}),
             QStringList({QStringLiteral("t1"), QStringLiteral("t2")}));
}

void TestFileIO::pathPieces_data()
{
    // Selects the path style, so the Windows rules are tested on every platform.
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    // The extension includes its dot. In each row, stem and extension put together give the name
    // again.
    QTest::addColumn<QString>("extension");

    // The literals are narrow strings, and fromUtf8 is what carries the accented row over
    // correctly.
    auto row = [](const char* tag, bool windows, const char* path, const char* base, const char* name, const char* stem,
                  const char* extension) {
        QTest::newRow(tag) << windows << QString::fromUtf8(path) << QString::fromUtf8(base) << QString::fromUtf8(name)
                           << QString::fromUtf8(stem) << QString::fromUtf8(extension);
    };
    row("file under root", false, "/a", "/", "a", "a", "");
    // Both slashes are dropped from the base path, not just the last one.
    row("doubled separator", false, "a//b", "a", "b", "b", "");
    row("root itself", false, "/", "/", "", "", "");
    // The base consists of nothing but slashes, so they stay; compare "a//b", where they go.
    row("double-slash root kept", false, "//a", "//", "a", "a", "");
    row("bare name", false, "Report.PDF", "", "Report.PDF", "Report", ".PDF");
    row("trailing separator", false, "/d/sub/", "/d/sub", "", "", "");
    row("two extensions", false, "/d/a.b.txt", "/d", "a.b.txt", "a.b", ".txt");
    // A dot at the start of a name begins no extension. The next row shows the same for two dots
    // in front, "..docx".
    row("dot file", false, "/home/.profile", "/home", ".profile", ".profile", "");
    row("dots only before", false, "/d/..docx", "/d", "..docx", "..docx", "");
    // The dot belongs to the folder; only the part after the last separator is searched for an
    // extension.
    row("dotted folder", false, "/d.x/noext", "/d.x", "noext", "noext", "");
    // A dot with nothing after it still splits the name, and the extension is then the dot alone.
    row("trailing dot", false, "/d/a.", "/d", "a.", "a", ".");
    row("accents", false, "/d/café.pdf", "/d", "café.pdf", "café", ".pdf");
    // In POSIX style neither the colon nor the backslash separates anything, so the whole string
    // is the name.
    row("backslash is a character", false, "C:\\a", "", "C:\\a", "C:\\a", "");
    // The root keeps its backslash, since "C:" alone means the current folder on that drive.
    row("windows drive root", true, "C:\\a", "C:\\", "a", "a", "");
    // Either kind of slash separates. The split is at the last one, and the slash left in the base
    // is not rewritten.
    row("windows mixed separators", true, "C:/docs\\a.pdf", "C:/docs", "a.pdf", "a", ".pdf");
    // There is no separator, but the drive still goes to the base and not into the name.
    row("windows drive relative", true, "C:a.docx", "C:", "a.docx", "a", ".docx");
    // Server and share together form the root, which keeps its final backslash as a drive root
    // does.
    row("windows share", true, "\\\\srv\\share\\x.pdf", "\\\\srv\\share\\", "x.pdf", "x", ".pdf");
}

void TestFileIO::pathPieces()
{
    QFETCH(bool, windows);
    QFETCH(QString, path);
    const FileIO::PathStyle style = windows ? FileIO::PathStyle::Windows : FileIO::PathStyle::Posix;
    QTEST(FileIO::getBasePath(path, style), "basePath");
    QTEST(FileIO::getFileNameOnly(path, style), "name");
    QTEST(FileIO::getFileNameOnlyNoExt(path, style), "stem");
    QTEST(FileIO::getExtension(path, style), "extension");
}

void TestFileIO::joinPath_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("joined");
    auto row = [](const char* tag, bool windows, const char* folder, const char* name, const char* joined) {
        QTest::newRow(tag) << windows << QString::fromUtf8(folder) << QString::fromUtf8(name)
                           << QString::fromUtf8(joined);
    };
    row("plain", false, "/d", "a.pdf", "/d/a.pdf");
    row("root", false, "/", "a.pdf", "/a.pdf");
    // An empty name still gets a separator in front of it, whereas the empty folder in the next
    // row gets none after it.
    row("empty name adds a separator", false, ".", "", "./");
    row("empty folder", false, "", "a.pdf", "a.pdf");
    // A name that starts at the root replaces the folder entirely.
    row("absolute name wins", false, "/d", "/e/a.pdf", "/e/a.pdf");
    // The added separator is a backslash; the slash already in the folder is left as it is.
    row("windows", true, "C:/docs", "a.pdf", "C:/docs\\a.pdf");
    row("windows drive root", true, "C:\\", "a.pdf", "C:\\a.pdf");
    // Nothing is inserted after a bare drive, because "C:\a.pdf" would be a different place from
    // "C:a.pdf".
    row("windows bare drive", true, "C:", "a.pdf", "C:a.pdf");
    // The name starts at a root but has no drive: the folder's drive C: is kept and its path \d is
    // dropped.
    row("windows rooted name keeps drive", true, "C:\\d", "\\e", "C:\\e");
    row("windows other drive", true, "C:\\d", "D:\\e", "D:\\e");
}

void TestFileIO::joinPath()
{
    QFETCH(bool, windows);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTEST(FileIO::joinPath(folder, name, windows ? FileIO::PathStyle::Windows : FileIO::PathStyle::Posix), "joined");
}

void TestFileIO::handleNotOpened_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("forWriting");
    QTest::newRow("missing file") << QStringLiteral("missing.txt") << false;
    QTest::newRow("a folder") << QStringLiteral("folder") << false;
    // The parent folder does not exist, and opening for writing must not count on it being
    // created.
    QTest::newRow("write into missing folder") << QStringLiteral("missing/out.txt") << true;
    QTest::newRow("write over a folder") << QStringLiteral("folder") << true;
}

void TestFileIO::handleNotOpened()
{
    QFETCH(QString, relative);
    QFETCH(bool, forWriting);
    QTemporaryDir dir;
    // Gives the two "folder" rows a directory at the path where a file is expected.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.path() + QLatin1Char('/') + relative;
    if (forWriting) {
        // Failure to open shows as an empty handle, not as an exception, so callers have to test
        // the handle before using it.
        QVERIFY(!FileIO::getWriteFileHandle(path));
    } else {
        QVERIFY(!FileIO::getFileHandle(path));
        QVERIFY(!FileIO::getReadFileHandle(path, QStringLiteral("utf-8")));
    }
}

void TestFileIO::readLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    // Each line keeps its end, and CR LF or a lone CR arrives as "\n". A last line without an end
    // stays without one.
    QTest::addColumn<QStringList>("lines");

    const QString sig = QStringLiteral("utf-8-sig");
    QTest::newRow("empty file") << QByteArray() << sig << QStringList();
    // The literal is in two pieces because a hex escape takes in every hex digit that follows:
    // "\xBFa" would be read as one escape.
    QTest::newRow("BOM skipped") << QByteArray("\xEF\xBB\xBF"
                                               "a\nb")
                                 << sig << QStringList({QStringLiteral("a\n"), QStringLiteral("b")});
    QTest::newRow("only a BOM") << QByteArray("\xEF\xBB\xBF") << sig << QStringList();
    QTest::newRow("no BOM with utf-8-sig") << QByteArray("a\n") << sig << QStringList({QStringLiteral("a\n")});
    // Plain utf-8 treats the mark as ordinary text, so it shows up as U+FEFF at the start of the
    // first line.
    QTest::newRow("BOM kept with utf-8") << QByteArray("\xEF\xBB\xBF"
                                                       "a\n")
                                         << QStringLiteral("utf-8")
                                         << QStringList({QString(QChar(0xFEFF)) + QStringLiteral("a\n")});
    // Only a mark at the very start is skipped; the same three bytes later on are content.
    QTest::newRow("BOM later is text") << QByteArray("a\n\xEF\xBB\xBF") << sig
                                       << QStringList({QStringLiteral("a\n"), QString(QChar(0xFEFF))});
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << sig
                           << QStringList({QStringLiteral("a\n"), QStringLiteral("b\n")});
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << sig
                             << QStringList({QStringLiteral("a\n"), QStringLiteral("b\n")});
    // The first CR ends "a", and the CR LF after it ends an empty line. Taking all three bytes for
    // one line end would lose that line.
    QTest::newRow("CR CR LF is two lines")
        << QByteArray("a\r\r\nb") << sig
        << QStringList({QStringLiteral("a\n"), QStringLiteral("\n"), QStringLiteral("b")});
    QTest::newRow("mixed") << QByteArray("a\nb\r\nc\rd") << sig
                           << QStringList({QStringLiteral("a\n"), QStringLiteral("b\n"), QStringLiteral("c\n"),
                                           QStringLiteral("d")});
    // Mixes a two-byte and a four-byte character; the latter takes two QChar units in a QString.
    QTest::newRow("multi-byte text") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80\n") << sig
                                     << QStringList({QString::fromUtf8("café 😀\n")});
    // The single byte E9 is é in Latin-1; in UTF-8 it would be invalid at this place.
    QTest::newRow("latin1") << QByteArray("caf\xE9\r\n") << QStringLiteral("latin1")
                            << QStringList({QString::fromUtf8("café\n")});

    // Pairs split between two reads from disk.
    const QByteArray filler(int(TextFile::blockSize) - 1, 'x');
    // The filler is one byte shorter than a block, so the CR is the last byte of the first block
    // and the LF the first of the second. A reader that forgot the CR in between would report an
    // extra empty line.
    QTest::newRow("CR LF across a block boundary")
        << filler + "\r\nz" << sig
        << QStringList({QString::fromLatin1(filler) + QLatin1Char('\n'), QStringLiteral("z")});
    // Here the byte after the boundary is no LF. The CR still ends the line, and the z must not be
    // swallowed.
    QTest::newRow("CR at a block boundary")
        << filler + "\rz" << sig << QStringList({QString::fromLatin1(filler) + QLatin1Char('\n'), QStringLiteral("z")});
    // C3 closes the first block and A9 opens the second, so the decoder has to carry the
    // unfinished character over.
    QTest::newRow("character across a block boundary")
        << filler + "\xC3\xA9\n"
        << sig << QStringList({QString::fromLatin1(filler) + QString::fromUtf8("é\n")});
}

void TestFileIO::readLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QStringList, lines);
    const QString path = m_dir.filePath(QStringLiteral("read.txt"));
    writeBytes(path, bytes);

    std::unique_ptr<TextFile> file = FileIO::getReadFileHandle(path, encoding);
    QVERIFY(file);
    QCOMPARE(readAllLines(*file), lines);
    // Reading on past the end gives the empty result again.
    QCOMPARE(file->readLine(), std::optional<QString>());

    // A new handle starts again at the beginning. readAll must treat the mark and the line ends as
    // readLine does, so its text equals the joined lines.
    file = FileIO::getReadFileHandle(path, encoding);
    QVERIFY(file);
    QCOMPARE(file->readAll(), lines.join(QString()));
}

void TestFileIO::invalidBytesFailTheRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Lines that end before the bad byte must still be delivered, even if they were read from disk
    // in the same block. The line with the bad byte is not handed out in part: "ba" does not
    // appear.
    QTest::addColumn<QStringList>("linesBefore");
    QTest::newRow("stray byte") << QByteArray("good\nba\xFF"
                                              "d\nnever\n")
                                << QStringList({QStringLiteral("good\n")});
    QTest::newRow("stray byte on the first line") << QByteArray("\xFF"
                                                                "a\n")
                                                  << QStringList();
    // C0 AF would be a slash, 2F, spread over two bytes; UTF-8 permits only the shortest form.
    QTest::newRow("overlong slash") << QByteArray("a\n\xC0\xAF\n") << QStringList({QStringLiteral("a\n")});
    // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("surrogate") << QByteArray("a\n\xED\xA0\x80\n") << QStringList({QStringLiteral("a\n")});
    // C3 announces a second byte, but the file ends. Such a remainder is an error and not just
    // dropped.
    QTest::newRow("cut off at the end") << QByteArray("a\r\nb\xC3") << QStringList({QStringLiteral("a\n")});
    // To see whether an LF follows the CR, the reader has to look at the next byte, which is the
    // bad one. The finished line must come out first all the same.
    QTest::newRow("after a lone CR") << QByteArray("a\r\xFF") << QStringList({QStringLiteral("a\n")});
    const QByteArray filler(int(TextFile::blockSize) + 10, 'x');
    // "a\n" and the filler take up the block size plus 12 bytes, so the bad byte lies in the
    // second block.
    QTest::newRow("in a later block") << QByteArray("a\n") + filler + "\xFE\n" << QStringList({QStringLiteral("a\n")});
}

void TestFileIO::invalidBytesFailTheRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, linesBefore);
    const QString path = m_dir.filePath(QStringLiteral("invalid.txt"));
    writeBytes(path, bytes);

    std::unique_ptr<TextFile> file = FileIO::getFileHandle(path);
    QVERIFY(file);
    for (const QString& line : linesBefore)
        QCOMPARE(file->readLine(), std::optional<QString>(line));
    QVERIFY_EXCEPTION_THROWN(file->readLine(), ConversionError);
    // It stays failed rather than skipping the bad bytes.
    QVERIFY_EXCEPTION_THROWN(file->readLine(), ConversionError);

    file = FileIO::getFileHandle(path);
    // Reading everything at once throws as well and does not return the good part.
    QVERIFY_EXCEPTION_THROWN(file->readAll(), ConversionError);
}

void TestFileIO::unknownEncodingIsRejected()
{
    const QString path = m_dir.filePath(QStringLiteral("any.txt"));
    // The file exists, so the encoding name is the only thing wrong. That throws, unlike a file
    // that cannot be opened, which gives an empty handle.
    writeBytes(path, "a");
    QVERIFY_EXCEPTION_THROWN(FileIO::getReadFileHandle(path, QStringLiteral("no-such-encoding")),
                             std::invalid_argument);
}

void TestFileIO::writeHandle_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QByteArray>("start");
#ifdef Q_OS_WIN
    // A written "\n" becomes the platform's line end, so the expected bytes differ on Windows.
    const QByteArray nl("\r\n");
#else
    const QByteArray nl("\n");
#endif
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::newRow("utf-8-sig") << QStringLiteral("utf-8-sig") << QByteArray("\xEF\xBB\xBF") << nl;
    QTest::newRow("utf-8") << QStringLiteral("utf-8") << QByteArray() << nl;
    // Case and underscore make no difference to the encoding's name.
    QTest::newRow("UTF_8 spelling") << QStringLiteral("UTF_8") << QByteArray() << nl;
}

void TestFileIO::writeHandle()
{
    QFETCH(QString, encoding);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, lineEnd);
    const QString path = m_dir.filePath(QStringLiteral("written.txt"));
    // Longer than the new text, so any bytes left over from it would show up at the end.
    writeBytes(path, "earlier content that is longer than the new one");

    std::unique_ptr<TextFile> file = FileIO::getWriteFileHandle(path, encoding);
    QVERIFY(file);
    file->write(QString::fromUtf8("café\nzwei"));
    // A second write continues the text; the expected bytes have the mark only once, at the start.
    file->write(QStringLiteral("\n"));
    // Closed before the bytes are checked, since text may still be waiting in a buffer.
    file->close();
    QCOMPARE(readBytes(path), start + "caf\xC3\xA9" + lineEnd + "zwei" + lineEnd);

    // What was written reads back unchanged.
    std::unique_ptr<TextFile> back = FileIO::getReadFileHandle(path, encoding);
    QVERIFY(back);
    QCOMPARE(back->readAll(), QString::fromUtf8("café\nzwei\n"));
}

void TestFileIO::writeRefusesTextTheEncodingCannotHold()
{
    const QString path = m_dir.filePath(QStringLiteral("surrogate.txt"));
    std::unique_ptr<TextFile> file = FileIO::getWriteFileHandle(path);
    QVERIFY(file);
    // Half of a surrogate pair has no UTF-8 form. The write itself must throw, not put a
    // replacement character in the file.
    QVERIFY_EXCEPTION_THROWN(file->write(QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")), ConversionError);
}

void TestFileIO::writeFailureIsReported()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full, a device that is always full");
    // Opening this device succeeds; only the data written to it is refused, for lack of space.
    std::unique_ptr<TextFile> file = FileIO::getWriteFileHandle(QStringLiteral("/dev/full"));
    QVERIFY(file);
    // Small writes may sit in a buffer; at the latest, close() must tell.
    QVERIFY_EXCEPTION_THROWN(
        {
            file->write(QStringLiteral("text\n"));
            file->close();
        },
        ConversionError);
}

void TestFileIO::chunks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Counts lines, not bytes or characters.
    QTest::addColumn<int>("sliceSize");
    QTest::addColumn<QStringList>("chunks");
    const QByteArray five("1\n2\n3\n4\n5\n");
    QTest::newRow("2 of five lines") << five << 2
                                     << QStringList({QStringLiteral("1\n2\n"), QStringLiteral("3\n4\n"),
                                                     QStringLiteral("5\n")});
    // Line ends are already changed to "\n" within a chunk, and the last line is not given one it
    // lacked.
    QTest::newRow("last line without end")
        << QByteArray("1\r\n2\r\n3") << 2 << QStringList({QStringLiteral("1\n2\n"), QStringLiteral("3")});
    // The lines fit exactly, and no empty chunk may follow.
    QTest::newRow("one chunk") << five << 5 << QStringList({QString::fromLatin1(five)});
    QTest::newRow("slice larger than the file") << five << 9 << QStringList({QString::fromLatin1(five)});
    QTest::newRow("empty file") << QByteArray() << 2 << QStringList();
    // A size of 0 gives no chunks at all, where a loop waiting for progress might never end.
    QTest::newRow("slice 0") << five << 0 << QStringList();
}

void TestFileIO::chunks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sliceSize);
    QFETCH(QStringList, chunks);
    const QString path = m_dir.filePath(QStringLiteral("chunks.txt"));
    writeBytes(path, bytes);

    std::optional<LineChunks> sequence = FileIO::genFileChunks(path, sliceSize);
    // An empty file and a size of 0 still give a sequence, just one without chunks. Only a file
    // that cannot be opened gives no sequence, as chunksOfMissingFile checks.
    QVERIFY(sequence);
    QCOMPARE(sequence->toList(), chunks);
    QCOMPARE(sequence->next(), std::optional<QString>());
}

void TestFileIO::chunksOfMissingFile()
{
    QVERIFY(!FileIO::genFileChunks(m_dir.filePath(QStringLiteral("missing.txt")), 2));
}

void TestFileIO::chunksBorrowAHandle()
{
    const QString path = m_dir.filePath(QStringLiteral("borrowed.txt"));
    writeBytes(path, "1\n2\n3\n");
    std::unique_ptr<TextFile> file = FileIO::getFileHandle(path);
    QVERIFY(file);
    // Takes the first line away so that the chunks begin at the second. The handle is passed on by
    // reference and stays owned here. Five lines are asked for and two are left, which makes a
    // single short chunk.
    QCOMPARE(file->readLine(), std::optional<QString>(QStringLiteral("1\n")));
    // The chunks go on from where the handle is.
    QCOMPARE(FileIO::yieldFileChunks(*file, 5).toList(), QStringList({QStringLiteral("2\n3\n")}));
}

// Starts without a GUI application object, so these tests need no display.
QTEST_GUILESS_MAIN(TestFileIO)
#include "tst_fileio.moc"
