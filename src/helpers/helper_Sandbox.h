#pragma once

#include <QString>
#include <QtGlobal>

// What a plainsmith-worker process gives up before it reads its first
// document: the parsers it runs are the program's largest attack surface, so
// a document that takes one over finds no network, cannot start programs and
// cannot write files. Each step is taken where the system offers it and
// skipped where it does not; the worker runs either way.
namespace Sandbox {

// Caps the memory of the calling process at `bytes`; false where the system
// has no such cap (or where it would break the build's own instrumentation).
bool limitMemory(qint64 bytes);

// Which restrictions hold after confine(); `missing` says why any is absent.
struct Confinement
{
    bool noNetwork = false;
    bool noNewProcesses = false;
    bool noWrites = false;
    QString missing;
};

// Confines the calling process for the rest of its life. Call it before the
// process starts any thread. Threads stay allowed; reading files stays
// allowed (OCR loads its library and language data on first use); writing to
// descriptors already open (the pipe to the program) stays allowed.
// Forbidden calls fail with EPERM or EACCES rather than ending the process.
Confinement confine();

} // namespace Sandbox
