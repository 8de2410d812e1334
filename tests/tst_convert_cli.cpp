/*
 * Runs the built converter as a child process on small documents made in a temporary folder, and
 * compares its exit code, stdout, stderr and the files it leaves with what is expected. The
 * table-driven tests share one shape: a _data function supplies rows, the test builds its inputs,
 * starts the program through a helper that returns a Result, then checks that Result. Rows are
 * compared in sorted order wherever the order in which files finish could vary. On Linux, further
 * tests put a Python script in the worker's place to send bad replies, or pass file names as raw
 * bytes.
 */
#include "DocxFixtures.h"
#include "OfficeCryptoFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"
#include "helpers/helper_OCR.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif

// Runs the built plainsmith-convert on files made in a temporary folder.
class TestConvertCli : public QObject
{
    Q_OBJECT

public:
    // What the child gets as its stdout: a pipe the test reads, a device on which writes fail as
    // on a full disk, or a pipe without a reader. It is public because the free function run()
    // takes it as a parameter.
    enum class Stdout { Pipe, Full, Closed };
    // Registers the enum with Qt's meta-type system, which addColumn and QFETCH need in runs(), so
    // no separate Q_DECLARE_METATYPE is required. It also lets a failed comparison print the
    // enumerator's name instead of a number.
    Q_ENUM(Stdout)

private slots:
    void runs_data();
    void runs();
    void helpNamesEveryOption();
    void commentsOption_data();
    void commentsOption();
    void passwords_data();
    void passwords();
    void parallelRunNamesOutputsAsSerialRun();
    void shardsTogetherMakeOneRun();
    void skipExistingTrustsOnlyItsOwnOutput();
#ifdef Q_OS_LINUX
    // These slots and the helpers they call are compiled on Linux alone; the guard here and the
    // one around their definitions have to agree, or moc would list slots that have no body.
    void undecodableNames();
    void lyingWorker_data();
    void lyingWorker();
    void swappedFolder();
#endif
    void jsonOnStdout_data();
    void jsonOnStdout();
    void ocrPagesInReport();

private:
    // Builds its files with QVERIFY, which on failure returns from this function but not from its
    // caller. Callers therefore test QTest::currentTestFailed() right after it and return, so that
    // they don't run the converter on half a fixture.
    static void makeFixture(const QTemporaryDir& root);
};

namespace {

// The text is pasted into the XML as it is, so a caller must not pass characters such as & or <
// unescaped.
QByteArray docxWith(const QByteArray& text)
{
    return DocxFixtures::wrapBody("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>");
}

// The lines of `bytes` in sorted order: rows come as their files finish.
QList<QByteArray> sortedLines(const QByteArray& bytes)
{
    // A text that ends in a newline splits into its lines plus one empty piece: "a\nb\n" gives
    // "a", "b" and "". That one piece is dropped below, so a final newline makes no difference and
    // empty input gives an empty list. Further blank lines stay.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Sorting keeps duplicates, so a row printed twice does not equal a row expected once. Callers
    // rely on this where the same file is named twice, and where the rows of several runs are put
    // together.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The run's seconds differ from run to run.
QByteArray withoutSeconds(const QByteArray& bytes)
{
    // Turns "seconds":0.042 into "seconds":0, which is what the expected JSONL rows hold. TSV
    // output has no such key and passes through unchanged. The pattern is static so that it is
    // compiled once for all rows.
    static const QRegularExpression seconds(QStringLiteral("\"seconds\":[0-9.]+"));
    return QString::fromUtf8(bytes).replace(seconds, QStringLiteral("\"seconds\":0")).toUtf8();
}

// What a run left behind, filled in only when the program came to an end; the helpers return it
// untouched when the start fails or the wait runs out.
struct Result
{
    // Stays -1 when there is no exit code to report. No test expects -1, so such a run fails at
    // the exit code comparison.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

#ifdef Q_OS_UNIX
// Runs the converter with stdout given to a pipe whose reading end is closed
// before the program starts, so the first row it prints fails for certain.
Result runWithClosedStdout(const QString& folder, const QStringList& arguments, const QString& errFile)
{
    // Uses fork and execv directly because descriptor 1 has to be a pipe that has already lost its
    // reader. Nothing can be read from such a pipe, so `out` stays empty; stderr goes to a file
    // that is read back after the program ends.
    Result result;
    const QByteArray program = QByteArrayLiteral(PLAINSMITH_CONVERT);
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray errPath = QFile::encodeName(errFile);
    // Owns the argument strings for as long as argv points into them. It must not grow or be
    // changed once the pointers are taken, since either could move the bytes.
    std::vector<QByteArray> bytes{program};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    // execv wants pointers to writable characters and a null pointer at the end. The array is
    // built before the fork, so the child needs no allocation between fork and execv.
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // ends[0] is the reading end and ends[1] the writing end. The reading end is closed before the
    // fork so that neither process holds it: with one copy open anywhere, the converter's first
    // row would land in the pipe's buffer and the write would succeed.
    int ends[2];
    if (::pipe(ends) != 0)
        return result;
    ::close(ends[0]);
    const pid_t pid = ::fork();
    // The child opens its stderr file before it changes folder, then puts the pipe on 1 and the
    // file on 2. It leaves by _exit, which skips the exit handlers and the unflushed output it
    // inherited from the test process. Codes 125 for a failed setup and 126 for a failed execv
    // differ from the 3 the test expects, so neither can pass for a result.
    if (pid == 0) {
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(dir.constData()) != 0 || err < 0 || ::dup2(ends[1], 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        ::execv(program.constData(), argv.data());
        ::_exit(126);
    }
    ::close(ends[1]);
    // Checked after the writing end is closed, so a failed fork leaves no descriptor of the pipe
    // open.
    if (pid < 0)
        return result;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so this looks every 10 ms
    // for up to 60 s. A child that hangs is killed, then waited for once more so that no zombie
    // remains, and the result keeps its exit code of -1.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (timer.hasExpired(60000)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        QThread::msleep(10);
    }
    // A death by SIGPIPE shows as 128 + 13, as a shell would say it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = TestFiles::readAll(errFile);
    return result;
}

#endif

// The helper most tests go through: it starts the converter with `folder` as its working
// directory, so relative arguments and the relative paths in the report refer to that folder.
// `input` is what the program can read from its standard input.
Result run(const QString& folder, const QStringList& arguments, const QByteArray& input = {},
           TestConvertCli::Stdout stdoutKind = TestConvertCli::Stdout::Pipe)
{
#ifdef Q_OS_UNIX
    // QProcess keeps the reading end of its own pipe open, so this kind needs the hand-made pipe.
    // `input` is not passed on here, and stderr.log is written into the folder under test, beside
    // the fixture.
    if (stdoutKind == TestConvertCli::Stdout::Closed)
        return runWithClosedStdout(folder, arguments, folder + QStringLiteral("/stderr.log"));
#endif

    Result result;
    QProcess process;
    process.setWorkingDirectory(folder);
    // Opening /dev/full succeeds but a write to it fails with "no space left". The redirection
    // also means QProcess has no stdout of its own to read, so `out` comes back empty for this
    // kind.
    if (stdoutKind == TestConvertCli::Stdout::Full)
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(PLAINSMITH_CONVERT), arguments);
    if (!process.waitForStarted(60000))
        return result;
    // QProcess buffers these bytes and closes the channel after they are written. The close is
    // needed even for empty input: a converter told to read a list or a document from "-" waits
    // for end of file.
    process.write(input);
    process.closeWriteChannel();
    // Waiting also collects the child's output, so a long report cannot fill the pipe and block
    // the program. A crash or a wait beyond 120 s returns exit code -1; leaving the function
    // destroys the QProcess, which kills a child that is still running.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Every file beneath `folder`, relative to it, with its bytes.
QMap<QString, QByteArray> filesBeneath(const QString& folder)
{
    // Keys are relative to `folder` and the map keeps them sorted, so the outputs of two runs
    // under differently named folders compare equal when names and bytes agree, whatever order the
    // walk finds them in.
    QMap<QString, QByteArray> files;
    // Without FollowSymlinks the iterator does not enter linked folders, and without the Hidden
    // filter it leaves hidden files out.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TestFiles::readAll(path));
    }
    return files;
}

} // namespace

// One set of inputs, made afresh for each case.
void TestConvertCli::makeFixture(const QTemporaryDir& root)
{
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    // mkpath creates parents as well, so "tree/sub" also makes "tree", into which files are
    // written below.
    for (const char* folder : {"tree/sub", "outside", "clash", "twin"})
        QVERIFY(dir.mkpath(QString::fromLatin1(folder)));
    // The texts are short so that the byte counts in the JSONL rows can be checked by hand:
    // "alpha" and its line end make the 6 bytes expected for a.pdf.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("a.pdf")), {QStringLiteral("alpha")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("b.pdf")), {QStringLiteral("beta")}));
    // One page whose word is broken over two lines. The same file serves the rows that keep the
    // hyphen, the one that joins the word, and the one that writes Markdown.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("hyphen.pdf")),
                                  {QStringLiteral("some hyphen-\nated words")}));
    // A name the converter does not take for a document, which is reported as Skipped. bad.pdf
    // below has the name of a document but not its content, which is reported as Failed; the two
    // differ in the exit code.
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("notes.txt")), "notes"));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("bad.pdf")), "not a PDF"));
    // Made from a.pdf, so it holds the same "alpha"; converted on request it must yield the same 6
    // bytes.
    QVERIFY(PdfFixtures::writeLockedCopy(dir.filePath(QStringLiteral("a.pdf")),
                                         dir.filePath(QStringLiteral("nocopy.pdf")), PdfFixtures::Lock::CopyForbidden));
    for (const char* name : {"tab\there.pdf", "new\nline.pdf", "back\\slash.pdf"})
        QVERIFY(PdfFixtures::writePdf(dir.filePath(QString::fromUtf8(name)), {QStringLiteral("odd")}));

    // A folder to walk: case of the extension ignored, other files left out,
    // a link to a folder outside not followed.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("tree/x.pdf")), {QStringLiteral("ex")}));
    // The capital extension shows that the walk ignores case, and that the output drops the
    // extension whatever its case: Z.PDF becomes Z.txt.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("tree/sub/Z.PDF")), {QStringLiteral("zed")}));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("tree/sub/y.docx")), docxWith("why")));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("tree/skip.txt")), "skip"));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("outside/w.pdf")), {QStringLiteral("double-u")}));
    // The target is relative to the folder that holds the link, so "../outside" from tree/ is the
    // fixture's own outside/. If the walk followed it, the folder rows would show an extra
    // tree/link/w.pdf.
    QVERIFY(QFile::link(QStringLiteral("../outside"), dir.filePath(QStringLiteral("tree/link"))));

    // Two sources with one base name would both want txt/n.txt. The clash rows and the parallel
    // and shard tests depend on this pair.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("clash/n.pdf")), {QStringLiteral("from pdf")}));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("clash/n.docx")), docxWith("from docx")));

    // The blank line between the names must yield no row: the "list" case expects exactly a.pdf
    // and b.pdf.
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("list.txt")), "a.pdf\n\nb.pdf\n"));
    // The length is given because a constructor that looks for the end would stop at the first
    // NUL. 27 is two names of 12 bytes, each with its NUL, plus the literal's own terminator, so
    // the list ends in an empty entry, which must yield no row either. Changing a name means
    // counting again.
    QVERIFY(
        TestFiles::writeFile(dir.filePath(QStringLiteral("list0")), QByteArray("tab\there.pdf\0new\nline.pdf\0", 27)));

    // An output newer than its source.
    QVERIFY(dir.mkpath(QStringLiteral("txt")));
    // "old" lets --skip-existing find an output already there for b.pdf. gone.txt has no source at
    // all: its case checks that an output left behind does not hide a missing input.
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("txt/b.txt")), "old\n"));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("txt/gone.txt")), "old\n"));
    QFile older(dir.filePath(QStringLiteral("b.pdf")));
    // setFileTime needs an open file. ReadWrite keeps the content, whereas WriteOnly alone would
    // empty the PDF.
    QVERIFY(older.open(QIODevice::ReadWrite));
    // b.pdf was written only moments before txt/b.txt, too close for a coarse file clock to tell
    // apart. Setting it back an hour makes the output clearly the newer one.
    QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
