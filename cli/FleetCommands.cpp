/*
 * Runs one task on many terminals at once and reports how each fared. runFleetCommand picks the
 * command; each command calls prepare for its options, devices and inventory, builds its task, and
 * passes all of it to execute. execute drives the JobEngine, prints the results, and records them
 * in the inventory and in the report file if one was asked for. Commands that need more from the
 * finished report hand execute a callback, which runs before anything is printed. Exit status 0
 * means success, 1 a failure and 2 a refused command line.
 */
#include "cli/CancelOnSignals.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/StderrProgress.h"
#include "cli/Subcommands.h"
#include "fleet/BuiltInTasks.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/PlanTask.h"
#include "fleet/RunPasswords.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"

#include <QDateTime>
#include <cstdio>
#include <memory>

namespace {

// What prepare worked out for execute. A parallel of 0 means the option was not given. execute
// gives the engine a pointer to previous, so the setup has to live until the run is over.
struct RunSetup {
    CommandArgs args;
    QList<FleetDevice> devices;
    std::optional<JobReport> previous;
    int parallel = 0;
};

// The options every fleet command takes, and those of `command` (its row of the command table); nullopt after
// printing a usage error (status 2) or another (1).
std::optional<RunSetup> prepare(const QStringList& arguments, const QString& command, Inventory& inventory, int* status)
{
    // The status is set ahead of the checks it covers: 2 while the command line is judged, 1 for
    // opening the inventory, and 2 again when the device selection is at fault.
    QString error;
    *status = 2;
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("fleet"), command);
    std::optional<CommandArgs> args = CommandArgs::parse(arguments, syntax.valued, syntax.flags, &error);
    if (!args) {
        CommandOutput::usage(error);
        return std::nullopt;
    }
    if (!args->words.isEmpty()) {
        CommandOutput::usage(QStringLiteral("unexpected argument \"%1\"").arg(args->words.first()));
        return std::nullopt;
    }
    RunSetup setup;
    if (args->has(QStringLiteral("parallel"))) {
        const std::optional<qint64> parallel = parseDecimal(args->value(QStringLiteral("parallel")), 1, 256);
        if (!parallel) {
            CommandOutput::usage(QStringLiteral("--parallel takes a number from 1 to 256"));
            return std::nullopt;
        }
        setup.parallel = static_cast<int>(*parallel);
    }
    if (args->has(QStringLiteral("retry-failed"))) {
        // The earlier report is read before the inventory is opened, so an unreadable one is
        // answered as a usage error.
        setup.previous = JobReport::read(args->value(QStringLiteral("retry-failed")), &error);
        if (!setup.previous) {
            CommandOutput::usage(error);
            return std::nullopt;
        }
    }
    *status = 1;
    if (!FleetCli::openInventory(inventory))
        return std::nullopt;
    const std::optional<QList<FleetDevice>> devices = inventory.select(args->value(QStringLiteral("devices")), &error);
    // nullopt means the selection itself was refused, and the reason is in error. An empty list is
    // a valid answer with nothing to run on, and gets its own message below.
    if (!devices) {
        *status = 2;
        CommandOutput::usage(error);
        return std::nullopt;
    }
    if (devices->isEmpty()) {
        *status = 2;
        CommandOutput::usage(QStringLiteral("the device list is empty (miravelctl devices add or scan --add)"));
        return std::nullopt;
    }
    setup.devices = *devices;
    setup.args = *args;
    return setup;
}

