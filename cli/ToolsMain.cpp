#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "cli/OperationCommand.h"
#include "cli/PhotoCommand.h"
#include "cli/RecordedOperations.h"
#include "cli/Subcommands.h"
#include "client/OperationCatalog.h"
#include "history/LanguageChoice.h"

#include <QCoreApplication>
#include <cstdio>

// miravelctl-tools: the intake, fleet, roster, history and report commands (and every client operation too),
// started by miravelctl for everything but the operations it runs itself.
int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> app = makeCtlApplication(argc, argv);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return CommandOutput::usage(error);
    if (options->help || (options->command.isEmpty() && !options->batch) || options->command == QLatin1String("help")) {
        return CommandOutput::help(operationsHelp() + intakeCommandsHelp() + fleetCommandsHelp() +
                                       rosterCommandsHelp() + historyCommandsHelp(),
                                   options->help || options->command == QLatin1String("help"));
    }

    if (options->batch && !options->command.isEmpty())
        return CommandOutput::usage(
            QStringLiteral("--batch takes its operations from stdin, not \"%1\"").arg(options->command));

    // The device list's last result and the roster copy's messages are said in the interface language, as the
    // window says them (the Chinese source texts stay when the catalogue is missing).
    if (options->command == QLatin1String("devices") || options->command == QLatin1String("fleet") ||
        options->command == QLatin1String("roster"))
        LanguageChoice::install(*app, LanguageChoice::resolve(LanguageChoice::setting()));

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
    if (!options->batch && !entry)
        return CommandOutput::usage(
            QStringLiteral("unknown operation \"%1\" (see miravelctl --help)").arg(options->command));

    return runRecordedOperations(*options, entry);
}
