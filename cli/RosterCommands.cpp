/*
 * Carries out the roster subcommands: import, list, check and export work on the local store,
 * while sync and copy-from also talk to terminals. The entry point at the end picks a handler by
 * the first word, and each handler parses the rest against the command table, opens what it needs
 * and prints its results as JSON lines on stdout, with messages on stderr. The two terminal
 * commands share the device selection, the password choice and the history recorder, and build
 * their targets before any exchange takes place.
 */
#include "cli/CancelOnSignals.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/StderrProgress.h"
#include "cli/Subcommands.h"
#include "client/FaceClient.h"
#include "fleet/Inventory.h"
#include "fleet/JobEngine.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/ResultWords.h"
#include "fleet/RunPasswords.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "roster/CopyFromTerminal.h"
#include "roster/PhotoCheck.h"
#include "roster/PhotoRecheck.h"
#include "roster/RosterExport.h"
#include "roster/RosterImport.h"
#include "roster/RosterStore.h"
#include "roster/RosterSyncTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

int usageError(const QString& text)
{
    return CommandOutput::usage(text, "miravelctl roster");
}

int failure(const QString& text)
{
    return CommandOutput::usage(text, "miravelctl roster");
}

// The arguments of `roster command`, with the options its row of the command table names.
std::optional<CommandArgs> parseArguments(const QStringList& arguments, const QString& command, int positional,
                                          QString* error)
{
    // The one count serves as both minimum and maximum: copy-from passes 1 and must get exactly
    // one word, while the others pass 0 and accept none. Options come from the table row, so a new
    // one must be added there before a handler can see it.
    const CommandSyntax& row = CommandTable::syntax(QStringLiteral("roster"), command);
    return CommandArgs::parse(arguments,
                              {.valued = row.valued,
                               .flags = row.flags,
                               .minWords = positional,
                               .maxWords = positional,
                               .unknownOption = QStringLiteral("unknown argument %1")},
                              error);
}

// Prints the reason when the store cannot be opened, so callers only have to return a status on
// null.
std::unique_ptr<RosterStore> openStore()
{
    QString error;
    auto store = RosterStore::openDefault(&error);
    if (!store)
        std::fprintf(stderr, "miravelctl roster: %s\n", error.toUtf8().constData());
    return store;
}

// Checks the whole CSV and its photos first, prints a line for each row, and only then commits. A
// dry run follows the same path without a store, so it ends after the printed rows.
int runImport(const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, QStringLiteral("import"), 0, &error);
    if (!args)
        return usageError(error);
    if (!args->has("--csv") || !args->has("--photos"))
        return usageError(QStringLiteral("import needs --csv FILE and --photos DIR"));
    // Null has two meanings here: on a dry run it is expected, otherwise it means the open failed.
    // The next test tells them apart.
    auto store = args->has("--dry-run") ? nullptr : openStore();
    if (!args->has("--dry-run") && !store)
        return 1;
    const ImportPreview preview =
        RosterImport::preview(args->value("--csv"), args->value("--photos"), PhotoCheck(PhotoProfile::fromSettings()),
                              store ? &store->photos() : nullptr);
    // An error for the preview as a whole ends the command before any row is printed or stored.
    if (!preview.error.isEmpty())
        return failure(preview.error);
    for (const ImportRow& row : preview.rows)
        CommandOutput::jsonLine({{"line", row.line},
                                 {"id", row.person.id},
                                 {"status", checkStateName(row.status)},
                                 {"reason", notesInEnglish(row.notes)},
                                 {"reasons", QJsonArray::fromStringList(noteCodes(row.notes))}});
    // The rows are already printed at this point, so a failed commit still leaves the full check
    // result on stdout.
    if (store) {
        int stored = 0;
        if (!RosterImport::commit(*store, preview, &error, &stored))
            return failure(error);
        std::fprintf(stderr, "miravelctl roster: %d of %d rows imported\n", stored, int(preview.rows.size()));
    }
    // Rejected rows decide the status even when the commit went through: 10 rows with 2 rejected
    // give 1, on a dry run as well.
    return preview.rejectedCount() == 0 ? 0 : 1;
}

// Photos appear by their hash, not their content. The check notes are given twice, as English text
// for people and as codes for scripts.
QJsonObject personJson(const RosterPerson& person)
{
    QJsonArray faces;
    for (const RosterFace& face : person.faces)
        faces.append(QJsonObject{{"faceId", face.faceId}, {"photo", face.photoHash}});
    return {{"id", person.id},
            {"name", person.name},
            {"idcardNum", person.idcardNum},
            {"faces", faces},
            {"passtimes", QJsonArray::fromStringList(person.passtimes)},
            {"validity", person.validity},
            {"check", checkStateName(person.checkState)},
            {"reason", notesInEnglish(person.checkNotes)},
            {"reasons", QJsonArray::fromStringList(noteCodes(person.checkNotes))}};
}

