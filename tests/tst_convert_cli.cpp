#include "DocxFixtures.h"
#include "PdfFixtures.h"
#include "TestFiles.h"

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

// Runs the built plainsmith-convert on files made in a temporary folder.
class TestConvertCli : public QObject
{
    Q_OBJECT

public:
    enum class Stdout { Pipe, Full, Closed };
    Q_ENUM(Stdout)

private slots:
    void runs_data();
    void runs();
    void helpNamesEveryOption();
    void parallelRunNamesOutputsAsSerialRun();
    void shardsTogetherMakeOneRun();
    void jsonOnStdout_data();
    void jsonOnStdout();

private:
    static void makeFixture(const QTemporaryDir& root);
};

namespace {

QByteArray docxWith(const QByteArray& text)
{
    return DocxFixtures::wrapBody("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>");
}

// The lines of `bytes` in sorted order: rows come as their files finish.
QList<QByteArray> sortedLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The run's seconds differ from run to run.
QByteArray withoutSeconds(const QByteArray& bytes)
{
    static const QRegularExpression seconds(QStringLiteral("\"seconds\":[0-9.]+"));
    return QString::fromUtf8(bytes).replace(seconds, QStringLiteral("\"seconds\":0")).toUtf8();
}

struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

#ifdef Q_OS_UNIX
// Runs the converter with stdout given to a pipe whose reading end is closed
// before the program starts, so the first row it prints fails for certain.
Result runWithClosedStdout(const QString& folder, const QStringList& arguments, const QString& errFile)
{
    Result result;
    const QByteArray program = QByteArrayLiteral(PLAINSMITH_CONVERT);
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray errPath = QFile::encodeName(errFile);
    std::vector<QByteArray> bytes{program};
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe(ends) != 0)
        return result;
    ::close(ends[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(dir.constData()) != 0 || err < 0 || ::dup2(ends[1], 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        ::execv(program.constData(), argv.data());
        ::_exit(126);
    }
    ::close(ends[1]);
    if (pid < 0)
        return result;
    QElapsedTimer timer;
    timer.start();
    int status = 0;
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

Result run(const QString& folder, const QStringList& arguments, const QByteArray& input = {},
           TestConvertCli::Stdout stdoutKind = TestConvertCli::Stdout::Pipe)
{
#ifdef Q_OS_UNIX
    if (stdoutKind == TestConvertCli::Stdout::Closed)
        return runWithClosedStdout(folder, arguments, folder + QStringLiteral("/stderr.log"));
#endif

    Result result;
    QProcess process;
    process.setWorkingDirectory(folder);
    if (stdoutKind == TestConvertCli::Stdout::Full)
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(PLAINSMITH_CONVERT), arguments);
    if (!process.waitForStarted(60000))
        return result;
    process.write(input);
    process.closeWriteChannel();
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
    QMap<QString, QByteArray> files;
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
    for (const char* folder : {"tree/sub", "outside", "clash"})
        QVERIFY(dir.mkpath(QString::fromLatin1(folder)));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("a.pdf")), {QStringLiteral("alpha")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("b.pdf")), {QStringLiteral("beta")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("hyphen.pdf")),
                                  {QStringLiteral("some hyphen-\nated words")}));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("notes.txt")), "notes"));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("bad.pdf")), "not a PDF"));
    for (const char* name : {"tab\there.pdf", "new\nline.pdf", "back\\slash.pdf"})
        QVERIFY(PdfFixtures::writePdf(dir.filePath(QString::fromUtf8(name)), {QStringLiteral("odd")}));

    // A folder to walk: case of the extension ignored, other files left out,
    // a link to a folder outside not followed.
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("tree/x.pdf")), {QStringLiteral("ex")}));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("tree/sub/Z.PDF")), {QStringLiteral("zed")}));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("tree/sub/y.docx")), docxWith("why")));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("tree/skip.txt")), "skip"));
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("outside/w.pdf")), {QStringLiteral("double-u")}));
    QVERIFY(QFile::link(QStringLiteral("../outside"), dir.filePath(QStringLiteral("tree/link"))));

    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("clash/n.pdf")), {QStringLiteral("from pdf")}));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("clash/n.docx")), docxWith("from docx")));

    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("list.txt")), "a.pdf\n\nb.pdf\n"));
    QVERIFY(
        TestFiles::writeFile(dir.filePath(QStringLiteral("list0")), QByteArray("tab\there.pdf\0new\nline.pdf\0", 27)));

    // An output newer than its source.
    QVERIFY(dir.mkpath(QStringLiteral("txt")));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("txt/b.txt")), "old\n"));
    QVERIFY(TestFiles::writeFile(dir.filePath(QStringLiteral("txt/gone.txt")), "old\n"));
    QFile older(dir.filePath(QStringLiteral("b.pdf")));
    QVERIFY(older.open(QIODevice::ReadWrite));
    QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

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
    QTest::newRow("files") << QStringList{"--quiet", "a.pdf", "notes.txt", "x/../a.pdf"} << QByteArray() << pipe << 1
                           << QByteArray("a.pdf\ttxt/a.txt\tCreated\nnotes.txt\t-\tSkipped\n"
                                         "x/../a.pdf\t-\tFailed\n")
                           << QByteArray(
                                  "notes.txt: not a document format Plainsmith reads\nx/../a.pdf: file not found\n")
                           << QStringList{"txt/a.txt"};
    QTest::newRow("one failed") << QStringList{"--jobs", "1", "a.pdf", "bad.pdf"} << QByteArray() << pipe << 1
                                << QByteArray("a.pdf\ttxt/a.txt\tCreated\nbad.pdf\t-\tFailed\n")
                                << QByteArray("bad.pdf: not a PDF file\n") << QStringList{"txt/a.txt"};
    QTest::newRow("path after --") << QStringList{"--", "--quiet"} << QByteArray() << pipe << 0
                                   << QByteArray("--quiet\t-\tSkipped\n")
                                   << QByteArray("--quiet: not a document format Plainsmith reads\n") << QStringList();
    QTest::newRow("folder") << QStringList{"tree"} << QByteArray() << pipe << 0
                            << QByteArray("tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                          "tree/sub/Z.PDF\ttree/sub/txt/Z.txt\tCreated\n"
                                          "tree/sub/y.docx\ttree/sub/txt/y.txt\tCreated\n")
                            << QByteArray() << QStringList{"tree/sub/txt/y.txt"};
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
    QTest::newRow("list") << QStringList{"--files-from", "list.txt"} << QByteArray() << pipe << 0
                          << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tCreated\n") << QByteArray()
                          << QStringList{"txt/a.txt"};
    QTest::newRow("list on stdin") << QStringList{"--files-from=-", "tree/x.pdf"} << QByteArray("a.pdf\ntree\n") << pipe
                                   << 0
                                   << QByteArray("a.pdf\ttxt/a.txt\tCreated\n"
                                                 "tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                                 "tree/x.pdf\ttree/txt/x.txt\tCreated\n"
                                                 "tree/sub/Z.PDF\ttree/sub/txt/Z.txt\tCreated\n"
                                                 "tree/sub/y.docx\ttree/sub/txt/y.txt\tCreated\n")
                                   << QByteArray() << QStringList();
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
    QTest::newRow("jsonl") << QStringList{"--format", "jsonl", "a.pdf", "bad.pdf", "new\nline.pdf", "tree/sub/y.docx"}
                           << QByteArray() << pipe << 1
                           << QByteArray("{\"input\":\"a.pdf\",\"output\":\"txt/a.txt\",\"status\":\"Created\","
                                         "\"reason\":null,\"pages\":1,\"bytes\":6,\"seconds\":0}\n"
                                         "{\"input\":\"bad.pdf\",\"output\":null,\"status\":\"Failed\","
                                         "\"reason\":\"not a PDF file\",\"pages\":0,\"bytes\":0,\"seconds\":0}\n"
                                         "{\"input\":\"new\\nline.pdf\",\"output\":\"txt/new\\nline.txt\","
                                         "\"status\":\"Created\",\"reason\":null,\"pages\":1,\"bytes\":4,"
                                         "\"seconds\":0}\n"
                                         "{\"input\":\"tree/sub/y.docx\",\"output\":\"tree/sub/txt/y.txt\","
                                         "\"status\":\"Created\",\"reason\":null,\"pages\":0,\"bytes\":4,"
                                         "\"seconds\":0}\n")
                           << QByteArray("bad.pdf: not a PDF file\n") << QStringList();
    QTest::newRow("output folder") << QStringList{"-o", "out", "tree", "a.pdf"} << QByteArray() << pipe << 0
                                   << QByteArray("tree/x.pdf\tout/x.txt\tCreated\n"
                                                 "tree/sub/Z.PDF\tout/sub/Z.txt\tCreated\n"
                                                 "tree/sub/y.docx\tout/sub/y.txt\tCreated\n"
                                                 "a.pdf\tout$D/a.txt\tCreated\n")
                                   << QByteArray() << QStringList{"out/x.txt", "out/sub/y.txt", "out$D/a.txt"};
    QTest::newRow("skip existing") << QStringList{"--skip-existing", "a.pdf", "b.pdf"} << QByteArray() << pipe << 0
                                   << QByteArray("a.pdf\ttxt/a.txt\tCreated\nb.pdf\ttxt/b.txt\tSkipped\n")
                                   << QByteArray("b.pdf: up to date\n") << QStringList{"txt/a.txt"};
    QTest::newRow("skip existing, source gone")
        << QStringList{"--skip-existing", "gone.pdf"} << QByteArray() << pipe << 1
        << QByteArray("gone.pdf\t-\tFailed\n") << QByteArray("gone.pdf: file not found\n") << QStringList();
    QTest::newRow("shard 2 of 2") << QStringList{"--shard", "2/2", "a.pdf", "bad.pdf", "b.pdf", "notes.txt"}
                                  << QByteArray() << pipe << 1
                                  << QByteArray("bad.pdf\t-\tFailed\nnotes.txt\t-\tSkipped\n")
                                  << QByteArray(
                                         "bad.pdf: not a PDF file\nnotes.txt: not a document format Plainsmith reads\n")
                                  << QStringList();
