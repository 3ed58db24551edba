#include "CtlOptions.h"
#include "FaceClient.h"
#include "HistoryRecorder.h"
#include "HistoryStore.h"
#include "OperationCatalog.h"
#include "OperationCommand.h"
#include "SilentAbort.h"
#include "Subcommands.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

// miravelctl: every client operation and the event intake from the shell.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "miravelctl: %s\n", error.toUtf8().constData());
        return 2;
    }
    if (options->help || options->command.isEmpty() || options->command == QLatin1String("help")) {
        const QString help = operationsHelp() + intakeCommandsHelp() + fleetCommandsHelp() + rosterCommandsHelp()
            + historyCommandsHelp();
        std::fputs(help.toUtf8().constData(), options->help ? stdout : stderr);
        return options->help || options->command == QLatin1String("help") ? 0 : 2;
    }

    // The cloud token gate's messages go to stderr; its silent abort ends the command with status 3.
    TFaceClient::setTokenMessageHook([](const QString& message) {
        std::fprintf(stderr, "miravelctl: %s\n", message.toUtf8().constData());
    });
    const int intakeStatus = runIntakeCommand(*options);
    if (intakeStatus >= 0)
        return intakeStatus;
    if (const int rosterStatus = runRosterCommand(*options); rosterStatus >= 0)
        return rosterStatus;
    if (const int status = std::max(runDeviceCommand(*options), runFleetCommand(*options)); status >= 0)
        return status;
    const int historyStatus = runHistoryCommand(*options);
    if (historyStatus >= 0)
        return historyStatus;

    const OperationEntry* entry = findOperation(options->command);
    if (!entry) {
        std::fprintf(stderr, "miravelctl: unknown operation \"%s\" (see miravelctl --help)\n",
                     options->command.toUtf8().constData());
        return 2;
    }

    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    TFaceClient client;
    applyCtlOptions(client, *options);
    if (options->ip)
        client.Offline_initialize(*options->ip, options->pass);
    client.setExchangeObserver(history.observer(HistorySource::commandLine));

    try {
        return runOperationCommand(client, *entry, options->arguments);
    } catch (const SilentAbort&) {
        return 3;
    }
}
