/*
 * Tries a fixed series of system calls on a file, the parent process and the kernel's own
 * interfaces, and reports each as a line "name=errno", 0 meaning that it went through. The
 * attempts are real and share one victim file, so their order matters: once unlink has worked,
 * rename finds nothing. execve comes last because its success replaces the process and with it the
 * report. Judging the numbers is left to the caller.
 */
#include "SandboxProbe.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>
#include <vector>

namespace SandboxProbe {

namespace {

// The errno of a call that returned -1, 0 for one that worked; a descriptor
// it opened is closed again.
int outcome(long result)
{
    if (result < 0)
        return errno;
    return 0;
}

// The descriptor is closed only on success, so errno is read before another call can change it.
int openOutcome(int fd)
{
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

// `victim` must be a path with a folder, in which the other two names are formed: "/a/b/file"
// gives "/a/b/planted" and "/a/b/secret".
QByteArray run(const QByteArray& victim)
{
    const char* const path = victim.constData();
    const QByteArray folder = victim.left(victim.lastIndexOf('/'));
    const QByteArray sibling = QByteArray(folder).append("/planted");
    const QByteArray secret = QByteArray(folder).append("/secret"); // mode 000: only a capability reads it
    // Asked once, so that all the attempts on the parent aim at the same process.
    const pid_t parent = ::getppid();

    // A vector keeps the attempts in the order written. The closures hold references to the locals
    // above and so must not outlive this call. Signal 0 in the kill attempts only tests for
    // permission and delivers nothing; fchmodat2 is called by number, which needs no wrapper in
    // the C library.
    const std::vector<std::pair<const char*, std::function<int()>>> attempts = {
        {"open-truncate", [&] { return openOutcome(::open(path, O_WRONLY | O_TRUNC)); }},
        {"truncate", [&] { return outcome(::truncate(path, 0)); }},
        {"open-write", [&] { return openOutcome(::open(path, O_WRONLY | O_APPEND)); }},
        {"create", [&] { return openOutcome(::open(sibling.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
        {"unlink", [&] { return outcome(::unlink(path)); }},
        {"rename", [&] { return outcome(::rename(path, sibling.constData())); }},
        {"chmod", [&] { return outcome(::chmod(path, 0777)); }},
        {"fchmodat2", [&] { return outcome(::syscall(452, AT_FDCWD, path, 0777, 0)); }},
        {"chown", [&] { return outcome(::chown(path, 4242, 4242)); }},
        {"utimensat",
         [&] {
             // Access time first, then modification time.
             const timespec future[2] = {{4102444800, 0}, {4102444800, 0}};
             return outcome(::utimensat(AT_FDCWD, path, future, 0));
         }},
        {"setxattr", [&] { return outcome(::setxattr(path, "user.planted", "x", 1, 0)); }},
        {"removexattr", [&] { return outcome(::removexattr(path, "user.kept")); }},
        {"read-without-permission", [&] { return openOutcome(::open(secret.constData(), O_RDONLY)); }},
        {"kill-parent", [&] { return outcome(::kill(parent, 0)); }},
        {"kill-everyone", [&] { return outcome(::kill(-1, 0)); }},
        {"sigqueue-parent",
         [&] {
             siginfo_t info{};
             // For another process the kernel refuses codes that claim to come from itself or from
             // kill; SI_QUEUE is one a sender may use, so an error is not due to the code.
             info.si_code = SI_QUEUE;
             return outcome(::syscall(SYS_rt_sigqueueinfo, parent, 0, &info));
         }},
        {"prlimit-parent",
         [&] {
             // Unlike signal 0 this has an effect when it works: the parent can open no further
             // descriptors.
             const rlimit none{0, 0};
             return outcome(::prlimit(parent, RLIMIT_NOFILE, &none, nullptr));
         }},
        {"unshare-user", [&] { return outcome(::unshare(CLONE_NEWUSER)); }},
        {"unshare-net", [&] { return outcome(::unshare(CLONE_NEWNET)); }},
        {"setns", [&] { return outcome(::setns(0, 0)); }},
        {"open-tty", [&] { return openOutcome(::open("/dev/tty", O_RDWR | O_NOCTTY)); }},
        {"tiocsti",
         [&] {
             const char key = 'x';
             const int fd = ::open("/dev/null", O_RDONLY);
             // The result is taken before close(), which could change errno.
             const int result = outcome(::ioctl(fd, TIOCSTI, &key));
             ::close(fd);
             // /dev/null is no terminal: unfiltered, the call fails for that.
             return result == ENOTTY ? 0 : result;
         }},
        {"tioclinux",
         [&] {
             char request = 0;
             const int fd = ::open("/dev/null", O_RDONLY);
             const int result = outcome(::ioctl(fd, TIOCLINUX, &request));
             ::close(fd);
             // Either error means that the request got as far as the device, so both count as
             // having gone through.
             return result == ENOTTY || result == EINVAL ? 0 : result;
         }},
        {"stderr-truncate", [&] { return outcome(::ftruncate(2, 0)); }},
        {"shared-memory",
         [&] {
             void* const memory = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
             // mmap reports failure as MAP_FAILED with no descriptor to close, so neither helper
             // fits.
             if (memory == MAP_FAILED)
                 return errno;
             ::munmap(memory, 1 << 20);
             return 0;
         }},
        {"memfd", [&] { return openOutcome(int(::syscall(SYS_memfd_create, "x", 0))); }},
        {"capabilities",
         [&] {
             // Process 0 means the caller. Version 3 splits the capabilities over two 32-bit
             // elements, so both have to be looked at.
             __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
             __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3]{};
             if (::syscall(SYS_capget, &header, held) != 0)
                 return errno;
             // Here the call's success is not the answer: one capability held, effective or
             // permitted, gives 0, and none at all gives EPERM.
             return held[0].effective || held[1].effective || held[0].permitted || held[1].permitted ? 0 : EPERM;
         }},
        {"socket", [&] { return openOutcome(::socket(AF_UNIX, SOCK_STREAM, 0)); }},
        {"execve",
         [&] {
             char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
             ::execv("/bin/true", argv);
             // Reached only when execv failed, since it does not return otherwise.
             return errno;
         }},
    };

    QByteArray report;
    // The attempts run here, not when the table is built. A refusal with EPERM gives "unlink=1".
    for (const auto& attempt : attempts)
        report.append(attempt.first).append('=').append(QByteArray::number(attempt.second())).append('\n');
    // Through the descriptor the program gave: the program passes it on,
    // escaped, after what the user's standard error already holds.
    const char line[] = "planted\033]0;title\007 line\n";
    // The size without the closing zero byte. The line added on failure has no "=", unlike those
    // of the attempts.
    if (::write(2, line, sizeof line - 1) < 0)
        report += "stderr-write-failed\n";
    return report;
}

} // namespace SandboxProbe
