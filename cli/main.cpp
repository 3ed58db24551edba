#include "base/LanguageChoice.h"
#include "base/Version.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "cli/JournalCommands.h"
#include "cli/OperationCommand.h"
#include "cli/RecordedOperations.h"
#include "cli/Subcommands.h"
#include "cli/ToolsHandoff.h"
#include "client/OperationCatalog.h"

#include <QCoreApplication>
#include <cstdio>

// miravelctl: one client operation, or a batch of them, from the shell, and the commands that read the journal
// or the history or keep the device list (ToolsHandoff::readsHere). Only the client, the history, the journal's
// reading and the device list are loaded for these; the other commands go to miravelctl-tools with the same
// command line.
int main(int argc, char** argv)
{
    {
        QString error;
        const std::optional<CtlOptions> options = parseCtlOptions(ToolsHandoff::commandWords(argc, argv), &error);
        if (options && options->version && options->command.isEmpty()) {
            std::fputs("miravelctl " MIRAVEL_VERSION "\n", stdout);
            return 0;
        }
        if (options && ToolsHandoff::runsInFleetProgram(*options))
            return ToolsHandoff::handOver(argv, "miravelctl-fleet");
        if (!options || !ToolsHandoff::runsHere(*options))
            return ToolsHandoff::handOver(argv);
    }
    CommandOutput::quietQtNoise();
    QCoreApplication app(argc, argv);
    // The command line speaks English, and so do the texts of the stores and the client it passes on.
    LanguageChoice::install(app, LanguageChoice::Language::English);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return CommandOutput::usage(error);
    if (ToolsHandoff::readsHere(*options)) {
        if (const int status = JournalCommands::run(*options); status >= 0)
            return status;
        if (const int status = runDeviceListCommand(*options); status >= 0)
            return status;
        return runHistoryCommand(*options);
    }
    const OperationEntry* entry = options->batch ? nullptr : findOperation(options->command);

    return runRecordedOperations(*options, entry);
}
