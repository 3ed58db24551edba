#pragma once

#include <QStringList>

struct CtlOptions;

// miravelctl itself runs the operations and --batch, loading only the client and the history recorder; every
// other command (intake, fleet, roster, history, report, help) is run by miravelctl-tools beside it, which the
// same command line is handed to.
namespace ToolsHandoff {

// The words of the command line, as QCoreApplication::arguments() would give them.
QStringList commandWords(int argc, char** argv);
// Whether the operation runner runs `options` itself.
bool runsHere(const CtlOptions& options);
// Replaces this process with miravelctl-tools given the same arguments; returns only when that fails.
int handOver(char** argv);

}  // namespace ToolsHandoff
