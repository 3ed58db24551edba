#include "CtlOptions.h"
#include "Subcommands.h"

// The listener and TCP link commands join here.
int runIntakeCommand(const CtlOptions& options)
{
    Q_UNUSED(options);
    return -1;
}

QString intakeCommandsHelp()
{
    return QString();
}
