#include "helper_Sandbox.h"

#include <QStringList>

#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

// AddressSanitizer reserves terabytes of address space for its shadow memory
// before main(): an address-space or data cap makes every later allocation
// fail, so instrumented builds rely on the cap on MuPDF's allocator alone.
#if defined(__SANITIZE_ADDRESS__)
#define PLAINSMITH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAINSMITH_ADDRESS_SANITIZER 1
#endif
#endif

namespace Sandbox {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(long fd)
        : fd(int(fd))
    {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd; }

private:
    const int fd;
};

struct FilterReleaser
{
    void operator()(void* filter) const { seccomp_release(filter); }
};

// No writes anywhere but /dev/null, where libraries that are told to be quiet
// send their chatter. Reading and executing are not handled, so they stay
// allowed. Descriptors opened before stay writable: Landlock checks at open.
bool forbidWrites(QString& missing)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        missing = QStringLiteral("the kernel has no Landlock");
        return false;
    }
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR
                                   | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR
                                   | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG
                                   | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO
                                   | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    if (abi >= 2)
        attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3)
        attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    const FileDescriptor ruleset(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset.get() < 0) {
        missing = QStringLiteral("Landlock refused the rules");
        return false;
    }
    const FileDescriptor devNull(::open("/dev/null", O_PATH | O_CLOEXEC));
    if (devNull.get() >= 0) {
        landlock_path_beneath_attr rule{};
        rule.allowed_access = LANDLOCK_ACCESS_FS_WRITE_FILE;
        rule.parent_fd = devNull.get();
        syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        missing = QStringLiteral("Landlock could not be applied");
        return false;
    }
    return true;
}

// Forbidden calls fail with EPERM, so a parser that tries one gets an error
// it can report, not a dead process.
bool denySyscalls(bool& noNetwork, bool& noNewProcesses, QString& missing)
{
    const std::unique_ptr<void, FilterReleaser> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) {
        missing = QStringLiteral("seccomp is not available");
        return false;
    }
    const auto deny = [&](int call) { return seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) == 0; };

    // io_uring would reach sockets and files around these rules.
    noNetwork = deny(SCMP_SYS(socket)) && deny(SCMP_SYS(socketpair)) && deny(SCMP_SYS(connect))
                && deny(SCMP_SYS(io_uring_setup));

    // Threads are clones that share the process (OCR runs on several);
    // anything else would be a new process. clone3 hides its flags from the
    // filter, so it answers "not implemented" and the C library falls back to
    // clone, whose flags are checked. fork and vfork do not exist everywhere.
    // LeakSanitizer's exit check runs in a clone that shares the memory but is
    // no thread; with exec refused, such a clone can only run our own code.
#ifdef PLAINSMITH_ADDRESS_SANITIZER
    const scmp_datum_t threadFlags = CLONE_THREAD | CLONE_VM;
#else
    const scmp_datum_t threadFlags = CLONE_THREAD;
#endif
    noNewProcesses = deny(SCMP_SYS(execve)) && deny(SCMP_SYS(execveat))
                     && seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                         SCMP_A0(SCMP_CMP_MASKED_EQ, threadFlags, 0))
                            == 0
                     && seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    deny(SCMP_SYS(fork));
    deny(SCMP_SYS(vfork));

    if (seccomp_load(filter.get()) != 0) {
        noNetwork = noNewProcesses = false;
        missing = QStringLiteral("seccomp could not be applied");
        return false;
    }
    return true;
}

} // namespace

bool limitMemory(qint64 bytes)
{
#ifdef PLAINSMITH_ADDRESS_SANITIZER
    Q_UNUSED(bytes)
    return false;
#else
    // The data limit counts the heap and every private writable mapping, so
    // it holds for large allocations too; unlike an address-space limit it
    // ignores the address ranges that allocators merely reserve. The hard
    // limit goes down too: the process cannot raise it again.
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    return setrlimit(RLIMIT_DATA, &limit) == 0;
#endif
}

Confinement confine()
{
    Confinement confinement;
    // Both facilities require it; it also keeps set-user-ID programs from
    // granting anything, should one ever be reached.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        confinement.missing = QStringLiteral("no_new_privs refused");
        return confinement;
    }
    QString landlockMissing;
    confinement.noWrites = forbidWrites(landlockMissing);
    QString seccompMissing;
    denySyscalls(confinement.noNetwork, confinement.noNewProcesses, seccompMissing);
    QStringList missing{landlockMissing, seccompMissing};
    missing.removeAll(QString());
    confinement.missing = missing.join(QStringLiteral("; "));
    return confinement;
}

} // namespace Sandbox
