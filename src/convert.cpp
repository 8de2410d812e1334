// plainsmith-convert: batches on the command line. Converts the files, folders
// and lists given on several threads, prints one report line per file on
// stdout as it finishes and the reason of each failed or skipped file on
// stderr. The arguments are read before any Qt start-up, so --help and
// --version cost no more than loading the program.

#include "buildinfo.h"
#include "helpers/helper_BatchRunner.h"
#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_Document.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define write _write
#else
#include <unistd.h>
#endif

namespace {

// Calling scripts depend on these numbers, and the end of the usage text repeats them, so change
// both together. When several apply, main() lets an unwritten report win over an unreadable list,
// and that over failed files.
enum ExitCode { AllConverted = 0, SomeFailed = 1, UsageError = 2, ReportNotWritten = 3 };

// Goes to stdout for --help and to stderr after a usage error. Nothing ties this text to parse(),
// so an option, default or accepted value changed there has to be changed here by hand.
const char usage[] = "Usage: plainsmith-convert [OPTION]... [--] PATH...\n"
                     "Converts documents into UTF-8 text, by default into a folder \"txt\" beside each file: PDF,\n"
                     "Word (.docx .doc .dot), RTF, OpenDocument text (.odt .ott), PowerPoint (.pptx .pptm .ppsx\n"
                     ".potx), e-books (.epub .fb2 .mobi), XPS (.xps .oxps) and comic books (.cbz). A PATH that is\n"
                     "a folder is searched with its subfolders for files of those formats (links to folders inside\n"
                     "it are not followed). Prints one line per file as it finishes; the reason of each failed or\n"
                     "skipped file goes to stderr.\n"
                     "\n"
                     "  -j, --jobs N           convert N files at the same time (default: the number of cores)\n"
                     "  -o, --output-dir DIR   write under DIR instead, mirroring each file's path below the folder\n"
                     "                         it was found in, or its absolute path for a file given by itself\n"
                     "      --files-from FILE  also convert the paths listed in FILE, one per line; - reads stdin\n"
                     "  -0, --null             paths in lists end with a NUL byte instead of a line end\n"
                     "      --format FORMAT    tsv (default): input, output (- for none) and status, tab-separated,\n"
                     "                         with \\t, \\n, \\r, \\\\ and \\xHH escapes in names;\n"
                     "                         jsonl: one object per file with input, output, status, reason,\n"
                     "                         pages, ocr_pages (the pages OCR read), bytes and seconds\n"
                     "      --skip-existing    skip a file whose output is newer than it (Skipped, \"up to date\")\n"
                     "      --no-ocr           do not read pages without text by OCR\n"
                     "      --ocr-languages L  OCR languages, e.g. eng+deu (default: English and every installed\n"
                     "                         one; of one script, only the pack of the language the text shows)\n"
                     "      --comments         write a Word document's comments after its notes, one paragraph each:\n"
                     "                         [Comment: AUTHOR: TEXT]\n"
                     "      --ignore-copy-permission\n"
                     "                         convert PDFs whose permissions forbid copying their text, as their\n"
                     "                         owner may; the reason field says which files carried the restriction\n"
                     "      --password-file FILE  try each line of FILE as the password of an encrypted PDF or\n"
                     "                         Word file, in order (default: the file named by the environment\n"
                     "                         variable PLAINSMITH_PASSWORDS_FILE); the passwords are never shown\n"
                     "      --shard K/N        convert only the K-th of N interleaved slices of the files (K from 1:\n"
                     "                         file i, counted from 0, when i % N == K - 1); outputs are named as in\n"
                     "                         one run over all files\n"
                     "      --allow-unconfined convert even where the system cannot confine the converter's worker\n"
                     "                         (no system call filter); missing protections are named on stderr\n"
                     "      --to KIND          text (default): NAME.txt; json: NAME.json, one object with the\n"
                     "                         source, format, pages, page_count, headers, footers and metadata;\n"
                     "                         markdown: NAME.md, CommonMark with the headings, lists, tables,\n"
                     "                         links and notes the reader finds (GitHub pipe tables)\n"
                     "      --pages LIST       only these pages of paged documents (PDF, XPS, FB2, MOBI, CBZ), e.g.\n"
                     "                         1-5,9; other documents fail\n"
                     "      --join-hyphens     rejoin words hyphenated at line ends (PDF)\n"
                     "      --stdout           write the outputs to stdout instead of files (with --to json one\n"
                     "                         object per line, in input order; with --to text or markdown one\n"
                     "                         input only);\n"
                     "                         the report then goes to stderr\n"
                     "  -q, --quiet            no progress line on stderr (with --stdout: no report either)\n"
                     "  -h, --help             show this help\n"
                     "      --version          show the version\n"
                     "      --                 every later argument is a PATH, even one that begins with -\n"
                     "A PATH of - reads one document from stdin (with --stdout).\n"
                     "\n"
                     "Exit status: 0 when no file failed, 1 when any file failed, 2 for a usage error or a list\n"
                     "that cannot be read, 3 when the report could not be written (stdout full or closed).\n";

// Writes everything or says it could not (a full disk, a closed pipe).
bool writeAll(int fd, const char* data, size_t size)
{
    // One write may take only part of the bytes, as pipes often do. With 10 bytes to write and 4
    // taken, data moves on by 4 and the next round asks for the other 6. A size of 0 succeeds
    // without a call.
    while (size > 0) {
        const auto written = ::write(fd, data, static_cast<unsigned>(size));
        if (written < 0) {
            // A signal that arrives before anything is written is not a failure; data and size are
            // unchanged, so the same call is simply made again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// The length comes from the array, so NUL bytes inside the content are written like any others.
bool writeAll(int fd, const QByteArray& bytes)
{
    return writeAll(fd, bytes.constData(), size_t(bytes.size()));
}

// Stops at the first NUL, so this overload suits literals and messages but not document content.
bool writeAll(int fd, const char* text)
{
    return writeAll(fd, text, std::strlen(text));
}

// Returns the exit code, so that main() can end with the call itself. The results of both writes
// are dropped, since a broken stderr leaves nowhere to report it.
int usageError(const std::string& message)
{
    writeAll(2, ("plainsmith-convert: " + message + '\n').c_str());
    writeAll(2, usage);
    return UsageError;
}

std::optional<int> parseCount(const std::string& text)
{
    // Digits only, and at most six of them: the largest value is 999999, so std::stoi can neither
    // throw nor overflow an int. Signs and spaces are refused. Zero passes, so callers check their
    // own lower bound.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// The command line as bytes: names are decoded once the locale is known.
struct Arguments
{
    struct Source
    {
        BatchInputs::Source::Kind kind;
        std::string value;
    };
    // Paths and lists stay mixed in the order they were given. Repeated sources add up, while a
    // repeated option with a value replaces the earlier one.
    std::vector<Source> sources;
    // Only partly filled by parse(): the output folder, OCR languages and passwords start as the
    // byte strings below and are put in by main() once names can be decoded.
    BatchOptions options;
    std::string outputDir;
    std::string ocrLanguages;
    std::string passwordFile;
    ReportFormat format = ReportFormat::Tsv;
    bool readsStdin = false; // "-" is an input
    // One separator serves every list of the run, wherever -0 stands on the command line.
    char separator = '\n';
    bool quiet = false;
    bool allowUnconfined = false;
    bool help = false;
    bool version = false;
};

// Empty message: parsed. Otherwise why the command line is wrong.
std::string parse(int argc, char* argv[], Arguments& arguments)
{
    bool optionsDone = false;
    // Set before the loop so that a -j among the arguments replaces it.
    arguments.options.jobs = BatchRunner::defaultJobs();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An empty argument and a lone - count as paths, not options. A lone - means standard
        // input even after --, so a file of that name has to be given as ./-.
        if (optionsDone || argument.empty() || argument[0] != '-' || argument == "-") {
            if (argument == "-") {
                // Standard input can be read through only once, so a second - would have nothing
                // left to convert.
                if (arguments.readsStdin)
                    return "- may be given once";
                arguments.readsStdin = true;
            }
            arguments.sources.push_back({BatchInputs::Source::Kind::Path, argument});
            continue;
        }
        if (argument == "--") {
            optionsDone = true;
            continue;
        }

        // "--name=value" or "--name value"
        std::string name = argument;
        std::optional<std::string> inlineValue;
        const size_t equals = argument.find('=');
        // Only long options are split, at the first equals sign: --output-dir=a=b gives the value
        // a=b. Short ones stay whole, so -j=4 and -j4 both end as unknown options; -j 4 is the
        // accepted form.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            inlineValue = argument.substr(equals + 1);
        }
        // Taking the value from the next argument moves i past it, so this may be called only once
        // per option. That argument is taken whatever it looks like: -o -q names a folder called
        // -q. An inline value may be empty, as in --format=, and still counts as given.
        const auto value = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        // Each name here needs its own branch below. The last branch is a plain else for --shard,
        // so a name added only to this list would be read as a shard.
        const bool takesValue = name == "-j" || name == "--jobs" || name == "-o" || name == "--output-dir"
                                || name == "--files-from" || name == "--format" || name == "--ocr-languages"
                                || name == "--password-file" || name == "--shard" || name == "--to"
                                || name == "--pages";
        if (inlineValue && !takesValue)
            return "option " + name + " takes no value";

        if (name == "-q" || name == "--quiet") {
            arguments.quiet = true;
        } else if (name == "-h" || name == "--help") {
            arguments.help = true;
        } else if (name == "--version") {
            arguments.version = true;
        } else if (name == "-0" || name == "--null") {
            arguments.separator = '\0';
        } else if (name == "--allow-unconfined") {
            arguments.allowUnconfined = true;
        } else if (name == "--join-hyphens") {
            arguments.options.extract.joinHyphens = true;
        } else if (name == "--stdout") {
            arguments.options.toStdout = true;
        } else if (name == "--skip-existing") {
            arguments.options.skipExisting = true;
        } else if (name == "--no-ocr") {
            arguments.options.extract.ocr = false;
        } else if (name == "--comments") {
            arguments.options.extract.comments = true;
        } else if (name == "--ignore-copy-permission") {
            arguments.options.extract.ignoreCopyPermission = true;
        } else if (!takesValue) {
            return "unknown option " + name;
        } else {
            const std::optional<std::string> given = value();
            if (!given)
                return "option " + name + " needs a value";
            if (name == "-j" || name == "--jobs") {
                const std::optional<int> jobs = parseCount(*given);
                // parseCount() has already refused anything but digits; this adds the range, so 0
                // and 1025 are both turned down.
                if (!jobs || *jobs < 1 || *jobs > 1024)
                    return "--jobs wants a number from 1 to 1024, not " + *given;
                arguments.options.jobs = *jobs;
            } else if (name == "-o" || name == "--output-dir") {
                // main() takes an empty outputDir to mean that no folder was given. Refusing it
                // here keeps -o "" from silently writing beside the input files.
                if (given->empty())
                    return "--output-dir wants a folder";
                arguments.outputDir = *given;
            } else if (name == "--files-from") {
                // A list is only noted here and not opened. The name - stands for standard input,
                // which the checks after the loop keep from being claimed by a document as well.
                arguments.sources.push_back({BatchInputs::Source::Kind::List, *given});
            } else if (name == "--format") {
                if (*given == "tsv")
                    arguments.format = ReportFormat::Tsv;
                else if (*given == "jsonl")
                    arguments.format = ReportFormat::Jsonl;
                else
                    return "--format wants tsv or jsonl, not " + *given;
            } else if (name == "--to") {
                if (*given == "text")
                    arguments.options.to = OutputKind::Text;
                else if (*given == "json")
                    arguments.options.to = OutputKind::Json;
                else if (*given == "markdown")
                    arguments.options.to = OutputKind::Markdown;
                else
                    return "--to wants text, json or markdown, not " + *given;
                // Both flags are assigned on every --to, not just switched on, so the last one
                // wins: --to json --to markdown ends with blocks on and guessLanguage off.
                arguments.options.extract.guessLanguage = arguments.options.to == OutputKind::Json;
                arguments.options.extract.blocks = arguments.options.to == OutputKind::Markdown;
            } else if (name == "--pages") {
                // The parse is only a check, so that a bad list ends the run before any file is
                // touched; the options carry the text itself.
                if (!parsePageRanges(QString::fromStdString(*given)))
                    return "--pages wants pages such as 1-5,9, not " + *given;
                arguments.options.extract.pages = QString::fromStdString(*given);
            } else if (name == "--ocr-languages") {
                if (given->empty() || given->find_first_of("/\\ ") != std::string::npos)
                    return "--ocr-languages wants names such as eng+deu, not " + *given;
                arguments.ocrLanguages = *given;
            } else if (name == "--password-file") {
                // An empty passwordFile makes main() look at the environment variable, so an
                // explicit empty value is refused instead of falling back to it.
                if (given->empty())
                    return "--password-file wants a file";
                arguments.passwordFile = *given;
            } else { // --shard
                // 2/3 splits into shard 2 of 3. With no slash both counts stay empty, and 1/2/3
                // fails because the part after the first slash, 2/3, is not all digits.
                const size_t slash = given->find('/');
                const std::optional<int> shard =
                    slash == std::string::npos ? std::nullopt : parseCount(given->substr(0, slash));
                const std::optional<int> shards =
                    slash == std::string::npos ? std::nullopt : parseCount(given->substr(slash + 1));
                // With K at least 1 and at most N, N is at least 1 too, so the i % N that picks a
                // file never divides by zero.
                if (!shard || !shards || *shard < 1 || *shard > *shards)
                    return "--shard wants K/N with 1 <= K <= N, not " + *given;
                arguments.options.shard = *shard;
                arguments.options.shards = *shards;
            }
        }
    }
    // Reached only when every argument was understood, so --help beside an unknown option is still
    // a usage error. The checks below are skipped, as neither help nor version needs a file.
    if (arguments.help || arguments.version)
        return {};
    if (arguments.sources.empty())
        return "no files given";
    // These rules join several options, so they wait until the whole line is read; --stdout may
    // come after the - it allows.
    if (arguments.readsStdin) {
        if (!arguments.options.toStdout)
            return "- as an input needs --stdout";
        for (const Arguments::Source& source : arguments.sources)
            if (source.kind == BatchInputs::Source::Kind::List && source.value == "-")
                return "standard input cannot be both a document and a list";
    }
    // Text and Markdown have no separator between documents, so one stream
    // holds one.
    std::error_code error;
    // A list is refused even if it would name one file, since its length is not known yet. The
    // overload with an error code does not throw: a path that does not exist counts as no folder
    // here and is left to the run. The sources are known not to be empty by now.
    if (arguments.options.toStdout && arguments.options.to != OutputKind::Json
        && (arguments.sources.size() != 1 || arguments.sources[0].kind != BatchInputs::Source::Kind::Path
            || std::filesystem::is_directory(arguments.sources[0].value, error)))
        return std::string("--stdout with --to ") + (arguments.options.to == OutputKind::Text ? "text" : "markdown")
               + " takes one file; use --to json for several";
    return {};
}

// The passwords of `path`, one a line; empty lines are skipped, as the empty
// password is always tried. Empty message: read. The reasons never quote the
// file's contents.
std::string readPasswords(const std::string& path, QList<QByteArray>& passwords)
{
    // decodeName() follows the locale, so this function may only be called once QCoreApplication
    // exists.
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return "cannot read the password file " + path;
    // A password file is a few lines; anything far larger is not one.
    const qint64 maxSize = qint64(ExtractOptions::maxPasswords) * (ExtractOptions::maxPasswordBytes + 2);
    // The limit gives each line two bytes beyond the longest password, for a carriage return and a
    // newline. If 10 passwords of 100 bytes were allowed, it would be 10 * 102 = 1020 bytes.
    // Checking the size first avoids loading a huge file given by mistake.
    if (file.size() > maxSize)
        return "the password file " + path + " is too large to hold passwords";
    const QByteArray contents = file.readAll();
    // readAll() returns whatever it got before a failure, so only error() tells a short read from
    // a short file.
    if (file.error() != QFileDevice::NoError)
        return "cannot read the password file " + path;
    // Each line is a copy, so it can be trimmed in place. A newline at the end of the file yields
    // one last empty piece, which is skipped like a blank line.
    for (QByteArray line : contents.split('\n')) {
        // Just the carriage return of a Windows line end goes; spaces at either end are kept as
        // part of the password.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (line.size() > ExtractOptions::maxPasswordBytes || line.contains('\0'))
            return "a line of the password file " + path + " is not a password (at most "
                   + std::to_string(ExtractOptions::maxPasswordBytes) + " bytes, no NUL)";
        // Tested before the append, so exactly maxPasswords lines are accepted and the next
        // non-empty one is refused.
        if (passwords.size() == ExtractOptions::maxPasswords)
            return "the password file " + path + " holds more than " + std::to_string(ExtractOptions::maxPasswords)
                   + " passwords";
        passwords.append(line);
    }
    return {};
}

// A one-line counter on stderr, only for a person watching a terminal; it is
// erased before anything else is printed.
class Progress
{
public:
    explicit Progress(bool enabled)
        : enabled(enabled)
    {}

    // Returns to the first column and erases to the end of the row. It has to come before any
    // other output, or that output would be printed over the rest of the counter.
    void clear() const
    {
        if (enabled)
            writeAll(2, "\r\033[K");
    }

    // Leaves the cursor on the row, with no newline, so that clear() can erase it. The name is
    // escaped first, so control characters in it cannot move the cursor, and then cut to 60 to
    // keep the counter short: clear() erases a single row, not a wrapped line.
    void show(qint64 done, const QString& path) const
    {
        if (enabled)
            writeAll(2, "\r" + QByteArray::number(done) + " done, last " + escapeReportField(path).left(60));
    }

private:
    const bool enabled;
};

// Copies standard input into a file of `folder` (private to this user)
// named for what the bytes are, since readers are chosen by extension: a PDF
// or a ZIP package (DOCX); anything else gets no extension and is Skipped.
// Empty when standard input cannot be read or the copy cannot be written.
QString spoolStandardInput(const QString& folder)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QByteArray head;
    // A pipe may deliver its bytes in small pieces, so reading goes on until 1024 bytes are there
    // or the input ends; one read could be too short to recognise the format.
    while (head.size() < 1024) {
        const QByteArray more = in.read(1024 - head.size());
        if (more.isEmpty())
            break;
        head += more;
    }
    // The PDF mark may stand anywhere in the first 1024 bytes, as some files carry other bytes
    // before it, while a ZIP signature counts only at the very start. If both match, PDF wins.
    const char* extension = head.contains("%PDF-") ? ".pdf" : head.startsWith("PK\x03\x04") ? ".docx" : "";
    QFile copy(folder + QStringLiteral("/stdin") + QLatin1String(extension));
    // The order of these tests matters: the file is created, failing if the name exists, then
    // narrowed to its owner, and only then receives the first bytes of the document.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || copy.write(head) != head.size())
        return {};
    // The head is already written, so this copies just the rest. Blocks of 1 << 20 bytes, 1 MiB,
    // keep memory use flat however long the input is.
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty())
            break;
        if (copy.write(block) != block.size())
            return {};
    }
    // An empty block means either the end or a read error, and error() tells which. The flush
    // brings out a full disk now; otherwise buffered bytes could be lost unnoticed when the file
    // closes.
    if (in.error() != QFileDevice::NoError || !copy.flush())
        return {};
    return copy.fileName();
}

} // namespace