#ifdef Q_OS_LINUX
    // ... and recorded as written from it, as the converter records it.
    const QByteArray source = QFile::encodeName(QFileInfo(dir.filePath(QStringLiteral("b.pdf"))).canonicalFilePath());
    // The value is the canonical path in the file system's own bytes, without a terminating NUL,
    // because the temporary folder may itself be reached through a link. The call fails, and the
    // fixture with it, on a file system without user attributes.
    QVERIFY(::setxattr(QFile::encodeName(dir.filePath(QStringLiteral("txt/b.txt"))).constData(),
                       "user.plainsmith.source", source.constData(), size_t(source.size()), 0)
            == 0);
#endif

    // Two folder arguments holding one name; a link whose ".." leads
    // elsewhere than the name says.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("twin/x.pdf")), {QStringLiteral("twin")}));
    // "into" points to outside/inner, so the kernel resolves "into/.." to outside/, while
    // shortening the path as text would give the fixture's root. outside/w.pdf exists and the root
    // has no w.pdf, which lets the "link, then .." row tell the two apart.
    QVERIFY(dir.mkpath(QStringLiteral("outside/inner")));
    QVERIFY(QFile::link(QStringLiteral("outside/inner"), dir.filePath(QStringLiteral("into"))));

    // Paths that exist but are no documents.
    for (const char* name : {"--quiet", "a\x01\x7f.txt"})
        QVERIFY(TestFiles::writeFile(dir.filePath(QString::fromUtf8(name)), "not a document"));
}

