/*
 * Lists the recorded exchanges with terminals and the cloud, or sends one of them again. Listing
 * turns the options into a filter and prints row by row from a store opened read-only. Repeating
 * loads one entry, makes a plan of it, fills in the pictures and secrets the plan lacks, and sends
 * the call through a new client. The plan must be complete before the client is set up. The repeat
 * is observed by a recorder, so it enters the history too.
 */
#include "base/Ipv4Address.h"
#include "base/TimeText.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/OperationCommand.h"
#include "cli/Subcommands.h"
#include "client/FaceClient.h"
#include "client/OperationCall.h"
#include "client/SilentAbort.h"
#include "history/ExchangeMask.h"
#include "history/HistoryFormat.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryRepeat.h"
#include "history/HistoryStore.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

// Output is UTF-8 whatever the locale. It stays in the stdio buffer until the callers flush it.
void printOut(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

// Used for repeating; listing opens the store read-only by itself.
bool openStore(HistoryStore& store)
{
    QString error;
    if (store.open(HistoryStore::defaultPath(), &error))
        return true;
    std::fprintf(stderr, "miravelctl: history: %s\n", error.toUtf8().constData());
    return false;
}

int listHistory(const QStringList& arguments)
{
    HistoryFilter filter;
    QString format = QStringLiteral("jsonl");
    const std::optional<CommandArgs> args = CommandArgs::parseOrSay(
        arguments,
        {.valued = CommandTable::syntax(QStringLiteral("history"), QStringLiteral("list")).valued,
         .flags = CommandTable::syntax(QStringLiteral("history"), QStringLiteral("list")).flags,
         .maxWords = 0,
         .unknownOption = QStringLiteral("history list has no option %1")});
    if (!args)
        return 2;
    if (args->has(QStringLiteral("failed")))
        filter.outcome = false;
    // Options are taken in the order typed, so the last one wins: --device a --device b lists b.
    // Anything not named in the branches is parsed as a time, so a new option with a value needs a
    // branch of its own.
    for (const auto& [option, value] : args->ordered) {
        const QString name = QStringLiteral("--") + option;
        if (name == QLatin1String("--device")) {
            filter.device = value;
        } else if (name == QLatin1String("--op")) {
            filter.op = value;
        } else if (name == QLatin1String("--format")) {
            if (value != QLatin1String("jsonl") && value != QLatin1String("csv"))
                return CommandOutput::usage(QStringLiteral("--format takes jsonl or csv, not \"%1\"").arg(value));
            format = value;
        } else {
            const std::optional<qint64> time = TimeText::parse(value);
            if (!time)
                return CommandOutput::usage(
                    QStringLiteral("%1 takes UTC milliseconds or an ISO 8601 time, not \"%2\"").arg(name, value));
            (name == QLatin1String("--since") ? filter.sinceUtcMs : filter.untilUtcMs) = *time;
        }
    }
    // Read-only and row by row: a history the user cannot write is listed, the first line at once.
    HistoryStore store;
    const QString path = HistoryStore::defaultPath();
    QString error;
    // A history that does not exist yet is an empty one, not an error. It is answered before the
    // store is opened, and csv still gets its header so that a reader finds the columns.
    if (!QFileInfo::exists(path)) {
        if (format == QLatin1String("csv"))
            printOut(HistoryFormat::csvHeader());
        return 0;  // nothing kept yet
    }
    if (!store.openReadOnly(path, &error)) {
        std::fprintf(stderr, "miravelctl: history: %s\n", error.toUtf8().constData());
        return 1;
    }
    const bool csv = format == QLatin1String("csv");
    if (csv)
        printOut(HistoryFormat::csvHeader());
    // Returning true asks for the next row. A read error can come after rows were already printed,
    // so status 1 may follow a partial list.
    const bool read = store.forEach(
        filter,
        [csv](const HistoryEntry& entry) {
            printOut(csv ? HistoryFormat::csvLine(entry) : HistoryFormat::jsonLine(entry));
            return true;
        },
        &error);
    std::fflush(stdout);
    if (!read) {
        std::fprintf(stderr, "miravelctl: history: %s\n", error.toUtf8().constData());
        return 1;
    }
    return 0;
}

// Builds the one line printed for a repeated call. The output values and the reply are masked
// first, the reply according to its operation, and repeatOf ties the line to the entry it came
// from.
QString resultLine(qint64 repeatOf, const QString& op, const CallOutcome& result)
{
    QJsonObject out;
    for (const auto& [name, value] : result.out)
        out.insert(name, ExchangeMask::maskText(value));
    const QJsonObject line{{QStringLiteral("outcome"), result.ok},
                           {QStringLiteral("rltMsg"), ExchangeMask::maskReply(op, result.rltMsgText())},
                           {QStringLiteral("out"), out},
                           {QStringLiteral("repeatOf"), repeatOf}};
    return QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
}

int repeatHistory(const CtlOptions& options, const QStringList& arguments)
{
    if (arguments.isEmpty())
        return CommandOutput::usage(QStringLiteral("history repeat needs the id of a history entry"));
    // Ids start at 1, so 0, a negative number or other text is refused before the store is opened.
    const std::optional<qint64> id = parseDecimal(arguments.first(), 1, std::numeric_limits<qint64>::max());
    if (!id)
        return CommandOutput::usage(QStringLiteral("\"%1\" is no history id").arg(arguments.first()));
    // One text serves both an unknown option and an option without its value.
    const QString unexpected = QStringLiteral("history repeat: unexpected argument %1");
    const CommandSyntax& row = CommandTable::syntax(QStringLiteral("history"), QStringLiteral("repeat"));
    const std::optional<CommandArgs> args = CommandArgs::parseOrSay(arguments.mid(1),
                                                                    {.valued = row.valued,
                                                                     .pairs = row.pairs,
                                                                     .maxWords = 0,
                                                                     .unknownOption = unexpected,
                                                                     .missingValue = unexpected});
    if (!args)
        return 2;
    std::optional<QString> ip;
    if (args->has(QStringLiteral("ip"))) {
        ip = args->value(QStringLiteral("ip"));
        if (!Ipv4Address::isValid(*ip))
            return CommandOutput::usage(QStringLiteral("--ip: ") + Ipv4Address::refusal(*ip));
    }
    QList<QPair<QString, QString>> pictures;
    const QStringList pictureWords = args->values.value(QStringLiteral("picture"));
    // Names and files lie flat in one list: A, a.jpg, B, b.jpg gives the pairs (A, a.jpg) at i = 0
    // and (B, b.jpg) at i = 2. The bound keeps i + 1 inside the list.
    for (qsizetype i = 0; i + 1 < pictureWords.size(); i += 2)
        pictures.append({pictureWords[i], pictureWords[i + 1]});

    HistoryStore store;
    if (!openStore(store))
        return 1;
    QString error;
    const std::optional<HistoryEntry> entry = store.entry(*id, &error);
    if (!entry)
        return CommandOutput::usage(error);
    std::optional<RepeatPlan> plan = HistoryRepeat::plan(*entry, &error);
    if (!plan)
        return CommandOutput::usage(error);
    // Each picture must match a payload the entry is waiting for. Names still in payloads after
    // this loop have no picture, and the call is refused.
    for (const auto& [name, path] : pictures) {
        if (!plan->payloads.contains(name))
            return CommandOutput::usage(QStringLiteral("entry %1 has no picture argument %2").arg(*id).arg(name));
        const QString base64 = HistoryRepeat::pictureBase64(path, &error);
        if (base64.isEmpty())
            return CommandOutput::usage(error);
        plan->supply(name, base64);
    }
    if (!plan->payloads.isEmpty())
        return CommandOutput::usage(
            QStringLiteral("entry %1 sent a picture in %2: give it again with --picture %2 FILE")
                .arg(*id)
                .arg(plan->payloads.first()));
    // The loop walks a copy because supply() works on the plan that owns this list. Each secret
    // takes one line of standard input, in list order, so piped input must follow that order.
    for (const QString& name : QStringList(plan->secrets)) {
        const std::optional<QString> secret = FleetCli::readSecret(name + QStringLiteral(": "));
        if (!secret)
            return CommandOutput::usage(QStringLiteral("%1 was not given (read from standard input)").arg(name));
        plan->supply(name, *secret);
    }

    // Declared before the client, so that it is destroyed after it: the client holds an observer
    // made by this recorder.
    HistoryRecorder recorder(HistoryStore::defaultPath());
    reportHistoryFailures(recorder);
    TFaceClient client;
    configureClient(client, options);
    // A cloud call goes to the recorded URL unless the command line gave one. A call to a terminal
    // goes to the recorded address unless --ip names another, with the password from the global
    // options.
    if (plan->cloud) {
        if (!options.urlRoot)
            client.UrlRoot = plan->target;
    } else {
        client.Offline_initialize(ip.value_or(plan->target), options.pass);
    }
    // Attached before the call, since an exchange made earlier would not be recorded.
    client.setExchangeObserver(recorder.observer(HistorySource::repeat));
    try {
        const CallOutcome result = runOperationCall(client, plan->call);
        // A call that was never sent is a usage error and prints no result line. A call that was
        // sent prints one and returns 0 or 1 by its outcome; SilentAbort ends in 3 without a
        // message.
        if (result.unsent())
            return CommandOutput::usage(*result.usageError);
        printOut(resultLine(*id, plan->call.op, result));
        std::fflush(stdout);
        return result.ok ? 0 : 1;
    } catch (const SilentAbort&) {
        return 3;
    }
}

}  // namespace

int runHistoryCommand(const CtlOptions& options)
{
    if (options.command != QLatin1String("history"))
        return -1;
    const QString action = options.arguments.value(0);
    const QStringList rest = options.arguments.mid(1);
    if (action == QLatin1String("list"))
        return listHistory(rest);
    if (action == QLatin1String("repeat"))
        return repeatHistory(options, rest);
    // A missing action arrives here as an empty string and is shown as empty quotes.
    return CommandOutput::usage(QStringLiteral("history takes list or repeat, not \"%1\"").arg(action));
}
