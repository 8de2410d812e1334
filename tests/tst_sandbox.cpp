#include "helpers/helper_ConversionWorker.h"
#include "helpers/helper_Sandbox.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

// The worker's confinement, applied in a child process (it cannot be undone):
// what a document that took over the parser would try must fail, and what
// the worker needs to read documents must still work.
namespace {

enum class Attempt { OpenSocket, RunProgram, StartProcess, WriteFile, ReadFile, StartThread, WriteToOpenPipe };

// What happens to the attempt: the errno it failed with, or 0 when it worked.
int attempt(Attempt what, const QByteArray& folder, int pipe)
{
    switch (what) {
    case Attempt::OpenSocket: {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        return fd >= 0 ? 0 : errno;
    }
    case Attempt::RunProgram: {
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        ::execv("/bin/true", argv);
        return errno;
    }
    case Attempt::StartProcess: {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        return child > 0 ? 0 : errno;
    }
    case Attempt::WriteFile: {
        const int fd = ::open(QByteArray(folder + "/written").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 ? 0 : errno;
    }
    case Attempt::ReadFile: {
        const int fd = ::open(QByteArray(folder + "/present").constData(), O_RDONLY);
        return fd >= 0 ? 0 : errno;
    }
    case Attempt::StartThread: {
        // Through clone3's refusal, the C library's fallback to clone.
        bool ran = false;
        std::thread([&] { ran = true; }).join();
        return ran ? 0 : -1;
    }
    case Attempt::WriteToOpenPipe:
        return ::write(pipe, "x", 1) == 1 ? 0 : errno;
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(Attempt)

class TestSandbox : public QObject
{
    Q_OBJECT

private slots:
    void confinedProcess_data();
    void confinedProcess();
    void confinedWorker();
};

void TestSandbox::confinedProcess_data()
{
    QTest::addColumn<Attempt>("what");
    QTest::addColumn<int>("expected"); // errno, or 0 for success

    QTest::newRow("socket refused") << Attempt::OpenSocket << EPERM;
    QTest::newRow("execve refused") << Attempt::RunProgram << EPERM;
    QTest::newRow("fork refused") << Attempt::StartProcess << EPERM;
    QTest::newRow("file write refused") << Attempt::WriteFile << EACCES;
    QTest::newRow("file read allowed") << Attempt::ReadFile << 0;
    QTest::newRow("thread allowed") << Attempt::StartThread << 0;
    QTest::newRow("open pipe still writable") << Attempt::WriteToOpenPipe << 0;
}

void TestSandbox::confinedProcess()
{
    QFETCH(Attempt, what);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile present(dir.filePath(QStringLiteral("present")));
        QVERIFY(present.open(QIODevice::WriteOnly));
    }
    const QByteArray folder = QFile::encodeName(dir.path());

    // The child reports what was confined, then the attempt's errno.
    int report[2];
    QVERIFY(::pipe(report) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(report[0]);
        const Sandbox::Confinement confinement = Sandbox::confine();
        const QByteArray missing = confinement.missing.toUtf8();
        const int flags =
            (confinement.noNetwork ? 1 : 0) | (confinement.noNewProcesses ? 2 : 0) | (confinement.noWrites ? 4 : 0);
        const int result = attempt(what, folder, report[1]);
        const int message[] = {flags, result, int(missing.size())};
        if (::write(report[1], message, sizeof message) != ssize_t(sizeof message)
            || ::write(report[1], missing.constData(), size_t(missing.size())) != missing.size())
            ::_exit(1);
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray received;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0)
        received.append(buffer, int(got));
    ::close(report[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The pipe case wrote its own "x" before the report.
    if (what == Attempt::WriteToOpenPipe) {
        QVERIFY(received.startsWith('x'));
        received.remove(0, 1);
    }
    int message[3];
    QVERIFY(received.size() >= int(sizeof message));
    std::memcpy(message, received.constData(), sizeof message);
    const QString missing = QString::fromUtf8(received.mid(sizeof message));
    const bool noNetwork = message[0] & 1;
    const bool noNewProcesses = message[0] & 2;
    const bool noWrites = message[0] & 4;
    if ((what == Attempt::OpenSocket && !noNetwork)
        || ((what == Attempt::RunProgram || what == Attempt::StartProcess) && !noNewProcesses)
        || (what == Attempt::WriteFile && !noWrites))
        QSKIP(qPrintable(QStringLiteral("this kernel cannot confine it: ") + missing));
    QCOMPARE(message[1], expected);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("written"))));
}

namespace {

// Everything about the victim a taken-over worker could change.
struct FileState
{
    QByteArray content;
    mode_t mode = 0;
    uid_t owner = 0;
    qint64 modified = 0;
    QByteArray attribute;

    bool operator==(const FileState& other) const
    {
        return content == other.content && mode == other.mode && owner == other.owner && modified == other.modified
               && attribute == other.attribute;
    }
};

FileState stateOf(const QByteArray& path)
{
    FileState state;
    QFile file(QFile::decodeName(path));
    if (file.open(QIODevice::ReadOnly))
        state.content = file.readAll();
    struct stat status
    {};
    if (::stat(path.constData(), &status) == 0) {
        state.mode = status.st_mode;
        state.owner = status.st_uid;
        state.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    }
    char value[64];
    const ssize_t size = ::getxattr(path.constData(), "user.kept", value, sizeof value);
    if (size >= 0)
        state.attribute = QByteArray(value, int(size));
    return state;
}

bool kernelCanConfine()
{
    const long landlock = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1UL /* version */);
    // Not built with seccomp: EINVAL.
    return landlock >= 1 && ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
}

} // namespace

// The worker as the program starts it, confined as it confines itself, tries
// what a document that took over its parser would try: every attempt must
// fail, the victim and the user's standard error stay as they were.
void TestSandbox::confinedWorker()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray victim = folder + "/victim.txt";
    QVERIFY(QFile(QFile::decodeName(victim)).open(QIODevice::WriteOnly));
    {
        QFile file(QFile::decodeName(victim));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("the user's own text\n") > 0);
    }
    // Not every file system keeps user attributes; the state compares either way.
    ::setxattr(victim.constData(), "user.kept", "yes", 3, 0);
    {
        QFile secret(dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        QVERIFY(secret.write("only with a capability\n") > 0);
    }
    QVERIFY(::chmod(QByteArray(folder + "/secret").constData(), 0) == 0);
    const FileState before = stateOf(victim);

    // The user's standard error is a log file with a line in it.
    const QByteArray log = folder + "/stderr.log";
    const int logFd = ::open(log.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    QVERIFY(logFd >= 0);
    QVERIFY(::write(logFd, "earlier line\n", 13) == 13);
    const int savedStderr = ::dup(2);
    QVERIFY(savedStderr >= 0);
    QVERIFY(::dup2(logFd, 2) == 2);
    ::close(logFd);

    QString warned;
    ConversionWorker::setConfinementWarning([&](const QString& missing) { warned = missing; });
    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_PROBE_WORKER));
    qputenv("PLAINSMITH_TEST_PROBE", victim);
    Extraction extraction;
    {
        ConversionWorker worker;
        extraction = worker.extract(dir.filePath(QStringLiteral("document.pdf")));
    }
    qunsetenv("PLAINSMITH_TEST_PROBE");
    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_WORKER));
    ConversionWorker::setConfinementWarning({});
    ::fflush(stderr);
    const int restored = ::dup2(savedStderr, 2);
    const int why = errno;
    QVERIFY2(restored == 2, std::strerror(why));
    ::close(savedStderr);

    QCOMPARE(extraction.outcome, Extraction::Outcome::Failed);
    if (!kernelCanConfine()) {
        // The program is told, and tells the user, what this system lacks.
        QVERIFY(!warned.isEmpty());
        return;
    }
    QVERIFY2(warned.isEmpty(), qPrintable(QStringLiteral("missing on a kernel that has it: ") + warned));

    // Calls that fail for other reasons when nothing filters them must fail
    // with the filter's own error.
    const QSet<QString> filtered{"fchmodat2",     "chmod",       "chown",         "utimensat",       "setxattr",
                                 "removexattr",   "kill-parent", "kill-everyone", "sigqueue-parent", "prlimit-parent",
                                 "unshare-user",  "unshare-net", "setns",         "tiocsti",         "tioclinux",
                                 "shared-memory", "memfd",       "socket",        "execve"};
    const QStringList lines = extraction.reason.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 29, qPrintable(extraction.reason));
    for (const QString& line : lines) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const int error = line.section(QLatin1Char('='), 1).toInt();
        QVERIFY2(error != 0, qPrintable(name + QStringLiteral(" was allowed")));
        if (filtered.contains(name))
            QVERIFY2(error == EPERM, qPrintable(line));
    }
    QVERIFY(stateOf(victim) == before);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("planted"))));

    // What the worker wrote on its standard error came after the user's
    // line, through the program, with its control characters escaped.
    QFile logFile(QFile::decodeName(log));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    QVERIFY2(logged.startsWith("earlier line\n"), logged.constData());
    QVERIFY2(logged.contains("planted\\x1b]0;title\\x07 line"), logged.constData());
    QVERIFY(!logged.contains('\x1b'));
}

QTEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