// The command line's table of behaviour. Its rows fix the exit codes: 0 when nothing failed, even
// if files were skipped; 1 when at least one input failed; 2 when the command line or its list is
// refused before converting; 3 when stdout cannot be written. A row of the report is input, output
// or "-", and status, separated by tabs.
void TestConvertCli::runs_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Stdout>("stdoutKind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");      // the rows, in any order; $D is the folder
    QTest::addColumn<QByteArray>("err");      // its lines in any order; for a usage error its first line
    QTest::addColumn<QStringList>("written"); // files that must exist afterwards

    const Stdout pipe = Stdout::Pipe;
    // There is no folder x, so the system cannot open x/../a.pdf even though shortening the path
    // as text would give a.pdf, which exists. The row must be Failed, and the report repeats the
    // path as it was given.
    QTest::newRow("files") << QStringList{"--quiet", "a.pdf", "notes.txt", "x/../a.pdf"} << QByteArray() << pipe << 1
                           << QByteArray("a.pdf\ttxt/a.txt\tCreated\nnotes.txt\t-\tSkipped\n"
                                         "x/../a.pdf\t-\tFailed\n")
                           << QByteArray(
                                  "notes.txt: not a document format Plainsmith reads\nx/../a.pdf: file not found\n")
                           << QStringList{"txt/a.txt"};
    QTest::newRow("one failed") << QStringList{"--jobs", "1", "a.pdf", "bad.pdf"} << QByteArray() << pipe << 1
                                << QByteArray("a.pdf\ttxt/a.txt\tCreated\nbad.pdf\t-\tFailed\n")
                                << QByteArray("bad.pdf: not a PDF file\n") << QStringList{"txt/a.txt"};
    // The fixture holds a file named "--quiet". After "--" it is an input, skipped with exit code
    // 0; read as an option it would leave no inputs and give the exit code 2 of the "no paths"
    // row.
    QTest::newRow("path after --") << QStringList{"--", "--quiet"} << QByteArray() << pipe << 0
                                   << QByteArray("--quiet\t-\tSkipped\n")
                                   << QByteArray("--quiet: not a document format Plainsmith reads\n") << QStringList();
    // Files the walk passes over get no row: skip.txt is not listed here, while notes.txt, named
    // on the command line, is reported as Skipped. Outputs go into a txt folder beside each
    // source, not into one at the top.
    QTest::newRow("folder") << QStringList{"tree"} << QByteArray() << pipe << 0
                            << QByteArray("tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                          "tree/sub/Z.PDF\ttree/sub/txt/Z.txt\tCreated\n"
                                          "tree/sub/y.docx\ttree/sub/txt/y.txt\tCreated\n")
                            << QByteArray() << QStringList{"tree/sub/txt/y.txt"};
    // The input named first gets the plain name and the later one keeps its extension in front:
    // n.txt, then n.pdf.txt. Two jobs run here, so the PDF may finish first and must still get the
    // longer name.
    QTest::newRow("name clash") << QStringList{"--jobs", "2", "clash/n.docx", "clash/n.pdf"} << QByteArray() << pipe
                                << 0
                                << QByteArray("clash/n.docx\tclash/txt/n.txt\tCreated\n"
                                              "clash/n.pdf\tclash/txt/n.pdf.txt\tCreated\n")
                                << QByteArray() << QStringList{"clash/txt/n.txt", "clash/txt/n.pdf.txt"};
    QTest::newRow("json, name clash") << QStringList{"--to", "json", "clash/n.docx", "clash/n.pdf"} << QByteArray()
                                      << pipe << 0
                                      << QByteArray("clash/n.docx\tclash/txt/n.json\tCreated\n"
                                                    "clash/n.pdf\tclash/txt/n.pdf.json\tCreated\n")
                                      << QByteArray() << QStringList{"clash/txt/n.json", "clash/txt/n.pdf.json"};
    QTest::newRow("markdown, name clash")
        << QStringList{"--to", "markdown", "clash/n.docx", "clash/n.pdf"} << QByteArray() << pipe << 0
        << QByteArray("clash/n.docx\tclash/txt/n.md\tCreated\nclash/n.pdf\tclash/txt/n.pdf.md\tCreated\n")
        << QByteArray() << QStringList{"clash/txt/n.md", "clash/txt/n.pdf.md"};
    // With --stdout the document takes stdout, and the report moves to stderr with "-" as the
    // output. The two lines of the page come out as two Markdown paragraphs, hence the blank line
    // that the text output in "hyphens kept" does not have.
    QTest::newRow("markdown on stdout") << QStringList{"--to", "markdown", "--stdout", "hyphen.pdf"} << QByteArray()
                                        << pipe << 0 << QByteArray("some hyphen-\n\nated words\n")
                                        << QByteArray("hyphen.pdf\t-\tCreated\n") << QStringList();
    QTest::newRow("text on stdout, report on stderr")
        << QStringList{"--stdout", "clash/n.docx"} << QByteArray() << pipe << 0 << QByteArray("from docx\n")
        << QByteArray("clash/n.docx\t-\tCreated\n") << QStringList();
    QTest::newRow("hyphens kept") << QStringList{"--stdout", "hyphen.pdf"} << QByteArray() << pipe << 0
                                  << QByteArray("some hyphen-\nated words\n") << QByteArray("hyphen.pdf\t-\tCreated\n")
                                  << QStringList();
    QTest::newRow("hyphens joined") << QStringList{"--stdout", "--join-hyphens", "hyphen.pdf"} << QByteArray() << pipe
                                    << 0 << QByteArray("some hyphenated words\n")
                                    << QByteArray("hyphen.pdf\t-\tCreated\n") << QStringList();
    // b.pdf is Created although txt/b.txt already exists and is newer: without --skip-existing an
    // existing output is replaced.
    QTest::newRow("list") << QStringList{"--files-from", "list.txt"} << QByteArray() << pipe << 0
                          << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tCreated\n") << QByteArray()
                          << QStringList{"txt/a.txt"};
    // tree/x.pdf comes in twice, once as an argument and once through the listed folder. It must
    // give two rows with the same output, not a second file named x.pdf.txt: a name clash is
    // between different sources.
    QTest::newRow("list on stdin") << QStringList{"--files-from=-", "tree/x.pdf"} << QByteArray("a.pdf\ntree\n") << pipe
                                   << 0
                                   << QByteArray("a.pdf\ttxt/a.txt\tCreated\n"
                                                 "tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                                 "tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                                 "tree/sub/Z.PDF\ttree/sub/txt/Z.txt\tCreated\n"
                                                 "tree/sub/y.docx\ttree/sub/txt/y.txt\tCreated\n")
                                   << QByteArray() << QStringList();
    // The report escapes tab, newline and backslash so that a row stays one line with three
    // fields; the files on disk keep the raw characters, as the last column checks. The backslash
    // is doubled, which keeps a real "\t" in a name apart from an escaped tab.
    QTest::newRow("NUL-separated list, escapes")
        << QStringList{"-0", "--files-from", "list0", "back\\slash.pdf"} << QByteArray() << pipe << 0
        << QByteArray("tab\\there.pdf\ttxt/tab\\there.txt\tCreated\n"
                      "new\\nline.pdf\ttxt/new\\nline.txt\tCreated\n"
                      "back\\\\slash.pdf\ttxt/back\\\\slash.txt\tCreated\n")
        << QByteArray() << QStringList{"txt/tab\there.txt", "txt/new\nline.txt"};
    QTest::newRow("control characters") << QStringList{"a\x01\x7f.txt"} << QByteArray() << pipe << 0
                                        << QByteArray("a\\x01\\x7f.txt\t-\tSkipped\n")
                                        << QByteArray("a\\x01\\x7f.txt: not a document format Plainsmith reads\n")
                                        << QStringList();
    // The byte counts include the final line end: "alpha" gives 6, "odd" and "why" give 4. A
    // document without pages reports 0 pages, and a failed one has null as its output and 0 bytes.
    // The zero seconds are put there by withoutSeconds().
    QTest::newRow("jsonl")
        << QStringList{"--format", "jsonl", "a.pdf", "bad.pdf", "new\nline.pdf", "tree/sub/y.docx"} << QByteArray()
        << pipe << 1
        << QByteArray("{\"input\":\"a.pdf\",\"output\":\"txt/a.txt\",\"status\":\"Created\","
                      "\"reason\":null,\"pages\":1,\"ocr_pages\":[],\"bytes\":6,\"seconds\":0}\n"
                      "{\"input\":\"bad.pdf\",\"output\":null,\"status\":\"Failed\","
                      "\"reason\":\"not a PDF file\",\"pages\":0,\"ocr_pages\":[],\"bytes\":0,\"seconds\":0}\n"
                      "{\"input\":\"new\\nline.pdf\",\"output\":\"txt/new\\nline.txt\","
                      "\"status\":\"Created\",\"reason\":null,\"pages\":1,\"ocr_pages\":[],\"bytes\":4,"
                      "\"seconds\":0}\n"
                      "{\"input\":\"tree/sub/y.docx\",\"output\":\"tree/sub/txt/y.txt\","
                      "\"status\":\"Created\",\"reason\":null,\"pages\":0,\"ocr_pages\":[],\"bytes\":4,"
                      "\"seconds\":0}\n")
        << QByteArray("bad.pdf: not a PDF file\n") << QStringList();
    // Files found in a folder argument keep their place below that folder, so tree/sub/Z.PDF
    // becomes out/sub/Z.txt. A file named directly goes under its full path instead: with the
    // fixture in /tmp/abc, a.pdf becomes out/tmp/abc/a.txt.
    QTest::newRow("output folder") << QStringList{"-o", "out", "tree", "a.pdf"} << QByteArray() << pipe << 0
                                   << QByteArray("tree/x.pdf\tout/x.txt\tCreated\n"
                                                 "tree/sub/Z.PDF\tout/sub/Z.txt\tCreated\n"
                                                 "tree/sub/y.docx\tout/sub/y.txt\tCreated\n"
                                                 "a.pdf\tout$D/a.txt\tCreated\n")
                                   << QByteArray() << QStringList{"out/x.txt", "out/sub/y.txt", "out$D/a.txt"};
    // a.pdf has no output yet and is converted; b.pdf has one that is newer and, on Linux, carries
    // its source's path. A file skipped for this reason still names its output in the row, unlike
    // notes.txt, which shows "-".
    QTest::newRow("skip existing") << QStringList{"--skip-existing", "a.pdf", "b.pdf"} << QByteArray() << pipe << 0
                                   << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tSkipped\n")
                                   << QByteArray("b.pdf: up to date\n") << QStringList{"txt/a.txt"};
    QTest::newRow("skip existing, source gone")
        << QStringList{"--skip-existing", "gone.pdf"} << QByteArray() << pipe << 1
        << QByteArray("gone.pdf\t-\tFailed\n") << QByteArray("gone.pdf: file not found\n") << QStringList();
    QTest::newRow("copy forbidden") << QStringList{"nocopy.pdf", "a.pdf"} << QByteArray() << pipe << 1
                                    << QByteArray("nocopy.pdf\t-\tFailed\na.pdf\ttxt/a.txt\tCreated\n")
                                    << QByteArray("nocopy.pdf: text extraction not permitted by the document\n")
                                    << QStringList{"txt/a.txt"};
    // The conversion succeeds, so the exit code is 0, yet the reason is filled in and repeated on
    // stderr: a row with status Created can still carry a reason. The other file's reason stays
    // null.
    QTest::newRow("copy forbidden, converted on request")
        << QStringList{"--ignore-copy-permission", "--format", "jsonl", "nocopy.pdf", "a.pdf"} << QByteArray() << pipe
        << 0
        << QByteArray("{\"input\":\"nocopy.pdf\",\"output\":\"txt/nocopy.txt\",\"status\":\"Created\","
                      "\"reason\":\"copying forbidden by the file; converted on "
                      "request\",\"pages\":1,\"ocr_pages\":[],\"bytes\":6,"
                      "\"seconds\":0}\n"
                      "{\"input\":\"a.pdf\",\"output\":\"txt/a.txt\",\"status\":\"Created\","
                      "\"reason\":null,\"pages\":1,\"ocr_pages\":[],\"bytes\":6,\"seconds\":0}\n")
        << QByteArray("nocopy.pdf: copying forbidden by the file; converted on request\n")
        << QStringList{"txt/nocopy.txt", "txt/a.txt"};
    // Inputs are dealt out in turn: of four, shard 1 of 2 gets the first and third, shard 2 the
    // second and fourth, here bad.pdf and notes.txt. The exit code speaks for this shard alone.
    QTest::newRow("shard 2 of 2") << QStringList{"--shard", "2/2", "a.pdf", "bad.pdf", "b.pdf", "notes.txt"}
                                  << QByteArray() << pipe << 1
                                  << QByteArray("bad.pdf\t-\tFailed\nnotes.txt\t-\tSkipped\n")
                                  << QByteArray(
                                         "bad.pdf: not a PDF file\nnotes.txt: not a document format Plainsmith reads\n")
                                  << QStringList();
