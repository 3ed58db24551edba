#pragma once

#include <QStringList>
#include <memory>

class QCoreApplication;

struct CtlOptions;
class HistoryRecorder;

// Commands of miravelctl that are not client operations. Each returns the process exit status, or -1 when
// `options.command` is not one of them.
int runIntakeCommand(const CtlOptions& options);

// The site's terminals: devices add|list|remove|set-password|scan, and fleet run|time-sync|callbacks|new-password.
int runDeviceCommand(const CtlOptions& options);
// devices add and devices list alone (the device list, nothing of the keyring or the network), which miravelctl
// runs itself.
int runDeviceListCommand(const CtlOptions& options);
int runFleetCommand(const CtlOptions& options);
// devices set and fleet check, which reach the roster and the acceptance's report code: miravelctl-tools' alone
// (runDeviceCommand and runFleetCommand leave them, returning -1).
int runDeviceSetCommand(const CtlOptions& options);
int runFleetCheckCommand(const CtlOptions& options);

int runHistoryCommand(const CtlOptions& options);
// Says on stderr, once, when the history cannot be written (the command itself goes on).
void reportHistoryFailures(HistoryRecorder& recorder);
int runReportCommand(const CtlOptions& options);
// The application object for argv: a GUI one (offscreen) for the report, whose PDF needs fonts.
std::unique_ptr<QCoreApplication> makeCtlApplication(int& argc, char** argv);

// miravelctl roster ...: the roster's import, list, check, export, sync and copy-from.
int runRosterCommand(const CtlOptions& options);
