/*
 * Runs one operation or a batch on a client whose exchanges are observed by a history recorder.
 * The recorder and client are set up first; then batch mode reads stdin, while a single operation
 * goes through the shared runner, except the device key, whose answer is also recorded in the
 * device list.
 */
#include "cli/RecordedOperations.h"

#include "cli/CtlOptions.h"
#include "cli/OperationCommand.h"
#include "cli/Subcommands.h"
#include "client/FaceClient.h"
#include "client/OperationCatalog.h"
#include "client/SilentAbort.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include "fleet/Inventory.h"
#include "fleet/InventorySerial.h"

#include <QUrl>
#include <cstdio>

namespace {

// getDeviceKey also puts the serial into the device list where the list has this terminal's address and port.
int readSerial(TFaceClient& client, const OperationEntry& entry, const QStringList& arguments)
{
    const std::optional<OperationCall> call = operationCallFromArguments(entry, arguments);
    if (!call)
        return 2;
    const CallOutcome result = runOperationCall(client, *call);
    const int status = printOperationResult(result);
    // A refused call carries no serial to record, so the device list stays untouched.
    if (!result.ok)
        return status;
    const QString serial = result.outText(QStringLiteral("reData")).trimmed();
    const InventorySerial::Change change = InventorySerial::record(
        client.OfflineDeviceIP, QUrl(client.OfflineUrl).port(TerminalPorts::kLan), serial, Inventory::defaultPath());
    if (change.kind == InventorySerial::Kind::Replaced)
        std::fprintf(stderr, "miravelctl: the device list's serial of %s was %s; it is now %s\n",
                     change.name.toUtf8().constData(), change.previous.toUtf8().constData(),
                     serial.toUtf8().constData());
    else if (change.kind == InventorySerial::Kind::Failed)
        std::fprintf(stderr, "miravelctl: the serial could not be kept in the device list: %s\n",
                     change.error.toUtf8().constData());
    // The status is the operation's own: a serial that could not be kept is only reported on
    // stderr.
    return status;
}

}  // namespace

int runRecordedOperations(const CtlOptions& options, const OperationEntry* entry)
{
    // Declared before the client so that it is destroyed after it, as the client holds an observer
    // made from it.
    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    TFaceClient client;
    configureClient(client, options);
    client.setExchangeObserver(history.observer(options.batch ? HistorySource::batch : HistorySource::commandLine));
    // The batch returns before `entry` is read, so `entry` must be non-null only without --batch.
    if (options.batch)
        return runOperationBatch(client, stdin, stdout, options.batchForm);
    try {
        if (entry->name == QLatin1String("getDeviceKey"))
            return readSerial(client, *entry, options.arguments);
        return runOperationCommand(client, *entry, options.arguments);
    } catch (const SilentAbort&) {
        return 3;
    }
}