#ifdef Q_OS_LINUX
    // The row cannot be written, which gives exit code 3, but the conversion came first and its
    // output stays.
    QTest::newRow("stdout full") << QStringList{"a.pdf"} << QByteArray() << Stdout::Full << 3 << QByteArray()
                                 << QByteArray() << QStringList{"txt/a.txt"};
#endif
#ifdef Q_OS_UNIX
    // With one job a.pdf is converted before its row fails, so txt/a.txt exists. The empty stderr
    // requires that no reason for bad.pdf is printed after that, and exit code 3 instead of 141
    // shows that SIGPIPE did not end the program.
    QTest::newRow("closed pipe") << QStringList{"--jobs", "1", "a.pdf", "b.pdf", "bad.pdf"} << QByteArray()
                                 << Stdout::Closed << 3 << QByteArray() << QByteArray() << QStringList{"txt/a.txt"};
#endif
    // Both folders place their x.pdf at out/x.txt. The first folder named keeps it, and the other
    // file becomes x.pdf.txt by the same rule as within one folder.
    QTest::newRow("two folders, one name, one output folder")
        << QStringList{"-o", "out", "tree", "twin"} << QByteArray() << pipe << 0
        << QByteArray("tree/x.pdf\tout/x.txt\tCreated\n"
                      "tree/sub/Z.PDF\tout/sub/Z.txt\tCreated\n"
                      "tree/sub/y.docx\tout/sub/y.txt\tCreated\n"
                      "twin/x.pdf\tout/x.pdf.txt\tCreated\n")
        << QByteArray() << QStringList{"out/x.txt", "out/x.pdf.txt"};
    // The text goes beside the file the kernel finds: ".." after a link.
    QTest::newRow("link, then ..") << QStringList{"into/../w.pdf"} << QByteArray() << pipe << 0
                                   << QByteArray("into/../w.pdf\tinto/../txt/w.txt\tCreated\n") << QByteArray()
                                   << QStringList{"outside/txt/w.txt"};
    QTest::newRow("missing folder") << QStringList{"no-such-folder", "a.pdf"} << QByteArray() << pipe << 1
                                    << QByteArray("no-such-folder\t-\tFailed\na.pdf\ttxt/a.txt\tCreated\n")
                                    << QByteArray("no-such-folder: not found\n") << QStringList{"txt/a.txt"};
    // The version is spelled out, so this row has to change together with the program's version.
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << pipe << 0
                             << QByteArray("plainsmith-convert 2.0.2\n") << QByteArray() << QStringList();

    // The rows from here on are about refusals. In those with exit code 2, stdout stays empty and
    // err holds the first line of stderr without its newline, because runs() compares just that
    // line.
    const QByteArray none;
    const QStringList nothing;
    QTest::newRow("no paths") << QStringList{"--quiet"} << none << pipe << 2 << none
                              << QByteArray("plainsmith-convert: no files given") << nothing;
    QTest::newRow("unknown option") << QStringList{"--bogus", "a.pdf"} << none << pipe << 2 << none
                                    << QByteArray("plainsmith-convert: unknown option --bogus") << nothing;
    QTest::newRow("jobs 0") << QStringList{"--jobs", "0", "a.pdf"} << none << pipe << 2 << none
                            << QByteArray("plainsmith-convert: --jobs wants a number from 1 to 1024, not 0") << nothing;
    QTest::newRow("shard 3 of 2") << QStringList{"--shard=3/2", "a.pdf"} << none << pipe << 2 << none
                                  << QByteArray("plainsmith-convert: --shard wants K/N with 1 <= K <= N, not 3/2")
                                  << nothing;
    QTest::newRow("format csv") << QStringList{"--format", "csv", "a.pdf"} << none << pipe << 2 << none
                                << QByteArray("plainsmith-convert: --format wants tsv or jsonl, not csv") << nothing;
    QTest::newRow("value missing") << QStringList{"a.pdf", "--output-dir"} << none << pipe << 2 << none
                                   << QByteArray("plainsmith-convert: option --output-dir needs a value") << nothing;
    // 3 << 20 is 3 MiB of "x" without a newline, three times the 1 MiB allowed for an entry. The
    // program has to give up on the list instead of collecting input without end.
    QTest::newRow("endless list entry") << QStringList{"--files-from", "-", "a.pdf"} << QByteArray(3 << 20, 'x') << pipe
                                        << 2 << none
                                        << QByteArray("plainsmith-convert: the list holds an entry longer than 1 MiB "
                                                      "(a NUL-separated list needs -0)")
                                        << nothing;
    // This one ends with 1, not 2: the command line is well formed, and that the pages don't fit
    // shows only when each document is read. Hence both files have a row and both lines of stderr
    // are compared.
    QTest::newRow("pages beyond the document") << QStringList{"--pages", "5-9", "a.pdf", "clash/n.docx"} << none << pipe
                                               << 1 << QByteArray("a.pdf\t-\tFailed\nclash/n.docx\t-\tFailed\n")
                                               << QByteArray("a.pdf: --pages 5-9: the document has 1 pages\n"
                                                             "clash/n.docx: --pages applies to paged formats only\n")
                                               << nothing;
    QTest::newRow("pages misspelt") << QStringList{"--pages", "3-1", "a.pdf"} << none << pipe << 2 << none
                                    << QByteArray("plainsmith-convert: --pages wants pages such as 1-5,9, not 3-1")
                                    << nothing;
    QTest::newRow("to xml") << QStringList{"--to", "xml", "a.pdf"} << none << pipe << 2 << none
                            << QByteArray("plainsmith-convert: --to wants text, json or markdown, not xml") << nothing;
    QTest::newRow("markdown on stdout, two inputs")
        << QStringList{"--to", "markdown", "--stdout", "a.pdf", "b.pdf"} << none << pipe << 2 << none
        << QByteArray("plainsmith-convert: --stdout with --to markdown takes one file; use --to json for several")
        << nothing;
    QTest::newRow("text on stdout, two inputs")
        << QStringList{"--stdout", "a.pdf", "b.pdf"} << none << pipe << 2 << none
        << QByteArray("plainsmith-convert: --stdout with --to text takes one file; use --to json for several")
        << nothing;
    // A folder counts as several files whatever it holds, so it is refused as two inputs are.
    QTest::newRow("text on stdout, a folder")
        << QStringList{"--stdout", "tree"} << none << pipe << 2 << none
        << QByteArray("plainsmith-convert: --stdout with --to text takes one file; use --to json for several")
        << nothing;
    QTest::newRow("stdin without --stdout")
        << QStringList{"--to", "json", "-"} << none << pipe << 2 << none
        << QByteArray("plainsmith-convert: - as an input needs --stdout") << nothing;
    QTest::newRow("stdin as list and document")
        << QStringList{"--to", "json", "--stdout", "--files-from", "-", "-"} << none << pipe << 2 << none
        << QByteArray("plainsmith-convert: standard input cannot be both a document and a list") << nothing;
    QTest::newRow("missing list") << QStringList{"--files-from", "nope.txt"} << none << pipe << 2 << none
                                  << QByteArray("plainsmith-convert: cannot read the list nope.txt: No such file or "
                                                "directory")
                                  << nothing;
}

void TestConvertCli::runs()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(Stdout, stdoutKind);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, written);

    QTemporaryDir dir;
    // Each row gets a fixture of its own, since a run leaves outputs behind that would change what
    // the next one finds, above all with --skip-existing.
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;

    const Result result = run(dir.path(), arguments, input, stdoutKind);
    QCOMPARE(result.exitCode, exitCode);
    // For a usage error more text may follow the message, so only the first line counts. In the
    // other cases the whole of stderr has to match, which also shows that nothing unexpected was
    // printed.
    if (exitCode == 2) {
        QCOMPARE(result.err.left(result.err.indexOf('\n')), err);
    } else {
        QCOMPARE(sortedLines(result.err), sortedLines(err));
    }
    // The folder's name is random, so $D is filled in here, in file system bytes because the
    // output is bytes. Seconds are evened out on the actual side; the expected rows already hold
    // 0.
    QCOMPARE(sortedLines(withoutSeconds(result.out)), sortedLines(out.replace("$D", QFile::encodeName(dir.path()))));
    // A copy, not a reference, because the name is rewritten: "out$D/a.txt" becomes
    // "out/tmp/abc/a.txt" for a fixture in /tmp/abc, and is then looked up below the fixture.
    for (QString file : written) {
        file.replace(QStringLiteral("$D"), dir.path());
        QVERIFY2(QFileInfo::exists(dir.filePath(file)), qPrintable(file));
    }
}

