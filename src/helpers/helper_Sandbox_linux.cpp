#include "helper_Sandbox.h"

#include <QStringList>

#include <linux/capability.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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

// Landlock's rights by the ABI version that brought them. Spelt out here
// because the build's headers may be older than the running kernel, and a
// right compiled out is a right left to a taken-over worker.
namespace Landlock {
constexpr quint64 execute = 1ULL << 0;
constexpr quint64 writeFile = 1ULL << 1;
constexpr quint64 removeDir = 1ULL << 4;
constexpr quint64 removeFile = 1ULL << 5;
constexpr quint64 makeChar = 1ULL << 6;
constexpr quint64 makeDir = 1ULL << 7;
constexpr quint64 makeReg = 1ULL << 8;
constexpr quint64 makeSock = 1ULL << 9;
constexpr quint64 makeFifo = 1ULL << 10;
constexpr quint64 makeBlock = 1ULL << 11;
constexpr quint64 makeSym = 1ULL << 12;
constexpr quint64 refer = 1ULL << 13;                  // ABI 2
constexpr quint64 truncate = 1ULL << 14;               // ABI 3
constexpr quint64 ioctlDev = 1ULL << 15;               // ABI 5
constexpr quint64 netBindTcp = 1ULL << 0;              // ABI 4
constexpr quint64 netConnectTcp = 1ULL << 1;           // ABI 4
constexpr quint64 scopeAbstractUnixSocket = 1ULL << 0; // ABI 6
constexpr quint64 scopeSignal = 1ULL << 1;             // ABI 6

// The kernel's struct as of ABI 6; older kernels take it whole as long as
// the fields they do not know stay zero.
struct RulesetAttributes
{
    quint64 handledAccessFs = 0;
    quint64 handledAccessNet = 0;
    quint64 scoped = 0;
};
} // namespace Landlock

// Newer calls that libseccomp releases older than the kernel do not name.
// The numbers are the same on every architecture that has them.
constexpr int sysFchmodat2 = 452;
constexpr int sysSetxattrat = 463;
constexpr int sysRemovexattrat = 466;
constexpr int sysFileSetattr = 469;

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

// No writes, truncation or new names anywhere but /dev/null, where libraries
// that are told to be quiet send their chatter; no TCP; no signals or
// abstract sockets outside the worker. Every such right the running kernel
// knows is handled. Reading stays allowed; descriptors opened before stay
// writable: Landlock checks at open.
bool forbidWrites(QString& missing)
{
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        missing = QStringLiteral("file system rules (the kernel has no Landlock)");
        return false;
    }
    using namespace Landlock;
    RulesetAttributes attributes;
    attributes.handledAccessFs = execute | writeFile | removeDir | removeFile | makeChar | makeDir | makeReg | makeSock
                                 | makeFifo | makeBlock | makeSym;
    quint64 devNullAccess = writeFile;
    if (abi >= 2)
        attributes.handledAccessFs |= refer;
    if (abi >= 3) {
        attributes.handledAccessFs |= truncate;
        devNullAccess |= truncate; // fopen("/dev/null", "w") truncates
    }
    if (abi >= 4)
        attributes.handledAccessNet = netBindTcp | netConnectTcp;
    if (abi >= 5) {
        attributes.handledAccessFs |= ioctlDev;
        devNullAccess |= ioctlDev;
    }
    if (abi >= 6)
        attributes.scoped = scopeAbstractUnixSocket | scopeSignal;

    const FileDescriptor ruleset(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset.get() < 0) {
        missing = QStringLiteral("file system rules (Landlock refused them)");
        return false;
    }
    const FileDescriptor devNull(::open("/dev/null", O_PATH | O_CLOEXEC));
    if (devNull.get() >= 0) {
        landlock_path_beneath_attr rule{};
        rule.allowed_access = devNullAccess;
        rule.parent_fd = devNull.get();
        syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
    if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        missing = QStringLiteral("file system rules (Landlock could not be applied)");
        return false;
    }
    return true;
}

// Root's powers would reach around every other rule; a worker needs none.
// The bounding set needs CAP_SETPCAP to shrink and is left as it is without
// it; with no_new_privs and no exec, it can grant nothing anyway.
void dropCapabilities()
{
    for (int capability = 0; capability <= CAP_LAST_CAP; ++capability)
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    syscall(SYS_capset, &header, none);
}

