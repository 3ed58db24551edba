#pragma once

#include <QStringList>

struct CtlOptions;

// Commands of miravelctl that are not client operations. Each returns the process exit status, or -1 when
// `options.command` is not one of them.
int runIntakeCommand(const CtlOptions& options);
QString intakeCommandsHelp();