// Guards against an option that works but is not documented: a new option has to be added to this
// list by hand. The words are searched as plain substrings of what --help prints.
void TestConvertCli::helpNamesEveryOption()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Result result = run(dir.path(), {QStringLiteral("--help")});
    QCOMPARE(result.exitCode, 0);
    for (const char* option : {"--jobs",
                               "--output-dir",
                               "--files-from",
                               "--null",
                               "-0",
                               "--format",
                               "tsv",
                               "jsonl",
                               "--skip-existing",
                               "--no-ocr",
                               "--ocr-languages",
                               "--comments",
                               "--ignore-copy-permission",
                               "--password-file",
                               "PLAINSMITH_PASSWORDS_FILE",
                               "--shard",
                               "--to",
                               "--stdout",
                               "--pages",
                               "--join-hyphens",
                               "--quiet",
                               "--help",
                               "--version",
                               "  --  "}) {
        // The last entry has two spaces on each side so that it finds the help's own entry for
        // "--"; a bare "--" would be found at the start of any long option.
        QVERIFY2(result.out.contains(option), option);
    }
    QVERIFY(result.err.isEmpty());
}

// The same document is converted with and without the option, so the first row shows that comments
// are left out unless asked for.
void TestConvertCli::commentsOption_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("off") << QStringList() << QByteArray("Draft\n");
    QTest::newRow("--comments") << QStringList{"--comments"}
                                << QByteArray("Draft\n[Comment: Ann: Check the figures]\n[Comment: Bob: Done]\n");
}

// The option travels to the worker: a comment and its reply follow the text.
void TestConvertCli::commentsOption()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(DocxFixtures::writeCommentedDocx(dir.filePath(QStringLiteral("c.docx"))));
    const Result result = run(dir.path(), options + QStringList{QStringLiteral("c.docx")});
    QCOMPARE(result.exitCode, 0);
    // Line ends are evened out to "\n", so the expected text holds on Windows as well.
    QCOMPARE(TestFiles::readAll(dir.filePath(QStringLiteral("txt/c.txt"))).replace("\r\n", "\n"), text);
}

// The password that opens both documents is "secret". The CRLF row would fail if the carriage
// return stayed part of the password. The environment row has a blank first line and no newline
// after the last, and must still reach "secret". A line of 2000 bytes is refused outright, with
// the exit code of a usage error.
void TestConvertCli::passwords_data()
{
    QTest::addColumn<QByteArray>("file");      // the password file's contents; empty: none given
    QTest::addColumn<bool>("fromEnvironment"); // named by the variable rather than the option
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason"); // on stderr; empty: converted
    QTest::newRow("none") << QByteArray() << false << 1 << QByteArray("password protected");
    QTest::newRow("wrong") << QByteArray("guess-one\nguess-two\n") << false << 1 << QByteArray("password protected");
    QTest::newRow("second line, CRLF") << QByteArray("guess-one\r\nsecret\r\n") << false << 0 << QByteArray();
    QTest::newRow("environment") << QByteArray("\nguess-one\nsecret") << true << 0 << QByteArray();
    QTest::newRow("too long") << QByteArray(2000, 'g') << false << 2 << QByteArray("not a password");
}

// A PDF opened with a user password and a Word package saved with one
// convert; no password ever shows.
void TestConvertCli::passwords()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fromEnvironment);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.pdf"));
    // The plain PDF serves only to make the locked copy and is then removed, which leaves that
    // copy as the one PDF in the folder.
    QVERIFY(PdfFixtures::writePdf(plain, {QStringLiteral("unlocked words")}));
    QVERIFY(PdfFixtures::writeLockedCopy(plain, dir.filePath(QStringLiteral("locked.pdf")),
                                         PdfFixtures::Lock::UserPassword));
    QVERIFY(QFile::remove(plain));
    // The Word package is encrypted as a whole and put inside a compound file, so from outside it
    // is no longer a ZIP file although its name still ends in .docx.
    const QByteArray package =
        DocxFixtures::docxBytes(DocxFixtures::wrapBody("<w:p><w:r><w:t>sealed words</w:t></w:r></w:p>"));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("sealed.docx")),
                                 DocFixtures::compoundFile(OfficeCryptoFixtures::encryptedStreams(
                                     package, "secret", OfficeCryptoFixtures::Scheme::Agile))));

    QStringList arguments;
    const QString list = dir.filePath(QStringLiteral("passwords.txt"));
    // An empty `file` column means no password list: neither the option nor the variable is set.
    // Otherwise exactly one of the two names the list, so a row tests one way in at a time.
    if (!file.isEmpty()) {
        QVERIFY(TestFiles::writeFile(list, file));
        if (fromEnvironment)
            qputenv("PLAINSMITH_PASSWORDS_FILE", QFile::encodeName(list));
        else
            arguments << QStringLiteral("--password-file") << list;
    }
    const Result result =
        run(dir.path(), arguments + QStringList{QStringLiteral("locked.pdf"), QStringLiteral("sealed.docx")});
    // The variable is set in the test process itself, where the child inherits it. It is cleared
    // before the checks because a failing QCOMPARE returns at once and would leave it set for the
    // rows that follow.
    qunsetenv("PLAINSMITH_PASSWORDS_FILE");

    QCOMPARE(result.exitCode, exitCode);
    // An empty reason is found in any output, so this line checks nothing for the rows that
    // convert. For the failing rows the reason must then appear twice, once for the PDF and once
    // for the Word document; a refused list stops before either.
    QVERIFY2(result.err.contains(reason), result.err.constData());
    if (!reason.isEmpty() && exitCode == 1)
        QCOMPARE(result.err.count(reason), 2);
    // "gggg" is a piece of the 2000-byte line, so even a shortened quotation of it in the message
    // would be noticed.
    for (const QByteArray& password : {QByteArray("secret"), QByteArray("guess-one"), QByteArray("gggg")}) {
        QVERIFY(!result.out.contains(password));
        QVERIFY(!result.err.contains(password));
    }
    if (exitCode == 0) {
        QCOMPARE(TestFiles::readAll(dir.filePath(QStringLiteral("txt/locked.txt"))).trimmed(),
                 QByteArray("unlocked words"));
        QCOMPARE(TestFiles::readAll(dir.filePath(QStringLiteral("txt/sealed.txt"))).trimmed(),
                 QByteArray("sealed words"));
    }
}

// Names are given out in input order, so how many files are converted at a
// time changes no output.
void TestConvertCli::parallelRunNamesOutputsAsSerialRun()
{
    QTemporaryDir dir;
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;
    // clash is named twice, with one of its files in between, so the same sources come up several
    // times. Handing out names has to cope with the repeats as well as with the clash itself.
    const QStringList inputs{QStringLiteral("tree"), QStringLiteral("clash"), QStringLiteral("clash/n.docx"),
                             QStringLiteral("clash")};
    const Result serial = run(dir.path(), QStringList{"--jobs", "1", "-o", "serial"} + inputs);
    QCOMPARE(serial.exitCode, 0);
    const Result parallel = run(dir.path(), QStringList{"--jobs", "4", "-o", "parallel"} + inputs);
    QCOMPARE(parallel.exitCode, 0);

    // Names and contents are both compared, so a swap of n.txt with its longer-named neighbour
    // would show even though the set of names stays the same.
    const QMap<QString, QByteArray> serialFiles = filesBeneath(dir.filePath(QStringLiteral("serial")));
    QCOMPARE(filesBeneath(dir.filePath(QStringLiteral("parallel"))), serialFiles);
    // n.pdf and n.docx: the one the walk finds first keeps n.txt.
    QVERIFY(serialFiles.contains(QStringLiteral("n.txt")));
    // Either is accepted because this test does not settle which of the two files a walk finds
    // first; it only requires that both runs agree.
    QVERIFY(serialFiles.contains(QStringLiteral("n.pdf.txt")) || serialFiles.contains(QStringLiteral("n.docx.txt")));
    // The two reports may differ in nothing but the output folder's name and the order of rows, so
    // the name is replaced and both sides are sorted. The copy is needed because `parallel` is
    // const.
    QCOMPARE(sortedLines(QByteArray(parallel.out).replace("parallel/", "serial/")), sortedLines(serial.out));
}

void TestConvertCli::shardsTogetherMakeOneRun()
{
    QTemporaryDir dir;
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;
    // The inputs hold six documents, two of them the clashing pair. A shard that named only its
    // own files could give both of those n.txt, and in the shared folder "parts" one would
    // overwrite the other.
    const QStringList inputs{QStringLiteral("clash"), QStringLiteral("tree"), QStringLiteral("a.pdf")};
    const Result whole = run(dir.path(), QStringList{"-o", "whole"} + inputs);
    QCOMPARE(whole.exitCode, 0);
    // Collects the rows of the three runs. Duplicates survive the sorting, so the comparison with
    // the whole run also shows that no file was converted by two shards and none left out.
    QByteArray rows;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const Result part = run(dir.path(), QStringList{"-o", "parts", "--shard", shard} + inputs);
        QCOMPARE(part.exitCode, 0);
        rows += part.out;
    }
    QCOMPARE(filesBeneath(dir.filePath(QStringLiteral("parts"))), filesBeneath(dir.filePath(QStringLiteral("whole"))));
    QCOMPARE(sortedLines(rows.replace("parts/", "whole/")), sortedLines(whole.out));
}

