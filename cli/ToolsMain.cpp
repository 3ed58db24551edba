#include "cli/CtlOptions.h"
#include "cli/OperationCommand.h"
#include "cli/PhotoCommand.h"
#include "cli/RecordedOperations.h"
#include "cli/Subcommands.h"
#include "client/OperationCatalog.h"

#include <QCoreApplication>
#include <cstdio>

// miravelctl-tools: the intake, fleet, roster, history and report commands (and every client operation too),
// started by miravelctl for everything but the operations it runs itself.
int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> app = makeCtlApplication(argc, argv);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "miravelctl: %s\n", error.toUtf8().constData());
        return 2;
    }
    if (options->help || (options->command.isEmpty() && !options->batch) || options->command == QLatin1String("help")) {
        const QString help = operationsHelp() + intakeCommandsHelp() + fleetCommandsHelp() + rosterCommandsHelp() +
            historyCommandsHelp();
        std::fputs(help.toUtf8().constData(), options->help ? stdout : stderr);
        return options->help || options->command == QLatin1String("help") ? 0 : 2;
    }

    if (options->batch && !options->command.isEmpty()) {
        std::fprintf(stderr, "miravelctl: --batch takes its operations from stdin, not \"%s\"\n",
                     options->command.toUtf8().constData());
        return 2;
    }

    const int intakeStatus = runIntakeCommand(*options);
    if (intakeStatus >= 0)
        return intakeStatus;
    if (const int status = std::max(runDeviceCommand(*options), runFleetCommand(*options)); status >= 0)
        return status;
    if (const int rosterStatus = runRosterCommand(*options); rosterStatus >= 0)
        return rosterStatus;
    if (const int status = std::max(runHistoryCommand(*options), runReportCommand(*options)); status >= 0)
        return status;
    if (const int status = runPhotoCommand(*options); status >= 0)
        return status;

    const OperationEntry* entry = options->batch ? nullptr : findOperation(options->command);
    if (!options->batch && !entry) {
        std::fprintf(stderr, "miravelctl: unknown operation \"%s\" (see miravelctl --help)\n",
                     options->command.toUtf8().constData());
        return 2;
    }

    return runRecordedOperations(*options, entry);
}
