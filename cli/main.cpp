#include "CtlOptions.h"
#include "FaceClient.h"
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
        std::fputs((operationsHelp() + intakeCommandsHelp() + fleetCommandsHelp() + rosterCommandsHelp())
                       .toUtf8()
                       .constData(),
                   options->help ? stdout : stderr);
        return options->help || options->command == QLatin1String("help") ? 0 : 2;
    }

    const int intakeStatus = runIntakeCommand(*options);
    if (intakeStatus >= 0)
        return intakeStatus;
    if (const int status = std::max(runDeviceCommand(*options), runFleetCommand(*options)); status >= 0)
        return status;
    if (const int rosterStatus = runRosterCommand(*options); rosterStatus >= 0)
        return rosterStatus;

    const OperationEntry* entry = findOperation(options->command);
    if (!entry) {
        std::fprintf(stderr, "miravelctl: unknown operation \"%s\" (see miravelctl --help)\n",
                     options->command.toUtf8().constData());
        return 2;
    }

    // The cloud token gate's messages go to stderr; its silent abort ends the command with status 3.
    TFaceClient::setTokenMessageHook([](const QString& message) {
        std::fprintf(stderr, "miravelctl: %s\n", message.toUtf8().constData());
    });
    TFaceClient client;
    HttpLimits limits = client.httpLimits();
    if (options->connectTimeoutMs)
        limits.connect = std::chrono::milliseconds(*options->connectTimeoutMs);
    if (options->readTimeoutMs)
        limits.read = std::chrono::milliseconds(*options->readTimeoutMs);
    client.setHttpLimits(limits);
    if (options->ip)
        client.Offline_initialize(*options->ip, options->pass);
    if (options->urlRoot)
        client.UrlRoot = *options->urlRoot;
    if (options->versionNo)
        client.versionNo = *options->versionNo;
    if (options->appId)
        client.appId = *options->appId;
    if (options->appKey)
        client.appKey = *options->appKey;
    if (options->appSecret)
        client.appSecret = *options->appSecret;

    try {
        return runOperationCommand(client, *entry, options->arguments);
    } catch (const SilentAbort&) {
        return 3;
    }
}
