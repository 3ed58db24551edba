/*
 * Installs a hook on the recorder that prints each failure it reports to stderr.
 */
#include "cli/Subcommands.h"
#include "history/HistoryRecorder.h"

#include <cstdio>

void reportHistoryFailures(HistoryRecorder& recorder)
{
    recorder.setFailureHook([](const QString& reason) {
        std::fprintf(stderr, "miravelctl: the history cannot be written: %s\n", reason.toUtf8().constData());
    });
}