// Runs the task on the selected terminals and reports: progress on stderr, a result line per terminal on
// stdout, the report file, the inventory's last result. Returns the exit status.
int execute(const CtlOptions& options, RunSetup& setup, Inventory& inventory, TerminalTask& task,
            const std::function<void(JobReport&)>& afterRun = {})
{
    // The report file is created before any terminal is contacted. A path that cannot be written
    // then stops the command at once, not after a long run whose report would be lost.
    if (setup.args.has(QStringLiteral("report"))) {
        QString error;
        if (!createReportFile(setup.args.value(QStringLiteral("report")), &error)) {
            CommandOutput::error(error);
            return 2;
        }
    }
    KeyringPasswordStore store;
    const QList<FleetTarget> targets =
        targetsWithPasswords(setup.devices, FleetCli::runPassword(options, setup.args), &store);

    // Every exchange of the run goes into the history as the plan's; the recorder outlives the engine.
    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    JobOptions jobOptions = JobOptions::fromSettings();
    jobOptions.observer = history.observer(HistorySource::plan);
    // 0 leaves the number that came from the settings in place.
    if (setup.parallel > 0)
        jobOptions.parallel = setup.parallel;
    // The engine gets a pointer into setup, not a copy of the earlier report.
    if (setup.previous)
        jobOptions.previous = &*setup.previous;
    jobOptions.readSerials = true;
    JobEngine engine(jobOptions);
    StderrProgress progress(CommandOutput::stderrIsTerminal());
    engine.setProgressSink([&progress](const ProgressEvent& event) { progress(event); });
    JobReport report;
    {
        // The inner block limits this object to the run itself: it is gone before the results are
        // printed and stored.
        CancelOnSignals cancelOnSignals(engine);
        report = engine.run(targets, task);
    }
    progress.finish();
    // The callback gets the report by reference before it is used, so whatever it changes also
    // shows in the printed lines, the inventory and the report file.
    if (afterRun)
        afterRun(report);

    for (const TerminalSummary& summary : report.terminals) {
        CommandOutput::jsonLine(summary.toJson());
        // The note about a changed serial goes to stderr, so that stdout carries nothing but one
        // JSON line per terminal.
        if (const QString was = summary.extra.value(QLatin1String("serialWas")).toString(); !was.isEmpty())
            std::fprintf(stderr, "miravelctl: the device list's serial of %s was %s; it is now %s\n",
                         summary.terminal.toUtf8().constData(), was.toUtf8().constData(),
                         summary.serial.toUtf8().constData());
    }
    QString recordError;
    if (!inventory.recordReport(report, &recordError))
        CommandOutput::error(recordError);
    // The status starts from the terminals' results. A failed inventory record was printed above
    // and does not alter it, while a failed write of the requested report makes it 1.
    int status = report.allSucceeded() ? 0 : 1;
    if (setup.args.has(QStringLiteral("report"))) {
        QString error;
        if (!report.write(setup.args.value(QStringLiteral("report")), &error)) {
            CommandOutput::error(error);
            status = 1;
        }
    }
    return status;
}

// Each callback URL the run would send that nothing here serves, as "terminal: what is wrong".
QStringList unservedCallbacks(const PlanTask& task, const QList<FleetDevice>& devices)
{
    // The plan is resolved for each device separately, since the URLs can depend on the target.
    // One fault in the plan can therefore be listed once per device.
    QStringList problems;
    for (const FleetDevice& device : devices)
        for (const CallbackFinding& finding : task.resolvedFor(FleetTarget::of(device)).callbacks)
            if (!finding.served())
                problems << QStringLiteral("%1: %2").arg(device.name, finding.english());
    return problems;
}

// How many terminals had their callbacks verified by a heartbeat, and how many were set without one arriving
// (on stderr, apart from the steps sent); true when every one was verified.
bool sayCallbacksVerified(const JobReport& report)
{
    // A terminal without a "callbacks" entry counts on neither side. With three verified and one
    // in another state, the line says 3 and 1 and the result is false. With no entries at all
    // nothing is printed and the result is true.
    int verified = 0;
    int unverified = 0;
    for (const TerminalSummary& terminal : report.terminals) {
        const QString state = terminal.extra.value(QLatin1String("callbacks")).toString();
        if (state == QLatin1String("verified"))
            ++verified;
        else if (!state.isEmpty())
            ++unverified;
    }
    if (verified + unverified > 0)
        CommandOutput::error(
            QStringLiteral("callbacks: %1 verified by a heartbeat, %2 set but no heartbeat arrived through them")
                .arg(verified)
                .arg(unverified));
    return unverified == 0;
}

int runPlan(const CtlOptions& options, const QStringList& arguments)
{
    Inventory inventory;
    int status = 0;
    std::optional<RunSetup> setup = prepare(arguments, QStringLiteral("run"), inventory, &status);
    if (!setup)
        return status;
    // prepare serves all fleet commands and does not know which options one of them requires, so
    // --plan is checked here.
    if (!setup->args.has(QStringLiteral("plan")))
        return CommandOutput::usage(QStringLiteral("fleet run needs --plan FILE"));
    QString error;
    std::optional<Plan> plan = Plan::load(setup->args.value(QStringLiteral("plan")), &error);
    // A plan must both load and pass its own check; either failure puts its reason in error, and
    // no terminal has been contacted yet.
    if (!plan || !plan->check(&error))
        return CommandOutput::usage(error);
    PlanTask task(*plan, setup->args.has(QStringLiteral("continue")));
    // Callbacks nothing here serves are sent only when asked to, as the window's "send anyway".
    const QStringList problems = unservedCallbacks(task, setup->devices);
    // Every problem is printed before the refusal, so one attempt shows all that has to be
    // corrected. With --force the run goes ahead and the problems are not printed.
    if (!problems.isEmpty() && !setup->args.has(QStringLiteral("force"))) {
        for (const QString& problem : problems)
            CommandOutput::error(problem);
        return CommandOutput::usage(QStringLiteral(
            "nothing here serves these callback URLs: start the listener or correct the plan, or send them anyway "
            "with --force"));
    }
    // The count of verified callbacks is for information here: its result is dropped and the exit
    // status is that of execute. runCallbacks does let it decide.
    return execute(options, *setup, inventory, task, [](JobReport& report) { (void)sayCallbacksVerified(report); });
}

