#include "base/LanguageChoice.h"
#include "base/Version.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/ManualPages.h"
#include "cli/OperationCommand.h"
#include "cli/PhotoCommand.h"
#include "cli/RecordedOperations.h"
#include "cli/Subcommands.h"
#include "client/OperationCatalog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// `--print-manpage miravelctl|miravelctl-tools` and `--print-completion`: what the build installs, from the
// tables --help is written from. -1 when argv asks for neither.
int printGenerated(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--print-manpage") == 0) {
        const QString name = QString::fromLocal8Bit(argv[2]);
        if (name != QLatin1String("miravelctl") && name != QLatin1String("miravelctl-tools"))
            return CommandOutput::usage(QStringLiteral("--print-manpage takes miravelctl or miravelctl-tools"));
        CommandOutput::text(name == QLatin1String("miravelctl") ? ManualPages::miravelctl()
                                                                : ManualPages::miravelctlTools());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--print-completion") == 0) {
        CommandOutput::text(ManualPages::bashCompletion());
        return 0;
    }
    return -1;
}

// The usage of the command or operation `options` names when its arguments ask for help; -1 when they do not.
int commandHelp(const CtlOptions& options)
{
    if (const OperationEntry* entry = findOperation(options.command)) {
        CommandSyntax syntax;
        for (const ParamSpec& param : entry->params)
            syntax.valued << QStringLiteral("--") + param.name;
        if (!CommandTable::asksForHelp(options.arguments, syntax))
            return -1;
        return CommandOutput::help(QStringLiteral("usage: miravelctl [global options]") +
                                       CommandTable::operationUsage(*entry).mid(1) +
                                       QStringLiteral("\nSee miravelctl --help for the global options.\n"),
                                   true);
    }
    const QString first = options.arguments.value(0);
    if (const CommandRow* row = CommandTable::find(options.command, first)) {
        const QStringList rest = options.arguments.mid(row->group.isEmpty() ? 0 : 1);
        if (!CommandTable::asksForHelp(rest, row->syntax))
            return -1;
        return CommandOutput::help(CommandTable::usage(*row), true);
    }
    if (CommandTable::groups().contains(options.command) &&
        (first == QLatin1String("--help") || first == QLatin1String("-h")))
        return CommandOutput::help(CommandTable::groupUsage(options.command), true);
    return -1;
}

}  // namespace

// miravelctl-tools: the intake, fleet, roster, history and report commands (and every client operation too),
// started by miravelctl for everything but the operations it runs itself.
int main(int argc, char** argv)
{
    if (const int status = printGenerated(argc, argv); status >= 0)
        return status;
    CommandOutput::quietQtNoise();
    const std::unique_ptr<QCoreApplication> app = makeCtlApplication(argc, argv);
    QString error;
    const std::optional<CtlOptions> options = parseCtlOptions(QCoreApplication::arguments(), &error);
    if (!options)
        return CommandOutput::usage(error);
    if (options->version) {
        // Its own name when started as miravelctl-tools; "miravelctl" when miravelctl handed a command over.
        CommandOutput::text(QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName() +
                            QStringLiteral(" " MIRAVEL_VERSION "\n"));
        return 0;
    }
    if (options->help || (options->command.isEmpty() && !options->batch) || options->command == QLatin1String("help"))
        return CommandOutput::help(CommandTable::help(), options->help || options->command == QLatin1String("help"));
    if (const int status = commandHelp(*options); status >= 0)
        return status;
    // One language per run. The listener's and the TCP link's lines are the information memo's: in the language
    // of the setting (the service's settings file says en), the messages they print beside them too. The report
    // picks its own (--language). Every other command speaks English, as its own messages do, so that a text
    // of the libraries it passes on (a store refused, a journal reopened) is English too.
    const bool memoLines = options->command == QLatin1String("listen") || options->command == QLatin1String("tcp-link");
    if (options->command != QLatin1String("report")) {
        const LanguageChoice::Language language =
            memoLines ? LanguageChoice::resolve(LanguageChoice::setting()) : LanguageChoice::Language::English;
        if (!LanguageChoice::install(*app, language))
            CommandOutput::error(QStringLiteral("the English translation is missing; some messages stay Chinese"));
    }

    if (options->batch && !options->command.isEmpty())
        return CommandOutput::usage(
            QStringLiteral("--batch takes its operations from stdin, not \"%1\"").arg(options->command));

    const int intakeStatus = runIntakeCommand(*options);
    if (intakeStatus >= 0)
        return intakeStatus;
    if (const int status = std::max({runDeviceSetCommand(*options), runFleetCheckCommand(*options),
                                     runDeviceCommand(*options), runFleetCommand(*options)});
        status >= 0)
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