// An output written from another source under a name it had in an earlier
// run is converted again, not taken as up to date.
void TestConvertCli::skipExistingTrustsOnlyItsOwnOutput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The two names differ only in case, so the file system has to tell them apart. In the first
    // run a.pdf comes first and takes txt/a.txt.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("a.pdf")), {QStringLiteral("lower")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("a.PDF")), {QStringLiteral("upper")}));
    const Result first = run(dir.path(), {QStringLiteral("a.pdf"), QStringLiteral("a.PDF")});
    QCOMPARE(first.exitCode, 0);
    QVERIFY(TestFiles::readAll(dir.filePath(QStringLiteral("txt/a.txt"))).contains("lower"));
    // With a.pdf gone, a.PDF is the sole claimant to txt/a.txt, which still holds "lower" and is
    // newer than a.PDF. By time alone it would pass as up to date.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("a.pdf"))));

    const Result second = run(dir.path(), {QStringLiteral("--skip-existing"), QStringLiteral("a.PDF")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.out, QByteArray("a.PDF\ttxt/a.txt\tCreated\n"));
    QVERIFY(TestFiles::readAll(dir.filePath(QStringLiteral("txt/a.txt"))).contains("upper"));

    // Its own output, newer than it, is up to date.
    const Result third = run(dir.path(), {QStringLiteral("--skip-existing"), QStringLiteral("a.PDF")});
    QCOMPARE(third.out, QByteArray("a.PDF\ttxt/a.txt\tSkipped\n"));
}

#ifdef Q_OS_LINUX

namespace {

// Runs `program` with arguments given as bytes, as a shell passes them.
Result runWithBytes(const QString& folder, const QByteArray& program, const std::vector<QByteArray>& arguments)
{
    // QProcess takes its arguments as QString, which cannot carry a byte that is not valid UTF-8,
    // so the program is started by hand. Its output goes to files instead of pipes: with nobody
    // reading, a full pipe would block the child while the parent sits in waitpid.
    Result result;
    std::vector<QByteArray> bytes{program};
    bytes.insert(bytes.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray outPath = dir + "/stdout.log";
    const QByteArray errPath = dir + "/stderr.log";
    // Fork, redirection and exit codes work as in runWithClosedStdout(), except that stdout goes
    // to a file too and the wait has no time limit.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(dir.constData()) != 0 || out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        ::execv(program.constData(), argv.data());
        ::_exit(126);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = TestFiles::readAll(QFile::decodeName(outPath));
    result.err = TestFiles::readAll(QFile::decodeName(errPath));
    // The logs lie inside the folder under test, so they are removed after reading to leave it as
    // the program left it.
    QFile::remove(QFile::decodeName(outPath));
    QFile::remove(QFile::decodeName(errPath));
    return result;
}

bool writePdfAt(const QByteArray& path, const QString& text)
{
    // The fixture writer takes a QString path, which cannot spell these names. The PDF is
    // therefore written as made.pdf in the same folder and renamed by its bytes; staying in one
    // folder keeps the rename within one file system. `path` must contain a slash.
    const QString temporary = QFile::decodeName(path.left(path.lastIndexOf('/'))) + QStringLiteral("/made.pdf");
    return PdfFixtures::writePdf(temporary, {text})
           && ::rename(QFile::encodeName(temporary).constData(), path.constData()) == 0;
}

} // namespace

// A name in Latin-1 is not opened by the name its U+FFFD spelling gives,
// which here belongs to another file; each such entry gets its own row.
void TestConvertCli::undecodableNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("odd")));
    // The bytes e9 and e8 standing alone are not valid UTF-8, and both decode to U+FFFD. The third
    // name really contains U+FFFD, as ef bf bd, so it is the file that would be opened if the
    // converter went by the decoded name.
    QVERIFY(writePdfAt(root + "/odd/caf\xe9.pdf", QStringLiteral("latin")));
    QVERIFY(writePdfAt(root + "/odd/caf\xe8.pdf", QStringLiteral("grave")));
    QVERIFY(writePdfAt(root + "/odd/caf\xef\xbf\xbd.pdf", QStringLiteral("decoy")));
    const QByteArray program = QByteArrayLiteral(PLAINSMITH_CONVERT);

    // Exit code 1 and the absence of odd/txt together show that "decoy" was not converted in place
    // of the file that was named.
    const Result given = runWithBytes(dir.path(), program, {QByteArray("odd/caf\xe9.pdf")});
    QCOMPARE(given.exitCode, 1);
    QCOMPARE(given.out, QByteArray("odd/caf\xef\xbf\xbd.pdf\t-\tFailed\n"));
    QCOMPARE(given.err, QByteArray("odd/caf\xef\xbf\xbd.pdf: file name is not valid UTF-8\n"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("odd/txt"))));

    const Result walked = runWithBytes(dir.path(), program, {QByteArray("odd")});
    QCOMPARE(walked.exitCode, 1);
    const QList<QByteArray> rows = sortedLines(walked.out);
    QCOMPARE(rows.size(), 3);
    // The walk finds three files whose names look the same once decoded, and each gets a row. The
    // file truly named with U+FFFD is refused too, since after decoding it cannot be told from the
    // other two.
    for (const QByteArray& row : rows)
        QCOMPARE(row, QByteArray("odd/caf\xef\xbf\xbd.pdf\t-\tFailed"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("odd/txt"))));
}

namespace {

// Stands in for plainsmith-worker and lies as FAKE_WORKER_MODE says.
const char fakeWorker[] = R"(#!/usr/bin/env python3
import os, struct, sys
mode = os.environ.get('FAKE_WORKER_MODE', '')
out, given = sys.stdout.buffer, sys.stdin.buffer
def send(kind, payload):
    out.write(kind + struct.pack('>Q', len(payload)) + payload)
    out.flush()
def qstring(text):
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data
def document(text):
    # Its format, no headers or footers, a form feed between pages, no line
    # for an empty body, nine empty metadata fields, no raw values, then one
    # page without blocks.
    data = text.encode()
    return (qstring('pdf') + struct.pack('>II', 0, 0) + qstring('\f') + b'\0' + qstring('') * 9
            + struct.pack('>I', 0) + struct.pack('>I', 1)
            + struct.pack('>IIi', len(data), 0, 1) + data)
missing = {'unconfined': 'system call filter (seccomp is not available)',
           'nolandlock': 'file system rules (the kernel has no Landlock)'}.get(mode, '')
send(b'C', bytes([1 if mode == 'unconfined' else 0]) + missing.encode())
while True:
    header = given.read(9)
    if len(header) < 9:
        break
    payload = given.read(struct.unpack('>Q', header[1:])[0])
    size = struct.unpack('>I', payload[:4])[0]
    path = payload[4:4 + size].decode('utf-16-be')
    send(b'A', b'')
    if mode == 'control':
        send(b'F', 'bad \x1b]0;owned\x07 file'.encode())
    elif mode == 'negative':
        send(b'T', struct.pack('>i', -5) + b'text')
    elif mode == 'oversized':
        out.write(b'T' + struct.pack('>Q', 1 << 31) + b'\0' * 4096)
        out.flush()
    elif mode == 'ocrpages':
        # Pages read by OCR out of order, then a text that never counts.
        send(b'O', struct.pack('>ii', 3, 2))
        send(b'T', struct.pack('>i', 1) + document('text'))
    else:
        if mode == 'swap':
            # The folder the walk found the file in becomes a link to elsewhere.
            folder = os.path.dirname(path)
            os.rename(folder, folder + '.moved')
            os.symlink(os.environ['FAKE_WORKER_OUTSIDE'], folder)
        send(b'T', struct.pack('>i', 1) + document('text of ' + os.path.basename(path)))
    if mode == 'dies':
        sys.exit(0)
)";

} // namespace

