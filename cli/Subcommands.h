#pragma once

#include <QStringList>

struct CtlOptions;
class HistoryRecorder;

// Commands of miravelctl that are not client operations. Each returns the process exit status, or -1 when
// `options.command` is not one of them.
int runIntakeCommand(const CtlOptions& options);
QString intakeCommandsHelp();

int runHistoryCommand(const CtlOptions& options);
QString historyCommandsHelp();
// Says on stderr, once, when the history cannot be written (the command itself goes on).
void reportHistoryFailures(HistoryRecorder& recorder);