#ifdef Q_OS_LINUX
    QTest::newRow("stdout full") << QStringList{"a.pdf"} << QByteArray() << Stdout::Full << 3 << QByteArray()
                                 << QByteArray() << QStringList{"txt/a.txt"};
#endif
#ifdef Q_OS_UNIX
    QTest::newRow("closed pipe") << QStringList{"--jobs", "1", "a.pdf", "b.pdf", "bad.pdf"} << QByteArray()
                                 << Stdout::Closed << 3 << QByteArray() << QByteArray() << QStringList{"txt/a.txt"};
#endif
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << pipe << 0
                             << QByteArray("plainsmith-convert 2.0.2\n") << QByteArray() << QStringList();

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
    QTest::newRow("endless list entry") << QStringList{"--files-from", "-", "a.pdf"} << QByteArray(3 << 20, 'x') << pipe
                                        << 2 << none
                                        << QByteArray("plainsmith-convert: the list holds an entry longer than 1 MiB "
                                                      "(a NUL-separated list needs -0)")
                                        << nothing;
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
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;

    const Result result = run(dir.path(), arguments, input, stdoutKind);
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == 2) {
        QCOMPARE(result.err.left(result.err.indexOf('\n')), err);
    } else {
        QCOMPARE(sortedLines(result.err), sortedLines(err));
    }
    QCOMPARE(sortedLines(withoutSeconds(result.out)), sortedLines(out.replace("$D", QFile::encodeName(dir.path()))));
    for (QString file : written) {
        file.replace(QStringLiteral("$D"), dir.path());
        QVERIFY2(QFileInfo::exists(dir.filePath(file)), qPrintable(file));
    }
}