// Forbidden calls fail with EPERM, so a parser that tries one gets an error
// it can report, not a dead process.
bool denySyscalls(Confinement& confinement, QString& missing)
{
    const std::unique_ptr<void, FilterReleaser> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter) {
        missing = QStringLiteral("system call filter (seccomp is not available)");
        return false;
    }
    bool complete = true;
    const auto rule = [&](int call, unsigned count, const scmp_arg_cmp* conditions) {
        return seccomp_rule_add_array(filter.get(), SCMP_ACT_ERRNO(EPERM), call, count, conditions) == 0;
    };
    const auto deny = [&](int call) { return rule(call, 0, nullptr); };
    const auto denyAll = [&](std::initializer_list<int> calls) {
        bool all = true;
        for (const int call : calls)
            all = deny(call) && all;
        return all;
    };

    // io_uring would reach sockets and files around these rules.
    confinement.noNetwork =
        denyAll({SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(io_uring_setup)});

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
    const scmp_arg_cmp notThread = SCMP_A0(SCMP_CMP_MASKED_EQ, threadFlags, 0);
    confinement.noNewProcesses = denyAll({SCMP_SYS(execve), SCMP_SYS(execveat)}) && rule(SCMP_SYS(clone), 1, &notThread)
                                 && seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    deny(SCMP_SYS(fork));
    deny(SCMP_SYS(vfork));

    // No new namespaces, where a worker could be root of its own.
    complete = denyAll({SCMP_SYS(unshare), SCMP_SYS(setns)}) && complete;
    for (const scmp_datum_t flag :
         {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC, CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET}) {
        const scmp_arg_cmp newNamespace = SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag);
        complete = rule(SCMP_SYS(clone), 1, &newNamespace) && complete;
    }

    // What the file system rules leave out: modes, owners, dates (a future
    // date makes an output look up to date for ever) and extended attributes
    // of the user's files.
    complete = denyAll({SCMP_SYS(chmod),        SCMP_SYS(fchmod),       SCMP_SYS(fchmodat),  sysFchmodat2,
                        SCMP_SYS(chown),        SCMP_SYS(fchown),       SCMP_SYS(lchown),    SCMP_SYS(fchownat),
                        SCMP_SYS(utime),        SCMP_SYS(utimes),       SCMP_SYS(utimensat), SCMP_SYS(futimesat),
                        SCMP_SYS(setxattr),     SCMP_SYS(lsetxattr),    SCMP_SYS(fsetxattr), SCMP_SYS(removexattr),
                        SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), sysSetxattrat,       sysRemovexattrat,
                        sysFileSetattr})
               && complete;

    // Keystrokes pushed into a terminal run as the user's commands.
    for (const scmp_datum_t request : {scmp_datum_t(TIOCSTI), scmp_datum_t(TIOCLINUX)}) {
        const scmp_arg_cmp pushesInput = SCMP_A1_32(SCMP_CMP_EQ, request);
        complete = rule(SCMP_SYS(ioctl), 1, &pushesInput) && complete;
    }

    // Signals only for the worker itself (the C library's raise and abort
    // name it by its own pid), limits set only on itself (0, as the C library
    // does): no stopping, killing or starving the program or anything else
    // of the user's. tkill names a thread of any process.
    const scmp_arg_cmp toOthers = SCMP_A0_32(SCMP_CMP_NE, scmp_datum_t(::getpid()));
    for (const int call : {SCMP_SYS(kill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo), SCMP_SYS(rt_tgsigqueueinfo)})
        complete = rule(call, 1, &toOthers) && complete;
    const scmp_arg_cmp limitsOfOthers[] = {SCMP_A0_32(SCMP_CMP_NE, 0), SCMP_A2(SCMP_CMP_NE, 0)};
    complete = rule(SCMP_SYS(prlimit64), 2, limitsOfOthers) && complete;
    complete = denyAll({SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_send_signal), SCMP_SYS(pidfd_getfd),
                        SCMP_SYS(process_vm_writev), SCMP_SYS(capset)})
               && complete;
#ifndef PLAINSMITH_ADDRESS_SANITIZER
    // LeakSanitizer stops the threads with both.
    complete = denyAll({SCMP_SYS(tkill), SCMP_SYS(ptrace)}) && complete;
#endif

    // The data limit does not count shared memory: anonymous shared
    // mappings, memory files and System V segments would go around it.
    const scmp_arg_cmp sharedAnonymous =
        SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_SHARED | MAP_ANONYMOUS, MAP_SHARED | MAP_ANONYMOUS);
    complete = rule(SCMP_SYS(mmap), 1, &sharedAnonymous) && complete;
    complete = denyAll({SCMP_SYS(memfd_create), SCMP_SYS(memfd_secret), SCMP_SYS(shmget)}) && complete;

    if (seccomp_load(filter.get()) != 0) {
        confinement.noNetwork = confinement.noNewProcesses = false;
        missing = QStringLiteral("system call filter (seccomp could not be applied)");
        return false;
    }
    if (!complete || !confinement.noNetwork || !confinement.noNewProcesses)
        missing = QStringLiteral("part of the system call filter");
    return complete && confinement.noNetwork && confinement.noNewProcesses;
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
    // limit goes down too: the process cannot raise it again. Shared memory
    // it does not count is refused by the system call filter.
    const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
    return setrlimit(RLIMIT_DATA, &limit) == 0;
#endif
}

void leaveTerminal()
{
    // Fails only for a process group leader, which QProcess never starts.
    ::setsid();
}

Confinement confine()
{
    Confinement confinement;
    // Both facilities require it; it also keeps set-user-ID programs from
    // granting anything, should one ever be reached.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        confinement.unconfined = true;
        confinement.missing = QStringLiteral("file system rules and system call filter (no_new_privs refused)");
        return confinement;
    }
    dropCapabilities();
    QString landlockMissing;
    confinement.noWrites = forbidWrites(landlockMissing);
    QString seccompMissing;
    confinement.filtered = denySyscalls(confinement, seccompMissing);
    confinement.unconfined = !confinement.noNetwork && !confinement.noNewProcesses;
    QStringList missing{landlockMissing, seccompMissing};
    missing.removeAll(QString());
    confinement.missing = missing.join(QStringLiteral("; "));
    return confinement;
}

} // namespace Sandbox
