#include "helpers/helper_Sandbox.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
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

QTEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