void TestConvertCli::helpNamesEveryOption()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Result result = run(dir.path(), {QStringLiteral("--help")});
    QCOMPARE(result.exitCode, 0);
    for (const char* option : {"--jobs", "--output-dir", "--files-from", "--null", "-0", "--format", "tsv", "jsonl",
                               "--skip-existing", "--no-ocr", "--ocr-languages", "--shard", "--to", "--stdout",
                               "--pages", "--quiet", "--help", "--version", "  --  "}) {
        QVERIFY2(result.out.contains(option), option);
    }
    QVERIFY(result.err.isEmpty());
}

// Names are given out in input order, so how many files are converted at a
// time changes no output.
void TestConvertCli::parallelRunNamesOutputsAsSerialRun()
{
    QTemporaryDir dir;
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;
    const QStringList inputs{QStringLiteral("tree"), QStringLiteral("clash"), QStringLiteral("clash/n.docx"),
                             QStringLiteral("clash")};
    const Result serial = run(dir.path(), QStringList{"--jobs", "1", "-o", "serial"} + inputs);
    QCOMPARE(serial.exitCode, 0);
    const Result parallel = run(dir.path(), QStringList{"--jobs", "4", "-o", "parallel"} + inputs);
    QCOMPARE(parallel.exitCode, 0);

    const QMap<QString, QByteArray> serialFiles = filesBeneath(dir.filePath(QStringLiteral("serial")));
    QCOMPARE(filesBeneath(dir.filePath(QStringLiteral("parallel"))), serialFiles);
    // n.pdf and n.docx: the one the walk finds first keeps n.txt.
    QVERIFY(serialFiles.contains(QStringLiteral("n.txt")));
    QVERIFY(serialFiles.contains(QStringLiteral("n.pdf.txt")) || serialFiles.contains(QStringLiteral("n.docx.txt")));
    QCOMPARE(sortedLines(QByteArray(parallel.out).replace("parallel/", "serial/")), sortedLines(serial.out));
}

