#pragma once

#include <QStringList>

struct CtlOptions;

// miravelctl itself runs the operations, --batch, events list and health, the history's commands and devices add
// and list, loading only the client, the history, the journal's reading and the device list; every other command
// (listen, the forwarders, the other devices commands, fleet, roster, report, help) is run by miravelctl-tools
// beside it, which the same command line is handed to, but for the devices and fleet commands that reach the
// terminals or the keyring, which miravelctl-fleet runs (without the roster, the sinks and the report).
namespace ToolsHandoff {

// The words of the command line, as QCoreApplication::arguments() would give them.
QStringList commandWords(int argc, char** argv);
// Whether miravelctl runs `options` itself: an operation, --batch, or a command readsHere names.
bool runsHere(const CtlOptions& options);
// Whether `options` names one of the commands of the journal, the history and the device list that miravelctl
// runs: events list and health, history list and repeat (history with any other word says its usage), devices
// add and list.
bool readsHere(const CtlOptions& options);
// Whether `options` names a devices or fleet command that miravelctl-fleet runs: every one but devices add and
// list (miravelctl's own), devices set and fleet check (miravelctl-tools'), and their usage (--help).
bool runsInFleetProgram(const CtlOptions& options);
// Replaces this process with `program` (miravelctl-tools, or miravelctl-fleet) given the same arguments: the one
// beside this program, else the one in ../libexec/miravel/ beside its folder (as installed), else the one on the
// search path. Returns only when that fails.
int handOver(char** argv, const char* program = "miravelctl-tools");

}  // namespace ToolsHandoff
