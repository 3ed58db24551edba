#include "CtlOptions.h"
#include "FaceClient.h"
#include "OperationCatalog.h"
#include "OperationCommand.h"
#include "SilentAbort.h"
#include "Subcommands.h"

#include <QCoreApplication>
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
    if (options->help || (options->command.isEmpty() && !options->batch) || options->command == QLatin1String("help")) {
        std::fputs((operationsHelp() + intakeCommandsHelp()).toUtf8().constData(), options->help ? stdout : stderr);
        return options->help || options->command == QLatin1String("help") ? 0 : 2;
    }

    if (options->batch) {
        if (!options->command.isEmpty()) {
            std::fprintf(stderr, "miravelctl: --batch takes its operations from stdin, not \"%s\"\n",
                         options->command.toUtf8().constData());
            return 2;
        }
        TFaceClient client;
        configureClient(client, *options);
        return runOperationBatch(client, stdin, stdout);
    }

    const int intakeStatus = runIntakeCommand(*options);
    if (intakeStatus >= 0)
        return intakeStatus;

    const OperationEntry* entry = findOperation(options->command);
    if (!entry) {
        std::fprintf(stderr, "miravelctl: unknown operation \"%s\" (see miravelctl --help)\n",
                     options->command.toUtf8().constData());
        return 2;
    }

    TFaceClient client;
    configureClient(client, *options);

    try {
        return runOperationCommand(client, *entry, options->arguments);
    } catch (const SilentAbort&) {
        return 3;
    }
}
