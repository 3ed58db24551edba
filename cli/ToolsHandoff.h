#pragma once

#include <QStringList>

struct CtlOptions;

// miravelctl itself runs the operations, --batch, events list and health, the history's commands and devices add
// and list, loading only the client, the history, the journal's reading and the device list; every other command
// (listen, the forwarders, the other devices commands, fleet, roster, report, help) is run by miravelctl-tools
// beside it, which the same command line is handed to.
namespace ToolsHandoff {

// The words of the command line, as QCoreApplication::arguments() would give them.
QStringList commandWords(int argc, char** argv);
// Whether miravelctl runs `options` itself: an operation, --batch, or a command readsHere names.
bool runsHere(const CtlOptions& options);
// Whether `options` names one of the commands of the journal, the history and the device list that miravelctl
// runs: events list and health, history list and repeat (history with any other word says its usage), devices
// add and list.
bool readsHere(const CtlOptions& options);
// Replaces this process with miravelctl-tools given the same arguments; returns only when that fails.
int handOver(char** argv);

}  // namespace ToolsHandoff
