#pragma once

#include <QStringList>

struct CtlOptions;

// Commands of miravelctl that are not client operations. Each returns the process exit status, or -1 when
// `options.command` is not one of them.
int runIntakeCommand(const CtlOptions& options);
QString intakeCommandsHelp();

// The site's terminals: devices add|list|remove|set-password|scan, and fleet run|time-sync|callbacks|new-password.
int runDeviceCommand(const CtlOptions& options);
int runFleetCommand(const CtlOptions& options);
QString fleetCommandsHelp();

// miravelctl roster ...: the roster's import, list, check, export, sync and copy-from.
int runRosterCommand(const CtlOptions& options);
QString rosterCommandsHelp();