// A command without arguments that works on the roster: the store, or null with the message printed and the
// exit status in `status` (2 for a usage error, 1 for a store that cannot be opened).
std::unique_ptr<RosterStore> storeForPlainCommand(const QStringList& arguments, const QString& command, int* status)
{
    QString error;
    if (!parseArguments(arguments, command, 0, &error)) {
        *status = usageError(error);
        return nullptr;
    }
    *status = 1;
    // `status` is already 1 here, also when the open succeeds, so callers may read it only after
    // getting null.
    return openStore();
}

int runList(const QStringList& arguments)
{
    int status = 0;
    const auto store = storeForPlainCommand(arguments, QStringLiteral("list"), &status);
    if (!store)
        return status;
    for (const RosterPerson& person : store->persons())
        CommandOutput::jsonLine(personJson(person));
    return 0;
}

// Checks the photos of the stored roster again with the current profile from the settings. One
// rejected person is enough for status 1, but the loop still prints the rest.
int runCheck(const QStringList& arguments)
{
    int status = 0;
    const auto store = storeForPlainCommand(arguments, QStringLiteral("check"), &status);
    if (!store)
        return status;
    QString error;
    // Failure is told by `error`, not by the result list, because an empty list is also what an
    // empty roster would give.
    const QList<RecheckResult> results = PhotoRecheck::run(*store, PhotoCheck(PhotoProfile::fromSettings()), &error);
    if (!error.isEmpty())
        return failure(error);
    bool rejected = false;
    for (const RecheckResult& result : results) {
        CommandOutput::jsonLine({{"id", result.personId},
                                 {"status", checkStateName(result.state)},
                                 {"reason", notesInEnglish(result.notes)},
                                 {"reasons", QJsonArray::fromStringList(noteCodes(result.notes))}});
        rejected = rejected || result.state == CheckState::Rejected;
    }
    return rejected ? 1 : 0;
}

// Writes the roster out as a CSV file and a photo directory, the same pair of options that import
// reads. The count goes to stderr as a message, and stdout stays empty.
int runExport(const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, QStringLiteral("export"), 0, &error);
    if (!args)
        return usageError(error);
    if (!args->has("--csv") || !args->has("--photos"))
        return usageError(QStringLiteral("export needs --csv FILE and --photos DIR"));
    const auto store = openStore();
    if (!store)
        return 1;
    int count = 0;
    if (!RosterExport::write(*store, args->value("--csv"), args->value("--photos"), &error, &count))
        return failure(error);
    std::fprintf(stderr, "miravelctl roster: %d persons exported\n", count);
    return 0;
}

// The password given for this run (--pass or MIRAVEL_PASS) applies to every terminal; else the keyring's.
std::optional<QString> runPassword(const CtlOptions& options)
{
    // The variable counts by being set, not by its value: with MIRAVEL_PASS set to nothing, an
    // empty password is returned rather than nullopt, and it still stands for a password given for
    // this run.
    if (!options.pass.isEmpty() || qEnvironmentVariableIsSet("MIRAVEL_PASS"))
        return options.pass;
    return std::nullopt;
}

// Turns a device spec into inventory entries. Each failure is printed here, so callers just return
// 2 on nullopt.
std::optional<QList<FleetDevice>> selectDevices(const QString& spec)
{
    Inventory inventory;
    QString error;
    if (!inventory.open(Inventory::defaultPath(), &error)) {
        failure(error);
        return std::nullopt;
    }
    auto devices = inventory.select(spec, &error);
    if (!devices)
        usageError(error);
    else if (devices->isEmpty())
        usageError(QStringLiteral("no terminals in the inventory (miravelctl devices add ...)"));
    // An empty selection also becomes nullopt, so a caller that gets a list can rely on at least
    // one device in it.
    if (!devices || devices->isEmpty())
        return std::nullopt;
    return devices;
}

// One line of a dry run: what would change for one person on one terminal. "reason" is present
// only when the plan has one.
QJsonObject planJson(const QString& terminal, const PersonPlan& plan)
{
    QJsonArray faces;
    for (const PersonPlan::Face& face : plan.faces)
        faces.append(QJsonObject{{"kind", SyncPlanner::faceKindName(face.kind)}, {"faceId", face.faceId}});
    QJsonObject line{{"terminal", terminal},
                     {"id", plan.personId},
                     {"change", SyncPlanner::changeName(plan.change)},
                     {"person", plan.personFields},
                     {"faces", faces},
                     {"passtimes", SyncPlanner::limitName(plan.passtimes)},
                     {"validity", SyncPlanner::limitName(plan.validity)}};
    if (!plan.reason.isEmpty())
        line.insert("reason", plan.reason);
    return line;
}