// The mode selects what the script sends in place of a proper reply. A frame on the pipe is one
// type byte, a length of eight bytes with the highest first, and the payload. The script opens
// with a confinement report, and answers a request with an acceptance and then the reply its mode
// calls for.
void TestConvertCli::lyingWorker_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");     // the rows, in any order
    QTest::addColumn<QByteArrayList>("err"); // what stderr holds, each exactly once

    const QByteArray twoFailed("a.pdf\t-\tFailed\nb.pdf\t-\tFailed\n");
    const QByteArray damaged("the converter sent a damaged reply");
    // The report's first byte is 1 in this mode, so documents are refused unless
    // --allow-unconfined is given. The warning still comes once for the run, while the refusal
    // comes once for each file.
    QTest::newRow("unconfined: refused") << "unconfined" << QStringList{"a.pdf", "b.pdf"} << 1 << twoFailed
                                         << QByteArrayList{"warning: documents are read without system call filter",
                                                           "a.pdf: the converter cannot be confined on this system",
                                                           "b.pdf: the converter cannot be confined on this system"};
    QTest::newRow("unconfined: allowed") << "unconfined"
                                         << QStringList{"--allow-unconfined", "--jobs", "2", "a.pdf", "b.pdf"} << 0
                                         << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tCreated\n")
                                         << QByteArrayList{"warning: documents are read without system call filter"};
    // Here the first byte is 0 but a lacking protection is named: the files are converted without
    // any extra option, and the warning is the one trace of it. Two jobs may start two workers,
    // each with the same report, yet the warning may appear just once.
    QTest::newRow("no Landlock: named once") << "nolandlock" << QStringList{"--jobs", "2", "a.pdf", "b.pdf"} << 0
                                             << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tCreated\n")
                                             << QByteArrayList{"warning: documents are read without file system rules"};
    // The reason the script sends holds an escape sequence that would set a terminal's title. It
    // has to arrive with its control bytes written out as \x1b and \x07; the newline at the end of
    // the expected text shows that nothing follows the reason.
    QTest::newRow("control characters in a reason")
        << "control" << QStringList{"a.pdf"} << 1 << QByteArray("a.pdf\t-\tFailed\n")
        << QByteArrayList{"a.pdf: bad \\x1b]0;owned\\x07 file\n"};
    QTest::newRow("negative page count") << "negative" << QStringList{"a.pdf", "b.pdf"} << 1 << twoFailed
                                         << QByteArrayList{"a.pdf: " + damaged, "b.pdf: " + damaged};
    // The frame announces 1 << 31 bytes, or 2 GiB, but only 4096 follow. The converter has to
    // judge by the length alone; waiting for the rest would get it nowhere, as the script sends no
    // more.
    QTest::newRow("oversized text frame") << "oversized" << QStringList{"a.pdf", "b.pdf"} << 1 << twoFailed
                                          << QByteArrayList{"a.pdf: " + damaged, "b.pdf: " + damaged};
    QTest::newRow("OCR pages out of order") << "ocrpages" << QStringList{"a.pdf", "b.pdf"} << 1 << twoFailed
                                            << QByteArrayList{"a.pdf: " + damaged, "b.pdf: " + damaged};
    // The script exits after each reply, so with one job the second and third file each need a new
    // worker. The files must all be converted and stderr must not mention a failure for any of
    // them.
    QTest::newRow("dies between files")
        << "dies" << QStringList{"--jobs", "1", "a.pdf", "b.pdf", "c.pdf"} << 0
        << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tCreated\nc.pdf\ttxt/c.txt\tCreated\n")
        << QByteArrayList{};
}

