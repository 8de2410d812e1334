#pragma once

#include <QByteArray>

// Built into the test build of plainsmith-worker only: what a document that
// took over a confined worker would try against the user's file `victim`.
namespace SandboxProbe {

// One "name=errno" line per attempt; errno 0 means the attempt worked.
QByteArray run(const QByteArray& victim);

} // namespace SandboxProbe
