#pragma once

#include <QStringList>

struct CtlOptions;

// miravelctl itself runs the operations, --batch, events list and health and the history's commands, loading
// only the client, the history and the journal's reading; every other command (listen, the forwarders, devices,
// fleet, roster, report, help) is run by miravelctl-tools beside it, which the same command line is handed to.
namespace ToolsHandoff {

// The words of the command line, as QCoreApplication::arguments() would give them.
QStringList commandWords(int argc, char** argv);
// Whether miravelctl runs `options` itself: an operation, --batch, or a command readsHere names.
bool runsHere(const CtlOptions& options);
// Whether `options` names a command of the journal's or the history's reading that miravelctl runs: events list,
// events health, history list and history repeat (history with any other word says its usage).
bool readsHere(const CtlOptions& options);
// Replaces this process with miravelctl-tools given the same arguments; returns only when that fails.
int handOver(char** argv);

}  // namespace ToolsHandoff