QJsonObject resultJson(const PersonResult& result)
{
    QJsonObject line{{"terminal", result.terminal},
                     {"id", result.personId},
                     {"change", SyncPlanner::changeName(result.change)},
                     {"status", result.ok ? "ok" : "failed"}};
    if (!result.step.isEmpty())
        line.insert("step", result.step);
    // What the terminal said in words; the step's text as it came stays beside it for scripts.
    const QString words = ResultWords::step(result.message, result.said);
    if (!words.isEmpty())
        line.insert("message", words);
    // The raw text is added only if it differs from the words and is not empty. If both read the
    // same, the line has "message" alone; if the words were translated, it has both.
    if (words != result.message && !result.message.isEmpty())
        line.insert("rltMsg", result.message);
    return line;
}

// Brings the selected terminals in line with the roster, or with --dry-run prints the plans.
// Arguments, devices, store and report file are all settled before the engine starts, so a mistake
// in them stops the command before the sync begins. The sinks print person lines during the run,
// and the terminal summaries follow after it.
int runSync(const CtlOptions& options, const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, QStringLiteral("sync"), 0, &error);
    if (!args)
        return usageError(error);
    // Every exchange of the sync goes into the history as the roster's; the recorder outlives the engine.
    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    JobOptions jobOptions = JobOptions::fromSettings();
    jobOptions.observer = history.observer(HistorySource::roster);
    // Overrides the number from the settings for this run only. The bounds are inclusive: 1 and
    // 256 pass, 0 and 257 are usage errors.
    if (args->has("--parallel")) {
        const auto parallel = parseDecimal(args->value("--parallel"), 1, 256);
        if (!parallel)
            return usageError(QStringLiteral("--parallel takes a number from 1 to 256"));
        jobOptions.parallel = int(*parallel);
    }
    const auto devices = selectDevices(args->value("--devices"));
    if (!devices)
        return 2;
    const auto store = openStore();
    if (!store)
        return 1;
    // The report file is created up front so that a bad path shows now and not after a long run;
    // the content is written once the engine is done.
    if (args->has("--report") && !createReportFile(args->value("--report"), &error))
        return usageError(error);
    KeyringPasswordStore keyring;
    const QList<FleetTarget> targets = targetsWithPasswords(*devices, runPassword(options), &keyring);

    SyncOptions syncOptions;
    syncOptions.dryRun = args->has("--dry-run");
    syncOptions.prune = args->has("--prune");
    RosterSyncTask task(*store, syncOptions);
    // Lines go out as terminals finish their persons; the sinks are called from the engine's workers.
    std::mutex printing;
    // Just one sink is set: plans on a dry run, results otherwise. Both lambdas capture `printing`
    // by reference, so it must outlive the run, and the lock keeps lines from different workers
    // apart.
    if (syncOptions.dryRun) {
        task.setPlanSink([&](const TerminalPlan& plan) {
            std::lock_guard lock(printing);
            for (const PersonPlan& person : plan.persons)
                CommandOutput::jsonLine(planJson(plan.terminal, person));
        });
    } else {
        task.setResultSink([&](const PersonResult& result) {
            std::lock_guard lock(printing);
            CommandOutput::jsonLine(resultJson(result));
        });
    }
    JobEngine engine(jobOptions);
    StderrProgress progress(::isatty(STDERR_FILENO));
    engine.setProgressSink([&progress](const ProgressEvent& event) { progress(event); });
    JobReport report;
    {
        // The inner scope ties the signal handling to the run: it begins just before the engine
        // starts and ends as soon as `run` returns, while the engine still exists.
        CancelOnSignals cancelOnSignals(engine);
        report = engine.run(targets, task);
    }
    // The progress display is closed before the summaries and any error message are printed.
    progress.finish();
    if (args->has("--report") && !report.write(args->value("--report"), &error))
        return failure(error);

    // Three things must hold for status 0: the engine's jobs succeeded, no person's result failed,
    // and no plan holds an Unknown person. One failed person among 200 gives 1 even if the
    // terminal's job itself counts as done.
    bool allOk = report.allSucceeded();
    for (const PersonResult& result : task.results())
        allOk = allOk && result.ok;
    for (const TerminalPlan& plan : task.plans())
        allOk = allOk && plan.count(PersonPlan::Unknown) == 0;
    for (const TerminalSummary& summary : report.terminals)
        CommandOutput::jsonLine(summary.toJson());
    // The serials read and the answer times go into the device list, as after a fleet run.
    Inventory inventory;
    // The report is recorded only if the inventory opens, as the second call runs only after the
    // first succeeds. A failure is printed but leaves the exit status alone, since the sync itself
    // is over.
    if (!syncOptions.dryRun &&
        (!inventory.open(Inventory::defaultPath(), &error) || !inventory.recordReport(report, &error)))
        std::fprintf(stderr, "miravelctl roster: %s\n", error.toUtf8().constData());
    return allOk ? 0 : 1;
}

