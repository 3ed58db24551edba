/*
 * Runs the acceptance check over the chosen terminals and turns its outcome into JSON lines, an
 * optional report and an exit status. Arguments, device selection and the report file are settled
 * first, so a usage error ends the command with 2 before the run begins. AcceptanceRun then does
 * the checking and reports progress through sinks that write to stderr, which leaves stdout to the
 * result lines. A signal cancels the run but not the reporting that follows it.
 */
#include "cli/AcceptanceCommands.h"

#include "base/CsvText.h"
#include "cli/CancelOnSignals.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/Subcommands.h"
#include "client/OperationCall.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "history/AcceptanceRun.h"
#include "history/AcceptanceTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// JSON has one line per terminal, CSV one row per check, so in CSV the terminal's name, address
// and serial repeat. With no results the JSON form is empty, while the CSV form still has its
// header.
QByteArray reportBytes(const QList<TerminalAcceptance>& results, bool csv)
{
    QByteArray bytes;
    if (!csv) {
        for (const TerminalAcceptance& result : results)
            bytes += QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact) + '\n';
        return bytes;
    }
    bytes += CsvText::record({"terminal", "ip", "serial", "checkedAt", "check", "ok", "detail", "hint"}).toUtf8();
    for (const TerminalAcceptance& result : results)
        for (const AcceptanceCheck& check : result.checks) {
            // `ok` has three states, and the missing one must be tested before it is dereferenced.
            // A check that could not be judged is written as null, which keeps it apart from a
            // failed one.
            const QString ok = !check.ok ? QStringLiteral("null")
                : *check.ok              ? QStringLiteral("true")
                                         : QStringLiteral("false");
            bytes +=
                CsvText::record({result.terminal, result.ip, result.serial, QString::number(result.checkedAtUtcMs),
                                 check.check, ok, AcceptanceTexts::detail(check, AcceptanceTexts::Language::English),
                                 AcceptanceTexts::hint(check, AcceptanceTexts::Language::English)})
                    .toUtf8();
        }
    return bytes;
}

}  // namespace

int runFleetCheck(const CtlOptions& options, const QStringList& arguments)
{
    QString error;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("fleet"), QStringLiteral("check"));
    const std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args)
        return CommandOutput::usage(error);
    if (!args->words.isEmpty())
        return CommandOutput::usage(QStringLiteral("unexpected argument \"%1\"").arg(args->words.first()));
    // The settings give the starting values, and an option on the command line then replaces its
    // own value only.
    AcceptanceOptions check = AcceptanceOptions::fromSettings();
    if (args->has(QStringLiteral("parallel"))) {
        const std::optional<qint64> parallel = parseDecimal(args->value(QStringLiteral("parallel")), 1, 256);
        if (!parallel)
            return CommandOutput::usage(QStringLiteral("--parallel takes a number from 1 to 256"));
        check.parallel = static_cast<int>(*parallel);
    }
    if (args->has(QStringLiteral("wait-event"))) {
        // Zero is accepted here, unlike for --parallel, whose range starts at 1.
        const std::optional<qint64> seconds = parseDecimal(args->value(QStringLiteral("wait-event")), 0, 86400);
        if (!seconds)
            return CommandOutput::usage(QStringLiteral("--wait-event takes seconds from 0 to 86400"));
        check.waitEvent = std::chrono::seconds(*seconds);
    }
    check.runPassword = FleetCli::runPassword(options, *args);
    check.noRoster = args->has(QStringLiteral("no-roster"));

    Inventory inventory;
    if (!FleetCli::openInventory(inventory))
        return 1;
    // Without --devices an empty string is handed to select. A selection it cannot resolve is a
    // usage error (2), while an inventory that does not open gives 1.
    const std::optional<QList<FleetDevice>> devices = inventory.select(args->value(QStringLiteral("devices")), &error);
    if (!devices)
        return CommandOutput::usage(error);
    if (devices->isEmpty())
        return CommandOutput::usage(QStringLiteral("the device list is empty (miravelctl devices add or scan --add)"));

    // The report file is made before any terminal is contacted, so a wrong path costs nothing.
    std::unique_ptr<QSaveFile> report;
    // QSaveFile writes to a temporary file beside the target and replaces the target at commit.
    // Until then an earlier report under that name stays as it was, also when the command returns
    // early.
    if (args->has(QStringLiteral("report"))) {
        report = std::make_unique<QSaveFile>(args->value(QStringLiteral("report")));
        if (!report->open(QIODevice::WriteOnly))
            return CommandOutput::usage(
                QStringLiteral("%1: %2").arg(args->value(QStringLiteral("report")), report->errorString()));
    }

    AcceptanceRun run(check);
    // The sinks are set before run() starts. The wait sink refers to `check`, which lives as long
    // as `run` does.
    run.setNoteSink([](const QString& text) { CommandOutput::error(text); });
    run.setWaitSink([&check](const QStringList& terminals) {
        CommandOutput::error(QStringLiteral("waiting up to %1 s for a test recognition on: %2")
                                 .arg(std::chrono::duration_cast<std::chrono::seconds>(check.waitEvent).count())
                                 .arg(terminals.join(QLatin1String(", "))));
    });
    run.setResultSink([](const TerminalAcceptance& result) {
        const AcceptanceCheck* events = result.find(QStringLiteral("events"));
        // Comparing the optional with true is false for an unjudged check as well, so only a
        // proven event is announced.
        if (events && events->ok == true)
            CommandOutput::error(QStringLiteral("%1: %2").arg(
                result.terminal, AcceptanceTexts::detail(*events, AcceptanceTexts::Language::English)));
    });
    KeyringPasswordStore keyring;
    // A signal ends the check early: what was checked is still kept and reported, the rest says "cancelled".
    bool interrupted = false;
    QList<TerminalAcceptance> results;
    {
        // The inner scope ends the signal handling before results are printed: the destructor
        // joins the watcher thread and puts the old handlers back. signalled() has to be read
        // before that, while the object still exists.
        CancelOnSignals cancelOnSignals([&run] { run.cancel(); });
        results = run.run(*devices, &keyring);
        interrupted = cancelOnSignals.signalled();
    }

    // Only proof passes: a terminal with a check that could not be judged is incomplete, and fails the exit.
    bool allPassed = true;
    for (const TerminalAcceptance& result : results) {
        CommandOutput::jsonLine(result.toJson());
        allPassed = allPassed && result.passed();
    }
    if (report) {
        // The form follows the end of the file name: site.csv gives CSV, site.json or a bare name
        // gives JSON lines.
        const QByteArray bytes = reportBytes(results, report->fileName().endsWith(QLatin1String(".csv")));
        // A short write skips the commit, so the target is not replaced by half a report.
        if (report->write(bytes) != bytes.size() || !report->commit()) {
            CommandOutput::error(QStringLiteral("%1: %2").arg(report->fileName(), report->errorString()));
            return 1;
        }
    }
    // A signal gives 1 even when the results collected all passed.
    return allPassed && !interrupted ? 0 : 1;
}

int runFleetCheckCommand(const CtlOptions& options)
{
    // -1 is no exit status; it tells the caller that the words name another command.
    if (options.command != QLatin1String("fleet") || options.arguments.value(0) != QLatin1String("check"))
        return -1;
    return runFleetCheck(options, options.arguments.mid(1));
}
