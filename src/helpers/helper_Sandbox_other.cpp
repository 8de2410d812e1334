#include "helper_Sandbox.h"

// Systems without the Linux facilities: the worker still isolates each
// document in its own process, with MuPDF's allocations capped, but runs
// unconfined.
namespace Sandbox {

bool limitMemory(qint64)
{
    return false;
}

void leaveTerminal() {}

Confinement confine()
{
    Confinement confinement;
    confinement.missing = QStringLiteral("every confinement (no sandbox on this system)");
    return confinement;
}

} // namespace Sandbox
