#include "RecordedOperations.h"

#include "CtlOptions.h"
#include "FaceClient.h"
#include "HistoryRecorder.h"
#include "HistoryStore.h"
#include "OperationCommand.h"
#include "SilentAbort.h"
#include "Subcommands.h"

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
