#pragma once

#include <QString>
#include <QtGlobal>

// What a plainsmith-worker process gives up before it reads its first
// document: the parsers it runs are the program's largest attack surface, so
// a document that takes one over finds no network, cannot start programs,
// cannot write, truncate or re-date files, cannot signal other processes and
// holds no privileges. Each step is taken where the system offers it; what
// is missing is reported, and the program says so to the user.
namespace Sandbox {

// Caps the memory of the calling process at `bytes`; false where the system
// has no such cap (or where it would break the build's own instrumentation).
bool limitMemory(qint64 bytes);

// Leaves the session (and so the controlling terminal) of the process that
// started the worker, so nothing can be typed into the user's terminal.
void leaveTerminal();

// Which restrictions hold after confine().
struct Confinement
{
    bool noNetwork = false;      // system call filter
    bool noNewProcesses = false; // system call filter
    bool noWrites = false;       // file system rules
    bool filtered = false;       // the whole system call filter is in place
    // Linux without any system call filter: the worker is no safer than the
    // program, and the program refuses to use it unless told to.
    bool unconfined = false;
    // The protections that are absent, for a person ("file system rules (the
    // kernel has no Landlock)"); empty when the worker is fully confined.
    QString missing;
};

// Confines the calling process for the rest of its life. Call it before the
// process starts any thread. Threads stay allowed; reading files stays
// allowed (OCR loads its library and language data on first use); writing to
// descriptors already open (the pipe to the program) stays allowed.
// Forbidden calls fail with EPERM or EACCES rather than ending the process.
Confinement confine();

} // namespace Sandbox