void TestConvertCli::shardsTogetherMakeOneRun()
{
    QTemporaryDir dir;
    makeFixture(dir);
    if (QTest::currentTestFailed())
        return;
    const QStringList inputs{QStringLiteral("clash"), QStringLiteral("tree"), QStringLiteral("a.pdf")};
    const Result whole = run(dir.path(), QStringList{"-o", "whole"} + inputs);
    QCOMPARE(whole.exitCode, 0);
    QByteArray rows;
    for (const char* shard : {"1/3", "2/3", "3/3"}) {
        const Result part = run(dir.path(), QStringList{"-o", "parts", "--shard", shard} + inputs);
        QCOMPARE(part.exitCode, 0);
        rows += part.out;
    }
    QCOMPARE(filesBeneath(dir.filePath(QStringLiteral("parts"))), filesBeneath(dir.filePath(QStringLiteral("whole"))));
    QCOMPARE(sortedLines(rows.replace("parts/", "whole/")), sortedLines(whole.out));
}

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
    QTest::newRow("a folder and a failure")
        << QStringList{"tree/sub", "bad.pdf", "meta.pdf"} << QByteArray()
        << QStringList{"tree/sub/y.docx", "tree/sub/Z.PDF", "meta.pdf"}
        << QStringList{QStringLiteral("why"), QStringLiteral("zed"), QStringLiteral("Meta")};
    QTest::newRow("a document from a pipe") << QStringList{"-"} << DocxFixtures::docxBytes(docxWith("piped"))
                                            << QStringList{"-"} << QStringList{QStringLiteral("piped")};
    QTest::newRow("some pages") << QStringList{"--pages", "2-3,299,400", "long.pdf"} << QByteArray()
                                << QStringList{"long.pdf"}
                                << QStringList{QStringLiteral("page 2\n\n\f\npage 3\n\n\f\npage 299")};
    QTest::newRow("an empty document") << QStringList{"empty.docx"} << QByteArray() << QStringList{"empty.docx"}
                                       << QStringList{QString()};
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
    QStringList pages;
    for (int i = 0; i < 300; ++i)
        pages << QStringLiteral("page %1").arg(i + 1);
    QVERIFY(PdfFixtures::writePdf(dir.filePath(QStringLiteral("long.pdf")), pages));
    QVERIFY(DocxFixtures::writeDocx(dir.filePath(QStringLiteral("empty.docx")), DocxFixtures::wrapBody({})));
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
        if (arguments.contains(QStringLiteral("--pages")))
            QCOMPARE(numbers, QList<int>({2, 3, 299}));
        QCOMPARE(object.value(QStringLiteral("page_count")).toInt(), joined.size());
        if (!texts[i].isEmpty() || sources[i] == QLatin1String("empty.docx"))
            QCOMPARE(joined.join(QLatin1Char('\f')), texts[i]);
        else
            QCOMPARE(joined.size(), 300);
    }
    // The report went to stderr.
    QVERIFY(result.err.contains("\t-\tCreated\n"));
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

QTEST_MAIN(TestConvertCli)
#include "tst_convert_cli.moc"