// The order of the steps matters: parse() handles plain bytes and needs no Qt application,
// everything that decodes a file name comes after QCoreApplication, and the confinement settings
// and passwords are in place before the batch starts.
int main(int argc, char* argv[])
{
    Arguments arguments;
    const std::string problem = parse(argc, argv, arguments);
    if (!problem.empty())
        return usageError(problem);
    // Help wins if --version is given too. Output that cannot be written counts as a lost report,
    // so --help into a full disk does not exit with 0.
    if (arguments.help)
        return writeAll(1, usage) ? AllConverted : ReportNotWritten;
    if (arguments.version)
        return writeAll(1, "plainsmith-convert " PLAINSMITH_VERSION "\n") ? AllConverted : ReportNotWritten;

#ifdef SIGPIPE
    // A closed stdout shows as a failed write, so the run can end after the file in hand.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Sets the locale, which decides how names are decoded.
    QCoreApplication app(argc, argv);

    // Once per run, whatever the number of workers: what this system cannot
    // take from a document that takes over the converter.
    ConversionWorker::setAllowUnconfined(arguments.allowUnconfined);
    ConversionWorker::setConfinementWarning([](const QString& missing) {
        writeAll(2, "plainsmith-convert: warning: documents are read without " + escapeReportField(missing) + '\n');
    });

    BatchOptions options = arguments.options;
    if (!arguments.outputDir.empty()) {
        options.outputDir = QFile::decodeName(arguments.outputDir.c_str());
        // An existing folder is fine with mkpath(). Creating it before the run turns a bad path
        // into one usage error instead of a failure for every file.
        if (!QDir().mkpath(options.outputDir))
            return usageError("cannot create the output folder " + arguments.outputDir);
    }
    options.extract.ocrLanguages = QFile::decodeName(arguments.ocrLanguages.c_str());
    if (arguments.passwordFile.empty()) {
        // The command line wins over the environment. A variable that is set but empty behaves
        // like an unset one, because of the test that follows.
        if (const char* fromEnvironment = std::getenv("PLAINSMITH_PASSWORDS_FILE"))
            arguments.passwordFile = fromEnvironment;
    }
    if (!arguments.passwordFile.empty()) {
        const std::string unread = readPasswords(arguments.passwordFile, options.extract.passwords);
        if (!unread.empty())
            return usageError(unread);
    }
    // Removed, with the copy of standard input, when the run ends.
    std::optional<QTemporaryDir> spool;
    // The folder belongs to main()'s scope, not to this block, because the copy in it has to last
    // until the batch has run.
    if (arguments.readsStdin) {
        spool.emplace();
        // Both a temporary folder that could not be created and a failed copy leave the path
        // empty, so one test covers them.
        options.stdinCopy = spool->isValid() ? spoolStandardInput(spool->path()) : QString();
        if (options.stdinCopy.isEmpty())
            return usageError("cannot keep a copy of standard input in the temporary folder");
    }
    std::vector<BatchInputs::Source> sources;
    for (const Arguments::Source& source : arguments.sources) {
        if (source.kind == BatchInputs::Source::Kind::Path && source.value == "-") {
            sources.push_back({source.kind, options.stdinCopy, true});
            continue;
        }
        const QString value = QFile::decodeName(source.value.c_str());
        // The last field says whether the decoded name encodes back to the same bytes. A name that
        // is not valid in the locale does not: under UTF-8 a lone byte 0xFF becomes a replacement
        // character, which encodes to three other bytes, so the decoded name would not lead to
        // that file.
        sources.push_back({source.kind, value, QFile::encodeName(value) == source.value.c_str()});
    }
    BatchInputs inputs(std::move(sources), arguments.separator);

    const Progress progress(!arguments.quiet && isatty(2));
    qint64 done = 0;
    bool anyFailed = false;
    bool reportWritten = true;
    // With the outputs on stdout the report moves to stderr, or goes.
    const int reportTo = options.toStdout ? 2 : 1;
    // False only when --stdout and --quiet are given together; --quiet alone drops the counter but
    // keeps the report.
    const bool reporting = !options.toStdout || !arguments.quiet;
    // Returning false asks the run to stop. The callback changes done, anyFailed and reportWritten
    // without a lock, so it depends on being called for one report at a time.
    const QString inputError = BatchRunner(options).run(inputs, [&](const FileReport& report) {
        progress.clear();
        // The content goes out before its row, so a row is printed only once the document it
        // describes has been written in full. A failure of either one ends the run.
        if ((!report.content.isEmpty() && !writeAll(1, report.content))
            || (reporting && !writeAll(reportTo, formatReportRow(report, arguments.format)))) {
            reportWritten = false;
            return false;
        }
        // A created file's reason says what it carried (a copying restriction).
        if (!report.reason.isEmpty())
            writeAll(2, escapeReportField(report.input) + ": " + escapeReportField(report.reason) + '\n');
        // Stays true once set. A skipped file does not count as failed, so a run in which
        // everything was up to date still exits with 0.
        anyFailed = anyFailed || report.status == FileReport::Status::Failed;
        // Counts every finished report, converted, skipped or failed alike, up to the one in hand.
        progress.show(++done, report.input);
        return true;
    });
    progress.clear();

    // Comes first because a failed write cut the run short, so neither the input error nor
    // anyFailed tells the whole story.
    if (!reportWritten)
        return ReportNotWritten;
    // Shares the exit code of a usage error but prints no usage text: the command line was right,
    // and files may already have been converted.
    if (!inputError.isEmpty()) {
        writeAll(2, "plainsmith-convert: " + inputError.toUtf8() + '\n');
        return UsageError;
    }
    return anyFailed ? SomeFailed : AllConverted;
}
