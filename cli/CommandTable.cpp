/*
 * Holds the command line's commands in one table and builds both the parser's syntax and the help
 * texts from it. A row is found by its words through find or syntax, and the usage and help
 * functions walk the same rows, so an option is described and accepted in one place. The tables
 * are built at first use and then only read, which keeps the references and pointers handed out
 * valid. Rows are tied to their help sections by comparing the heading text, so both must use the
 * same constant. asksForHelp belongs before parsing, because --help is in no row's syntax.
 */
#include "cli/CommandTable.h"

#include "client/OperationCatalog.h"

namespace {

// Word counts, stopAtWord and error texts keep the defaults of CommandSyntax. A row built with
// this therefore accepts any number of plain words, and a command that needs a NAME or takes none
// has to check `words` itself, as runFleetCheck does.
CommandSyntax options(QStringList valued, QStringList flags = {}, QStringList pairs = {})
{
    CommandSyntax syntax;
    syntax.valued = std::move(valued);
    syntax.flags = std::move(flags);
    syntax.pairs = std::move(pairs);
    return syntax;
}

// These headings double as keys: a row stores one as its section, and help() compares it with the
// text before the bar in sectionIntros. Changing the wording here changes both sides together.
const QString kIntake = QStringLiteral("Event intake");
const QString kFleet = QStringLiteral("The site's terminals");
const QString kRoster = QStringLiteral("Roster");
const QString kHistory = QStringLiteral("History");
const QString kReport = QStringLiteral("Site report");
const QString kPhotos = QStringLiteral("Photos");

// The options shared by the fleet commands that send something. A command with more of them adds
// its own with +, which makes a new list and leaves this one alone. "fleet check" spells out its
// list instead, as it has no --retry-failed.
const QStringList kFleetValued{"--devices", "--parallel", "--report", "--retry-failed", "--pass"};
// The readable twin of kFleetValued: an option added to one has to be added to the other, or the
// help and the parser disagree.
const QString kFleetSynopsis =
    QStringLiteral("[--devices all|TAG|NAME,...] [--parallel N] [--report FILE] [--retry-failed REPORT] "
                   "[--pass PASSWORD]");
// Starts with a blank because it is appended straight after the last sentence of a description.
const QString kFleetCommon = QStringLiteral(
    " One JSON result line per terminal on stdout, progress on stderr; the report is CSV for a .csv name, else "
    "JSON lines; --retry-failed runs again on the terminals that failed in that report. Exit 0 when every "
    "terminal succeeded, 1 when some failed, 2 on a usage error.");

// A row gives group, name, synopsis, summary, description, syntax and section, in that order. An
// empty group makes a command of one word, such as listen. The synopsis is only text and the
// syntax is what the parser obeys, so a new option belongs in both. The summary is for the group's
// short list, the description for the command's own usage and the full help.
std::vector<CommandRow> makeRows()
{
    // The order of the rows is the order in which commands appear within a help section and groups
    // are listed, so a new row goes beside its relatives.
    std::vector<CommandRow> rows = {
        {{},
         "listen",
         "[--host ADDR] [--port N] [--journal FILE | --no-journal] [--forward URL]... [--watch]",
         "the callback listener: terminal events into the journal, forwarded on",
         "The callback listener (default the settings listener_host and listener_port, else every local address, "
         "port 9901): prints each line the information memo would show, the start line first, and keeps every "
         "event in the event journal (default the setting event_journal_path, else events.db in the data folder). "
         "A record is acknowledged only once it is in the journal; a journal that cannot be written makes records "
         "get 503. Printing never holds intake: past listen_print_queue (10000) waiting lines, lines are dropped "
         "and counted on stderr. --forward (repeatable; default the setting event_forward, space-separated) sends "
         "every journaled event on: postgresql://[user@]host[:port]/db (table miravel_events, each once by key), "
         "mqtt[s]://[user@]host[:port]/prefix (QoS 1 on prefix/deviceKey/kind) or an http[s]:// webhook (a JSON "
         "array per batch, signed in X-Miravel-Signature). Passwords and secrets come from the keyring (events "
         "forward-secret) or libpq's own ways, never the URL. GET /metrics on the same port answers in the "
         "Prometheus text format. --watch (or the setting watch) also keeps every terminal of the device list under "
         "watch: reachable, heartbeats fresh, clock and serial every watch_interval_s (60), one getDeviceKey and a "
         "roster sample every watch_login_interval_s (3600; never sent again after a refusal until the password "
         "changes); each change of a terminal's state (ok, degraded, down) is a \"status\" event in the journal and "
         "a line on stderr. Runs until SIGINT or SIGTERM, then exits 0; under systemd (Type=notify) it says "
         "READY=1 once the port listens and the journal is open, and keeps the watchdog fed.",
         options({"--host", "--port", "--journal", "--forward"}, {"--no-journal", "--watch"}),
         kIntake},
        {{},
         "tcp-link",
         "[--host ADDR] [--port N] [--journal FILE | --no-journal]",
         "the TCP record link to a terminal's record server",
         "The TCP record link (default the settings tcp_link_host and tcp_link_port, else 127.0.0.1:9921): hello, "
         "keep-alive, record pushes as \"deviceKey personGuid showTime\" (each kept in the journal), \"准备重连...\" "
         "and reconnects every tcp_reconnect_ms (2000) when the link drops. Keep-alive complaints go to stderr. "
         "Runs until SIGINT or SIGTERM, then exits 0.",
         options({"--host", "--port", "--journal"}, {"--no-journal"}),
         kIntake},
        {"events", "list",
         "[--journal FILE] [--kind attendance|heartbeat|imgreg|push|status] [--device KEY] [--person ID] [--since T] "
         "[--until T] [--format jsonl|csv]",
         "the journal's events, oldest first",
         "The journal's events, oldest first (T: ISO 8601 or Unix milliseconds). jsonl: one object per event with "
         "kind, received, deviceKey, personId, time, status and fields as [name, value] pairs in the order "
         "received.",
         options({"--journal", "--kind", "--device", "--person", "--since", "--until", "--format"}), kIntake},
        {"events", "health", "[--journal FILE]", "the health of each terminal",
         "One JSON object per terminal (deviceKey): ip, last heartbeat, person and face counts, online, clock "
         "offset (its time minus ours, ms) and last record.",
         options({"--journal"}), kIntake},
        {"events", "forward-status", "[--journal FILE]", "the state of each forwarding sink",
         "One JSON object per forwarding sink: its masked URL, cursor (the newest id it confirmed), lag in events "
         "and seconds, and its last error.",
         options({"--journal"}), kIntake},
        {"events", "forward-forget", "URL [--journal FILE]", "drops a sink that is no longer used",
         "Drops a sink that is no longer used from the journal, so that retention stops keeping rows for it (stop "
         "the listener or take the sink out of event_forward first).",
         options({"--journal"}), kIntake},
        {"events", "forward-secret", "URL", "stores a sink's password or signing secret in the keyring",
         "Stores the sink's password (database, broker) or signing secret (webhook) from stdin in the keyring.",
         options({}), kIntake},
        {"devices", "add", "--name NAME --ip ADDR [--port N] [--tag T]... [--note TEXT] [--serial S]",
         "adds a terminal to the device list",
         "Adds a terminal to the device list (fleet.db in the data folder); its password goes in the keyring with "
         "devices set-password.",
         options({"--name", "--ip", "--port", "--tag", "--note", "--serial"}), kFleet},
        {"devices", "set", "NAME [--name N] [--ip ADDR] [--port N] [--tag T]... [--note TEXT] [--serial S]",
         "changes a terminal of the device list",
         "Changes what is given; a new name keeps the keyring password and the roster's state.",
         options({"--name", "--ip", "--port", "--tag", "--note", "--serial"}), kFleet},
        {"devices", "list", "[--format jsonl|csv]", "the device list",
         "One JSON line per terminal of the device list, or CSV.", options({"--format"}), kFleet},
        {"devices", "remove", "NAME", "removes a terminal from the device list",
         "Removes the terminal from the device list, and its password from the keyring.", options({}), kFleet},
        {"devices", "set-password", "NAME [--pass PASSWORD]", "stores a terminal's password in the keyring",
         "Stores the terminal's password (--pass, MIRAVEL_PASS, or stdin) in the keyring only.", options({"--pass"}),
         kFleet},
        {"devices", "scan", "[CIDR...] [--port N] [--force] [--add] [--pass PASSWORD] [--format jsonl]",
         "finds the terminals on this PC's networks",
         "One JSON line per terminal found (ip, port, serial where a known password reads it). A password (--pass, "
         "MIRAVEL_PASS, the keyring) goes only to addresses already in the device list; others are listed \"serial "
         "unknown until added\". Without a range: this PC's own subnets, each at most a /22. Ranges larger than a "
         "/16 need --force; larger than a /8 are refused. --add puts the terminals found in the device list.",
         options({"--format", "--port", "--pass"}, {"--force", "--add"}), kFleet},
        {"fleet", "run", "--plan FILE [--continue] [--force] " + kFleetSynopsis, "runs a plan's steps on each terminal",
         "A plan's steps in order on each terminal; --continue goes on after a failed step. Callback URLs that no "
         "Miravel listener here serves are refused (exit 2) unless --force; after a terminal took its heartbeat URL "
         "the run waits for a heartbeat through it (\"callbacks\":\"verified\")." +
             kFleetCommon,
         options(kFleetValued + QStringList{"--plan"}, {"--continue", "--force"}), kFleet},
        {"fleet", "time-sync", kFleetSynopsis, "sets each terminal's clock",
         "SetTime on each terminal (clock offsets from the event journal)." + kFleetCommon, options(kFleetValued),
         kFleet},
        {"fleet", "callbacks", "[--listener-port N] [--force] " + kFleetSynopsis,
         "points each terminal's callbacks at this PC",
         "The three callbacks of each terminal pointed at this PC's listener; refused (exit 2) when no Miravel "
         "listener here serves the URLs unless --force; then waits for a heartbeat through them "
         "(\"callbacks\":\"verified\"), exit 1 when none arrived." +
             kFleetCommon,
         options(kFleetValued + QStringList{"--listener-port"}, {"--force"}), kFleet},
        {"fleet", "new-password", kFleetSynopsis, "gives each terminal a new password",
         "A new password from MIRAVEL_NEW_PASS or stdin; the keyring changes only where the terminal took it." +
             kFleetCommon,
         options(kFleetValued), kFleet},
        {"fleet", "check",
         "[--wait-event SECONDS] [--no-roster] [--devices all|TAG|NAME,...] [--parallel N] [--report FILE] "
         "[--pass PASSWORD]",
         "the acceptance check of each terminal",
         "The acceptance check of each terminal: reachable, terminal, password, serial, clock, callbacks, events, "
         "roster, photos; one JSON line per terminal with \"result\" passed (every check true), failed or "
         "incomplete (a check not judged); exit 0 only when every one passed. --wait-event waits for a test "
         "recognition from terminals that have sent none; --no-roster declares a site without enrolment, so an "
         "empty roster passes; a refused password is not tried again.",
         options({"--devices", "--wait-event", "--parallel", "--report", "--pass"}, {"--no-roster"}), kFleet},
        {"roster", "import", "--csv FILE --photos DIR [--dry-run]", "imports persons and photos from a CSV file",
         "Columns id, name, idcardNum, photo (default <id>.jpg, then <id>.png), passtime1..passtime3 "
         "(HH:MM:SS-HH:MM:SS), validity (yyyy-MM-dd HH:mm:ss); UTF-8 or GB18030. One JSON line per row (line, id, "
         "status ok|warning|rejected, reason); the accepted rows go in in one transaction. Exit 0 when every row "
         "was accepted, 1 when some were rejected, 2 on a usage error.",
         options({"--csv", "--photos"}, {"--dry-run"}), kRoster},
        {"roster", "list", {}, "the roster", "One JSON line per person.", options({}), kRoster},
        {"roster",
         "check",
         {},
         "checks every stored photo again",
         "Checks every stored photo again; one JSON line per person; exit 1 when some are rejected.",
         options({}),
         kRoster},
        {"roster", "export", "--csv FILE --photos DIR", "writes the roster in the import's form",
         "The roster in the import's form.", options({"--csv", "--photos"}), kRoster},
        {"roster", "sync", "[--devices all|TAG|NAME,...] [--dry-run] [--prune] [--parallel N] [--report FILE]",
         "sends the roster to the terminals",
         "Compares the roster with each terminal and sends what differs: one JSON line per person and terminal "
         "(with --dry-run the plan: create, update, unchanged, delete), then one per terminal. Persons synced once "
         "and since removed from the roster are deleted only with --prune. Exit 0 when everything was synced, 1 "
         "when something failed, 2 on a usage error.",
         options({"--devices", "--parallel", "--report"}, {"--dry-run", "--prune"}), kRoster},
        {"roster", "copy-from", "NAME [--ids ID,...]", "reads persons and faces from a terminal",
         "Reads persons (default: those already in the roster) with their faces from a terminal.", options({"--ids"}),
         kRoster},
        {"history", "list",
         "[--device ADDR|SERIAL] [--op NAME] [--failed] [--since T] [--until T] [--format jsonl|csv]",
         "the history of exchanges",
         "Every exchange, secrets kept as \"***\", pictures as size and digest. T: UTC milliseconds, an ISO 8601 "
         "date-time (local unless it names a zone) or a date.",
         options({"--device", "--op", "--since", "--until", "--format"}, {"--failed"}), kHistory},
        {"history", "repeat", "ID [--ip ADDR] [--picture NAME FILE]", "sends a history entry again",
         "Sends entry ID again (to ADDR if given) with --pass; secrets are read from standard input.",
         options({"--ip"}, {}, {"--picture"}), kHistory},
        {{},
         "report",
         "[--devices NAME|ADDR,...] [--site NAME] [--language zh_CN|en] --format html|pdf --out FILE "
         "[--installer NAME] [--customer NAME] [--remarks TEXT]",
         "the site's commissioning report",
         "The inventory, history, event journal and roster as one report; the sign-off block names the installer, "
         "the customer's representative, remarks and today's date.",
         options({"--devices", "--site", "--format", "--out", "--installer", "--customer", "--remarks", "--language"}),
         kReport},
        {{},
         "resizePhoto",
         "--imgFile FILE",
         "shrinks a local photo for upload",
         "Shrinks a local photo for upload (a landscape one to 640 pixels wide, a portrait or square one to 480 "
         "high) and rewrites it as JPEG in place, printing a result line like an operation.",
         options({"--imgFile"}),
         kPhotos},
    };
    return rows;
}

// Breaks `text` into lines of at most `width` columns (a word longer than that stands alone).
QStringList lines(const QString& text, int width)
{
    // Greedy filling: words are added while they fit. The text is split at blanks and empty parts
    // are skipped, so several blanks in a row become one and the source strings need no exact
    // spacing.
    QStringList result;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 is the blank between the words. At width 10, "aaaa" and "bbbbb" share a line (4 +
        // 1 + 5 = 10), and a following "cc" starts the next. The test for an empty line keeps an
        // overlong first word from pushing out a blank line before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            result << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The last line has not been stored by the loop. For an empty text there is none, and the
    // result is an empty list.
    if (!line.isEmpty())
        result << line;
    return result;
}

}  // namespace

// The words as typed after the program's name: "roster sync" for a row with a group, "report" for
// one without.
QString CommandRow::words() const
{
    return group.isEmpty() ? name : group + QLatin1Char(' ') + name;
}

namespace CommandTable {

const char* kindName(ParamKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when ParamKind grows. The return after the switch serves a value outside the enumeration.
    switch (kind) {
    case ParamKind::Text:
        return "text";
    case ParamKind::Ipv4:
        return "IPv4 address";
    case ParamKind::Int32:
        return "int32";
    case ParamKind::Int64:
        return "int64";
    case ParamKind::UInt16:
        return "0..65535";
    case ParamKind::Byte:
        return "0..255";
    case ParamKind::Bool:
        return "true|false";
    case ParamKind::OutText:
        return "out text";
    }
    return "";
}

const std::vector<CommandRow>& rows()
{
    // Built on the first call, which C++ makes safe when threads race for it. The first call must
    // not come from the static initialisation of another source file, because the heading and
    // synopsis strings above may not be constructed yet.
    static const std::vector<CommandRow> table = makeRows();
    return table;
}

const std::vector<GlobalOption>& globalOptions()
{
    // An empty second field marks an option without a value, such as --batch, and help() then
    // leaves the value's place out. Here these options are only described: find, syntax and
    // asksForHelp do not consult this list.
    static const std::vector<GlobalOption> table = {
        {"--ip", "IP", "The terminal's address (its LAN interface on port 8090)."},
        {"--pass", "PASSWORD",
         "The terminal's password; MIRAVEL_PASS keeps it out of the process list. The fleet commands take it "
         "after their words too."},
        {"--connect-timeout-ms", "N", "How long to wait for the connection, in milliseconds."},
        {"--read-timeout-ms", "N", "How long to wait for the reply, in milliseconds."},
        {"--max-time-ms", "N",
         "The longest one HTTP exchange may take in all, in milliseconds (setting http_total_timeout_ms)."},
        {"--url-root", "URL", "The cloud platform's base URL (cloud operations)."},
        {"--version-no", "V", "The cloud interface's version."},
        {"--app-id", "ID", "The cloud application's id."},
        {"--app-key", "KEY", "The cloud application's key."},
        {"--app-secret", "SECRET",
         "The cloud application's secret; MIRAVEL_APP_SECRET keeps it out of the process list."},
        {"--batch",
         {},
         "Reads one operation per line as JSON from standard input, {\"op\":\"findRecords\",\"args\":{\"length\":20},"
         "\"id\":7} (optional \"ip\" and \"pass\" switch the terminal), and prints one result line per operation: "
         "{\"id\":7,\"outcome\":true,\"rltMsg\":...,\"out\":{...}}, or \"outcome\":false with \"error\" for a bad "
         "line. Exit 0 when every outcome is true, 1 otherwise."},
        {"--batch-form", "escaped|reply",
         "How --batch prints a result: escaped (the default) as a single operation's line, the whole reply escaped "
         "in \"rltMsg\"; reply with the whole reply once, as a JSON value, in \"reply\" and without the "
         "out-parameters that repeat it (reData): {\"id\":7,\"outcome\":true,\"reply\":{\"success\":true,"
         "\"data\":{...}},\"out\":{}}."},
        {"--help", {}, "Prints the operations and commands, or after a command's words that command's usage."},
        {"--version", {}, "Prints the version of Miravel."},
    };
    return table;
}

const std::vector<QString>& sectionIntros()
{
    // Each entry is a heading, a bar and the remark shown in brackets. The order here is the order
    // of the sections in help(). A row whose section has no entry here would not appear in the
    // full help, so a new section needs a constant above and a line in this list.
    static const std::vector<QString> intros = {
        kIntake + "|listen and tcp-link run until SIGINT or SIGTERM, then exit 0",
        kFleet + "|the device list is fleet.db in the data folder; passwords in the keyring",
        kRoster + "|persons, photos and access times kept by Miravel, in roster.db of the data folder",
        kHistory + "|every exchange with the terminals and the cloud platform, in history.db of the data folder",
        kReport + "|the inventory, history, event journal and roster",
        kPhotos + "|the image code lives in miravelctl-tools",
    };
    return intros;
}

const CommandRow* find(const QString& group, const QString& name)
{
    // A linear search that returns the first match, so words used twice would leave the later row
    // out of reach.
    for (const CommandRow& row : rows()) {
        // A row without a group is matched by its name against the first word, and the second word
        // is ignored: find("report", "x") gives the report row. A row with a group needs both
        // words, so "roster" alone finds nothing.
        if (row.group.isEmpty() ? row.name == group : (row.group == group && row.name == name))
            return &row;
    }
    // Unknown words are an ordinary outcome, so callers have to test for null. A pointer that is
    // found points into the static table and stays valid.
    return nullptr;
}

const CommandSyntax& syntax(const QString& group, const QString& name)
{
    const CommandRow* row = find(group, name);
    // For callers with fixed words, where a miss is a mistake in the program. The check exists in
    // debug builds; without it the empty syntax below is returned, which refuses options beginning
    // with "--" as unknown. Words typed by a user go through find instead.
    Q_ASSERT_X(row, "CommandTable::syntax", "a command the table does not hold");
    // Static because the function returns a reference, which must not point to a local that ends
    // with the call.
    static const CommandSyntax none;
    return row ? row->syntax : none;
}

QStringList groups()
{
    QStringList names;
    // A group has several rows, so it is taken at its first one only. The result keeps the table's
    // order: events, devices, fleet, roster, history.
    for (const CommandRow& row : rows())
        if (!row.group.isEmpty() && !names.contains(row.group))
            names << row.group;
    return names;
}

QStringList standalone()
{
    QStringList names;
    // The complement of groups(): with the present rows it gives listen, tcp-link, report and
    // resizePhoto. Names do not need the duplicate test that groups do, as each has one row.
    for (const CommandRow& row : rows())
        if (row.group.isEmpty())
            names << row.name;
    return names;
}

QString wrapped(const QString& text, int indent, int width)
{
    QString out;
    const QString margin(indent, QLatin1Char(' '));
    // `width` is the whole line with its margin, so the margin is taken off before breaking:
    // indent 6 and width 78 leave 72 columns for words. The result ends with a line break, and an
    // empty text gives an empty string without one, so callers can append it as it is.
    for (const QString& line : lines(text, width - indent))
        out += margin + line + QLatin1Char('\n');
    return out;
}

QString operationUsage(const OperationEntry& entry)
{
    QString line = QStringLiteral("  ") + entry.name;
    // A parameter called length of kind Int32 adds " [--length int32]". Out-parameters are listed
    // too, since they may be given a starting value. The two texts go into one arg() call, so a
    // percent sign in the first is not mistaken for a place to fill.
    for (const ParamSpec& param : entry.params)
        line += QStringLiteral(" [--%1 %2]").arg(param.name, QString::fromLatin1(kindName(param.kind)));
    return line + QLatin1Char('\n');
}

QString usage(const CommandRow& row)
{
    const QString head = QStringLiteral("usage: miravelctl [global options] ") + row.words();
    // The blank before the synopsis is added only when there is one, so "roster list" ends without
    // a trailing space. The full description is used, at the left margin; help() shows the same
    // text indented under the synopsis.
    return head + (row.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + row.synopsis) + QStringLiteral("\n\n") +
        wrapped(row.description, 0) + QStringLiteral("\nSee miravelctl --help for the global options.\n");
}

QString groupUsage(const QString& group)
{
    QString text = QStringLiteral("usage: miravelctl [global options] %1 COMMAND ...\n\n").arg(group);
    // Shows the summary, not the description, to keep the list short; the closing line tells where
    // the rest is. A group the table does not know gives a heading and closing line with nothing
    // between, so the caller should have checked the name against groups().
    for (const CommandRow& row : rows())
        if (row.group == group)
            text += QStringLiteral("  %1 %2\n").arg(row.words(), row.synopsis) + wrapped(row.summary, 6);
    return text + QStringLiteral("\nmiravelctl %1 COMMAND --help says more of one command.\n").arg(group);
}

QString help()
{
    // The text is built in the order a reader needs it: forms of the call, global options, result
    // and exit status, operations, then the commands by section. It is only returned, and the
    // caller decides between stdout and stderr, as CommandOutput::help does.
    QString text = QStringLiteral("usage: miravelctl [global options] OPERATION [--NAME VALUE ...]\n"
                                  "       miravelctl [global options] --batch < LINES\n"
                                  "       miravelctl [global options] COMMAND ... (below)\n"
                                  "       miravelctl OPERATION --help | COMMAND --help | --version\n"
                                  "\nGlobal options:\n");
    for (const GlobalOption& option : globalOptions()) {
        // The conditional stands in brackets because + binds more tightly than ?: and would
        // otherwise become part of the condition. The description is indented by 6, deeper than
        // the option's own 2, so the names stand out.
        text += QStringLiteral("  ") + option.name +
            (option.value.isEmpty() ? QString() : QLatin1Char(' ') + option.value) + QLatin1Char('\n') +
            wrapped(option.description, 6);
    }
    text += QStringLiteral(
        "\nAn operation prints {\"outcome\":...,\"rltMsg\":...,\"out\":{...}}; exit 0 when the outcome is true, 1 "
        "when false,\n2 for a usage error, 3 when the cloud token gate stopped the operation.\n"
        "An out-parameter may be given its starting value like an in-parameter.\n"
        "\nOperations:\n");
    // The operations come from the catalogue and not from this table, so a new operation appears
    // here without a change to the rows.
    for (const OperationEntry& entry : operationCatalog())
        text += operationUsage(entry);
    // The sections lead and the rows are searched for each one, so the rows of a section need not
    // be neighbours in the table: report and resizePhoto come last there and still get headings of
    // their own.
    for (const QString& intro : sectionIntros()) {
        // Field 0 is the text before the first bar. The remark is taken from field 1 to the end,
        // so a further bar in it would be kept, whereas a heading must not contain one.
        const QString heading = intro.section(QLatin1Char('|'), 0, 0);
        text += QStringLiteral("\n%1 (%2):\n").arg(heading, intro.section(QLatin1Char('|'), 1));
        for (const CommandRow& row : rows()) {
            // The whole heading has to match the row's section. Every section used in the present
            // rows has its intro, and the headings differ, so each command is shown once.
            if (row.section != heading)
                continue;
            text += QStringLiteral("  ") + row.words() +
                (row.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + row.synopsis) + QLatin1Char('\n') +
                wrapped(row.description, 6);
        }
    }
    return text;
}

bool asksForHelp(const QStringList& arguments, const CommandSyntax& syntax)
{
    // Looks for a help request without taking an option's value for one: in "devices add --note
    // --help" the second word is the note's text, and the answer is false. The names in `syntax`
    // must carry their dashes, as the table's do. Plain words do not end the search, so help is
    // also found after them.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Tested before the skipping below, so a help word that is not a value counts wherever it
        // stands. Left to the parser, "--help" would be an unknown option and "-h" a plain word.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
        // Steps over the values, two for a pair and one for a valued option; the loop's own ++i
        // then moves to the next argument. In "--picture NAME FILE --help" i goes from 0 to 2 and
        // then to 3. If the values are missing at the end, i passes the size and the loop stops,
        // leaving that error to the parser.
        if (syntax.pairs.contains(arg))
            i += 2;
        else if (syntax.valued.contains(arg))
            i += 1;
    }
    return false;
}

}  // namespace CommandTable