// Copies persons from one terminal into the local roster, the opposite direction to sync. It uses
// a client directly instead of the job engine, so it handles a single terminal and has no cancel
// or progress support of its own.
int runCopyFrom(const CtlOptions& options, const QStringList& arguments)
{
    QString error;
    const auto args = parseArguments(arguments, QStringLiteral("copy-from"), 1, &error);
    if (!args)
        return usageError(error.isEmpty() ? error : error + QStringLiteral(" (copy-from NAME [--ids ID,...])"));
    const auto devices = selectDevices(args->words.first());
    if (!devices)
        return 2;
    // The spec may match several devices, so the count is checked after selection and not by the
    // number of words.
    if (devices->size() != 1)
        return usageError(QStringLiteral("copy-from takes one terminal"));
    const auto store = openStore();
    if (!store)
        return 1;
    QStringList ids = args->value("--ids").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The whole roster is the default only when --ids is absent. "7,,9" gives the two ids 7 and 9,
    // but "," gives none and ends in the usage error below instead of copying everyone.
    if (!args->has("--ids"))
        for (const RosterPerson& person : store->persons())
            ids << person.id;
    if (ids.isEmpty())
        return usageError(QStringLiteral("no person ids: give --ids or import a roster first"));

    KeyringPasswordStore keyring;
    // Exactly one device was selected, so the first target is the one wanted. It is copied out of
    // the temporary list, which is gone after this statement.
    const FleetTarget target = targetsWithPasswords(*devices, runPassword(options), &keyring).first();
    if (!target.passwordError.isEmpty())
        return failure(target.passwordError);
    // Declared ahead of the client so that it outlives it, because the client's observer comes
    // from this recorder.
    HistoryRecorder history(HistoryStore::defaultPath());
    reportHistoryFailures(history);
    TFaceClient client;
    client.setHttpLimits(JobOptions::fromSettings().limits);
    client.bind(target.ip, target.password, target.port);
    client.setExchangeObserver(history.observer(HistorySource::copyFrom));
    // An id the terminal does not have is "absent": the copy of the others decides the exit status.
    bool allOk = true;
    for (const CopyResult& result :
         CopyFromTerminal::copy(client, target.name, ids, *store, PhotoCheck(PhotoProfile::fromSettings()))) {
        // "ok" wins over "absent", and anything else is "failed". Results of ok and absent
        // together give status 0; one failed entry turns it into 1, and the remaining lines are
        // still printed.
        QJsonObject line{{"terminal", target.name},
                         {"id", result.personId},
                         {"status", result.ok ? "ok" : (result.absent ? "absent" : "failed")},
                         {"faces", result.faces}};
        if (!result.message.isEmpty())
            line.insert("message", result.message);
        CommandOutput::jsonLine(line);
        allOk = allOk && (result.ok || result.absent);
    }
    return allOk ? 0 : 1;
}

}  // namespace

// Returns -1 for a command that is not the roster's, which is distinct from the statuses the
// handlers give.
int runRosterCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("roster"))
        return -1;
    if (options.arguments.isEmpty())
        return usageError(QStringLiteral("which roster command? (see miravelctl --help)"));
    const QString command = options.arguments.first();
    // The subcommand word is cut off, so "sync --dry-run" reaches its handler as "--dry-run"
    // alone. Sync and copy-from also get the options, because the run's password is in them.
    const QStringList rest = options.arguments.mid(1);
    if (command == QLatin1String("import"))
        return runImport(rest);
    if (command == QLatin1String("list"))
        return runList(rest);
    if (command == QLatin1String("check"))
        return runCheck(rest);
    if (command == QLatin1String("export"))
        return runExport(rest);
    if (command == QLatin1String("sync"))
        return runSync(options, rest);
    if (command == QLatin1String("copy-from"))
        return runCopyFrom(options, rest);
    return usageError(QStringLiteral("unknown roster command \"%1\"").arg(command));
}
