#include "cli/RecordedOperations.h"

#include "cli/CtlOptions.h"
#include "cli/OperationCommand.h"
#include "cli/Subcommands.h"
#include "client/FaceClient.h"
#include "client/SilentAbort.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <cstdio>

int runRecordedOperations(const CtlOptions& options, const OperationEntry* entry)
{
    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    TFaceClient client;
    configureClient(client, options);
    client.setExchangeObserver(history.observer(options.batch ? HistorySource::batch : HistorySource::commandLine));
    if (options.batch)
        return runOperationBatch(client, stdin, stdout);
    try {
        return runOperationCommand(client, *entry, options.arguments);
    } catch (const SilentAbort&) {
        return 3;
    }
}
