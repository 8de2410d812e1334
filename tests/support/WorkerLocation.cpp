#include "helpers/helper_ConversionWorker.h"

#include <QCoreApplication>

// Tests run from their own folder of the build tree, not beside the worker:
// every test executable points the engine at the one just built.
namespace {

void useBuiltWorker()
{
    ConversionWorker::setExecutable(QStringLiteral(PLAINSMITH_WORKER));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(useBuiltWorker)