// The command line with a worker that lies on its pipe: every file gets its
// row, nothing reaches the terminal raw, the run never aborts.
void TestConvertCli::lyingWorker()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArrayList, err);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // The converter is copied into a folder of its own so that the script can lie beside it under
    // the worker's name; the built worker stays untouched. The script needs the execute
    // permission, and python3 on the PATH.
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    // The converter looks for its worker beside itself.
    const QString program = root.filePath(QStringLiteral("bin/plainsmith-convert"));
    QVERIFY(QFile::copy(QStringLiteral(PLAINSMITH_CONVERT), program));
    const QString worker = root.filePath(QStringLiteral("bin/plainsmith-worker"));
    QVERIFY(TestFiles::writeFile(worker, fakeWorker));
    QVERIFY(QFile::setPermissions(worker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        QVERIFY(TestFiles::writeFile(root.filePath(QString::fromLatin1(name)), "%PDF-1.4 stand-in"));

    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Starts from the test's own environment because the script's first line looks up python3
    // through PATH; an environment with the mode alone would not find it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_WORKER_MODE"), mode);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    QVERIFY(process.waitForStarted(60000));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    // A crash also ends the wait successfully, so the kind of exit is checked apart from the exit
    // code.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Reading empties QProcess's buffer, so the text is kept for the checks below, which look at
    // it several times.
    const QByteArray errors = process.readAllStandardError();
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(sortedLines(process.readAllStandardOutput()), sortedLines(out));
    for (const QByteArray& expected : err)
        QVERIFY2(errors.count(expected) == 1, errors.constData());
    // Holds for every mode: no raw escape byte may reach stderr.
    QVERIFY2(!errors.contains('\x1b'), errors.constData());
}

// The folder a file was found in, swapped for a link while the file is
// converted: the text is not written through the link.
void TestConvertCli::swappedFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    // "elsewhere" is where the link will lead. It starts empty, so anything found in it at the end
    // was written through the link.
    for (const char* folder : {"bin", "tree/sub", "elsewhere"})
        QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    const QString program = root.filePath(QStringLiteral("bin/plainsmith-convert"));
    QVERIFY(QFile::copy(QStringLiteral(PLAINSMITH_CONVERT), program));
    const QString worker = root.filePath(QStringLiteral("bin/plainsmith-worker"));
    QVERIFY(TestFiles::writeFile(worker, fakeWorker));
    QVERIFY(QFile::setPermissions(worker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(TestFiles::writeFile(root.filePath(QStringLiteral("tree/sub/x.pdf")), "%PDF-1.4 stand-in"));

    QProcess process;
    process.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Once asked to read x.pdf, the script renames tree/sub to tree/sub.moved, puts a link to
    // `elsewhere` in its place, and then sends a valid text. The swap thus happens after the walk
    // has found the file and before its output is written to tree/sub/txt.
    environment.insert(QStringLiteral("FAKE_WORKER_MODE"), QStringLiteral("swap"));
    environment.insert(QStringLiteral("FAKE_WORKER_OUTSIDE"), root.filePath(QStringLiteral("elsewhere")));
    process.setProcessEnvironment(environment);
    process.start(program, {QStringLiteral("tree")});
    QVERIFY(process.waitForStarted(60000));
    QVERIFY(process.waitForFinished(120000));
    // Both outputs are compared exactly: one row, one reason. The reason names the component that
    // turned into a link, here sub, and the file counts as Failed although its text arrived
    // intact.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("tree/sub/x.pdf\t-\tFailed\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray("tree/sub/x.pdf: a link named sub is in the way\n"));
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(QDir(root.filePath(QStringLiteral("elsewhere"))).isEmpty());
}

#endif

// In these rows bad.pdf has no entry among the sources, because a failed input gives no object on
// stdout, only a line in the report. An empty text means that just the number of pages is checked,
// except for empty.docx, whose text really is empty.
void TestConvertCli::jsonOnStdout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("sources"); // of the objects on stdout, in order
    QTest::addColumn<QStringList>("texts");   // their pages joined by form feeds

    // The first input is the slower: input order, not finishing order.
    QTest::newRow("two inputs in input order")
        << QStringList{"--jobs", "2", "long.pdf", "clash/n.docx"} << QByteArray()
        << QStringList{"long.pdf", "clash/n.docx"} << QStringList{QString(), QStringLiteral("from docx")};
    // meta.pdf comes last on purpose: the metadata checks in jsonOnStdout() read the last object.
    QTest::newRow("a folder and a failure")
        << QStringList{"tree/sub", "bad.pdf", "meta.pdf"} << QByteArray()
        << QStringList{"tree/sub/y.docx", "tree/sub/Z.PDF", "meta.pdf"}
        << QStringList{QStringLiteral("why"), QStringLiteral("zed"), QStringLiteral("Meta")};
    // Without a file name the converter has no extension to go by and has to recognise the Word
    // document from its bytes. The source is then given as "-".
    QTest::newRow("a document from a pipe") << QStringList{"-"} << DocxFixtures::docxBytes(docxWith("piped"))
                                            << QStringList{"-"} << QStringList{QStringLiteral("piped")};
    // long.pdf has 300 pages, so 400 matches none and is passed over; a choice fails when no page
    // is left, as "pages beyond the document" shows. The line ends around each form feed belong to
    // the pages' own texts: the middle page is "\npage 3\n\n".
    QTest::newRow("some pages") << QStringList{"--pages", "2-3,299,400", "long.pdf"} << QByteArray()
                                << QStringList{"long.pdf"}
                                << QStringList{QStringLiteral("page 2\n\n\f\npage 3\n\n\f\npage 299")};
    QTest::newRow("an empty document") << QStringList{"empty.docx"} << QByteArray() << QStringList{"empty.docx"}
                                       << QStringList{QString()};
    QTest::newRow("a Word document's pages, header and footer")
        << QStringList{"pages.docx"} << QByteArray() << QStringList{"pages.docx"}
        << QStringList{QStringLiteral("Head\nOne\nTwo\nFoot")};
}

// Every object on stdout is one line, valid by the schema in docs/, and its
// pages joined by form feeds are the text output.
void TestConvertCli::jsonOnStdout()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, texts);

    QTemporaryDir dir;
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;
    // 300 pages make this document take clearly longer than the one-line Word file it is paired
    // with, so output in finishing order would put the Word file first.
    QStringList pages;
    for (int i = 0; i < 300; ++i)
        pages << QStringLiteral("page %1").arg(i + 1);
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("long.pdf")), pages));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("empty.docx")), DocxFixtures::wrapBody({})));
    // The lastRenderedPageBreak mark between "One" and "Two" is what gives this document two
    // pages. Header and footer are separate parts of the package, reached through the
    // relationships below.
    QVERIFY(DocxFixtures::writeDocx(
        dir.filePath(QStringLiteral("pages.docx")),
        DocxFixtures::wrapBody("<w:p><w:r><w:t>One</w:t></w:r></w:p><w:p><w:r><w:lastRenderedPageBreak/><w:t>Two</w:t>"
                               "</w:r></w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
                               "<w:footerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>"),
        {{QStringLiteral("word/_rels/document.xml.rels"),
          DocxFixtures::relationships({{"header", "header1.xml"}, {"footer", "footer1.xml"}})},
         {QStringLiteral("word/header1.xml"), DocxFixtures::wrapPart("w:hdr", "<w:p><w:r><w:t>Head</w:t></w:r></w:p>")},
         {QStringLiteral("word/footer1.xml"),
          DocxFixtures::wrapPart("w:ftr", "<w:p><w:r><w:t>Foot</w:t></w:r></w:p>")}}));
    // The objects are numbered by their place in the list, from 1 to 6, and the last argument
    // names object 6 as the document information. /Length 35 is the exact size of the drawing line
    // from "BT" to "ET", so a change to that line has to change the number. The second date is
    // malformed on purpose.
    QVERIFY(TestFiles::writeFile(
        dir.filePath(QStringLiteral("meta.pdf")),
        PdfFixtures::handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                                     "<< /Length 35 >>\nstream\nBT /F1 12 Tf 72 720 Td (Meta) Tj ET\nendstream",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                     "<< /Title (Meta) /CreationDate (D:20240131120000+01'00') /ModDate (D:2024x) >>"},
                                    "/Info 6 0 R")));

    const Result result = run(dir.path(), QStringList{"--to", "json", "--stdout"} + arguments, input);
    QCOMPARE(result.exitCode, arguments.contains(QStringLiteral("bad.pdf")) ? 1 : 0);
    // The output ends in a newline, so the last piece of the split must be empty and is taken off.
    // What remains has to be one line for each expected source.
    QList<QByteArray> lines = result.out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), sources.size());
    for (int i = 0; i < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines[i], &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(object.value(QStringLiteral("source")).toString(), sources[i]);
        QStringList joined;
        QList<int> numbers;
        for (const QJsonValue page : object.value(QStringLiteral("pages")).toArray()) {
            joined << page.toObject().value(QStringLiteral("text")).toString();
            numbers << page.toObject().value(QStringLiteral("number")).toInt();
        }
        // The pages keep their numbers in the document; they are not counted anew from 1.
        if (arguments.contains(QStringLiteral("--pages")))
            QCOMPARE(numbers, QList<int>({2, 3, 299}));
        // page_count is the number of pages delivered: 3 for the row that picks pages from
        // long.pdf, not 300.
        QCOMPARE(object.value(QStringLiteral("page_count")).toInt(), joined.size());
        // The headers, the pages (a Word document's meet at line ends), the
        // footers: the text output.
        const bool word = object.value(QStringLiteral("format")).toString() == QLatin1String("docx");
        const QStringList headers = object.value(QStringLiteral("headers")).toVariant().toStringList();
        const QStringList footers = object.value(QStringLiteral("footers")).toVariant().toStringList();
        const QString body = joined.join(word ? QLatin1Char('\n') : QLatin1Char('\f'));
        // An empty body is left out of the list instead of joined as an empty string, which would
        // add a blank line between headers and footers.
        const QStringList text = headers + (body.isEmpty() ? QStringList() : QStringList{body}) + footers;
        if (sources[i] == QLatin1String("pages.docx")) {
            QCOMPARE(joined, QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
            QCOMPARE(headers, QStringList{QStringLiteral("Head")});
            QCOMPARE(footers, QStringList{QStringLiteral("Foot")});
        }
        // An empty expected text for anything but empty.docx marks long.pdf, whose 300 pages are
        // counted instead of spelled out.
        if (!texts[i].isEmpty() || sources[i] == QLatin1String("empty.docx"))
            QCOMPARE(text.join(QLatin1Char('\n')), texts[i]);
        else
            QCOMPARE(joined.size(), 300);
    }
    // The report went to stderr.
    QVERIFY(result.err.contains("\t-\tCreated\n"));
    // The creation date can be read and is given in ISO form. The modification date "D:2024x"
    // cannot: the field is null and the original string is kept under "raw". Fields without a
    // value have to be present as null, since isNull() is false for a key that does not exist.
    if (sources.contains(QStringLiteral("meta.pdf"))) {
        const QJsonObject metadata =
            QJsonDocument::fromJson(lines.last()).object().value(QStringLiteral("metadata")).toObject();
        QCOMPARE(metadata.value(QStringLiteral("title")).toString(), QStringLiteral("Meta"));
        QCOMPARE(metadata.value(QStringLiteral("created")).toString(), QStringLiteral("2024-01-31T12:00:00+01:00"));
        QVERIFY(metadata.value(QStringLiteral("modified")).isNull());
        QCOMPARE(metadata.value(QStringLiteral("raw")).toObject().value(QStringLiteral("modified")).toString(),
                 QStringLiteral("D:2024x"));
        QVERIFY(metadata.value(QStringLiteral("author")).isNull());
    }

    // The schema, by a validator that knows JSON Schema, not by this test.
    QProcess validator;
    // The script validates stdin line by line and ends with an error at the first object that does
    // not fit, leaving the explanation on stderr. The format checker has to be passed in, because
    // jsonschema otherwise ignores "format" keywords. python3 and its jsonschema module must be
    // installed for this test to pass.
    validator.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                QStringLiteral("import json, sys, jsonschema\n"
                                                               "schema = json.load(open(sys.argv[1]))\n"
                                                               "for line in sys.stdin:\n"
                                                               "    jsonschema.validate(json.loads(line), schema,"
                                                               " format_checker=jsonschema.FormatChecker())\n"),
                                                QStringLiteral(PLAINSMITH_SOURCE_DIR "/docs/json-output.schema.json")});
    QVERIFY(validator.waitForStarted(60000));
    validator.write(result.out);
    validator.closeWriteChannel();
    QVERIFY(validator.waitForFinished(120000));
    QVERIFY2(validator.exitCode() == 0, validator.readAllStandardError().constData());
}

// The JSONL report names the pages whose text OCR gave, on every row.
void TestConvertCli::ocrPagesInReport()
{
    if (!OcrEngine().isAvailable())
        QSKIP("Tesseract or its English data is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog.");
    // The flag says whether a page is drawn as a picture. Page 1 carries real text and pages 2 and
    // 3 only pictures of it, so OCR is expected for exactly those two.
    QVERIFY(PdfFixtures::writeScannedPdf(dir.filePath(QStringLiteral("mixed.pdf")),
                                         {{QStringLiteral("A page with text"), false}, {words, true}, {words, true}}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("text.pdf")), {QStringLiteral("alpha")}));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("w.docx")), docxWith("beta")));

    const Result result = run(dir.path(), {"--format", "jsonl", "--jobs", "1", "mixed.pdf", "text.pdf", "w.docx"});
    QCOMPARE(result.exitCode, 0);
    QMap<QString, QList<int>> ocrPages;
    for (const QByteArray& line : result.out.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        // Checked on its own because toArray() on a missing or null value also gives an empty
        // array, which would pass for "no pages read by OCR".
        QVERIFY2(row.value(QStringLiteral("ocr_pages")).isArray(), line.constData());
        // operator[] creates the entry even when the row lists no pages. The final size check
        // depends on that: value() returns an empty list for an absent key too, so without the
        // count of 3 a row that never came would go unnoticed.
        QList<int>& pages = ocrPages[row.value(QStringLiteral("input")).toString()];
        for (const QJsonValue page : row.value(QStringLiteral("ocr_pages")).toArray())
            pages << page.toInt();
    }
    QCOMPARE(ocrPages.value(QStringLiteral("mixed.pdf")), QList<int>({2, 3}));
    QCOMPARE(ocrPages.value(QStringLiteral("text.pdf")), QList<int>());
    QCOMPARE(ocrPages.value(QStringLiteral("w.docx")), QList<int>());
    QCOMPARE(ocrPages.size(), 3);
}

// The class is declared in a source file, not a header, so the code moc generates for it has to be
// included below, after the class.
QTEST_MAIN(TestConvertCli)
#include "tst_convert_cli.moc"