int runTimeSync(const CtlOptions& options, const QStringList& arguments)
{
    Inventory inventory;
    int status = 0;
    std::optional<RunSetup> setup = prepare(arguments, QStringLiteral("time-sync"), inventory, &status);
    if (!setup)
        return status;
    TimeSyncTask task;
    return execute(options, *setup, inventory, task);
}

int runCallbacks(const CtlOptions& options, const QStringList& arguments)
{
    Inventory inventory;
    int status = 0;
    std::optional<RunSetup> setup = prepare(arguments, QStringLiteral("callbacks"), inventory, &status);
    if (!setup)
        return status;
    // The plan is first built with the default listener port, and built anew when --listener-port
    // names another.
    Plan plan = BuiltInPlans::callbacks();
    if (setup->args.has(QStringLiteral("listener-port"))) {
        const std::optional<qint64> port = parseDecimal(setup->args.value(QStringLiteral("listener-port")), 1, 65535);
        if (!port)
            return CommandOutput::usage(QStringLiteral("--listener-port takes a port number"));
        plan = BuiltInPlans::callbacks(static_cast<int>(*port));
    }
    PlanTask task(plan);
    // A URL nothing here serves would leave the terminals posting into the void: refused unless forced.
    const QStringList problems = unservedCallbacks(task, setup->devices);
    if (!problems.isEmpty() && !setup->args.has(QStringLiteral("force"))) {
        for (const QString& problem : problems)
            CommandOutput::error(problem);
        return CommandOutput::usage(
            QStringLiteral("nothing here serves these callback URLs: start the listener (miravelctl listen or the "
                           "service), give its port with --listener-port, or send them anyway with --force"));
    }
    // Starts as true because execute may return before its callback runs, for instance when the
    // report file cannot be created. The status of execute then passes through unchanged.
    bool verified = true;
    const int sent = execute(options, *setup, inventory, task,
                             [&verified](JobReport& report) { verified = sayCallbacksVerified(report); });
    // Missing heartbeats turn a success into a failure but never hide another status: 0 with one
    // unverified terminal becomes 1, while 1 and 2 stay as they are.
    return sent == 0 && !verified ? 1 : sent;
}

int runNewPassword(const CtlOptions& options, const QStringList& arguments)
{
    Inventory inventory;
    int status = 0;
    std::optional<RunSetup> setup = prepare(arguments, QStringLiteral("new-password"), inventory, &status);
    if (!setup)
        return status;
    // The environment variable wins over stdin, and the user is prompted only when it is not set.
    // An empty password is refused from either source, before any terminal is contacted.
    std::optional<QString> newPassword;
    if (qEnvironmentVariableIsSet("MIRAVEL_NEW_PASS"))
        newPassword = qEnvironmentVariable("MIRAVEL_NEW_PASS");
    else
        newPassword = FleetCli::readSecret(QStringLiteral("new password for the terminals: "));
    if (!newPassword || newPassword->isEmpty())
        return CommandOutput::usage(QStringLiteral("the new password comes from MIRAVEL_NEW_PASS or stdin"));
    NewPasswordTask task(*newPassword);
    // execute has a store of its own for reading passwords. This one is for storeAccepted, which
    // runs in the callback once the engine is done.
    KeyringPasswordStore store;
    int keyringFailures = 0;
    const int ran = execute(options, *setup, inventory, task,
                            [&](JobReport& report) { keyringFailures = task.storeAccepted(report, store); });
    // A keyring that lags behind makes the command fail even if every terminal accepted the
    // password, because later runs that rely on the keyring would use the old one. If execute
    // stopped before the run, the count is still 0 and its own status is returned.
    if (keyringFailures > 0) {
        CommandOutput::error(QStringLiteral("%1 terminal(s) took the new password but the keyring did not; "
                                            "store it with devices set-password")
                                 .arg(keyringFailures));
        return 1;
    }
    return ran;
}

}  // namespace

// Returns -1 for a command that is not handled here. main in miravelctl-fleet takes the larger of
// this result and that of runDeviceCommand, so -1 gives way to the status of the handler that did
// the work. Keep real statuses at 0 or above.
int runFleetCommand(const CtlOptions& options)
{
    // fleet check is miravelctl-tools' alone (runFleetCheckCommand): the acceptance reaches the report's code.
    if (options.command != QLatin1String("fleet") || options.arguments.value(0) == QLatin1String("check"))
        return -1;
    // Without an action this is an empty string, which matches none of the names and ends in the
    // usage message.
    const QString action = options.arguments.value(0);
    const QStringList rest = options.arguments.mid(1);
    if (action == QLatin1String("run"))
        return runPlan(options, rest);
    if (action == QLatin1String("time-sync"))
        return runTimeSync(options, rest);
    if (action == QLatin1String("callbacks"))
        return runCallbacks(options, rest);
    if (action == QLatin1String("new-password"))
        return runNewPassword(options, rest);
    return CommandOutput::usage(QStringLiteral("fleet takes run, time-sync, callbacks, new-password or check"));
}
