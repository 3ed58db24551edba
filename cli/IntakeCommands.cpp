

#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/TimeText.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/LinePrinter.h"
#include "cli/Subcommands.h"
#include "fleet/ForwardingSetup.h"
#include "fleet/KeyringPasswordStore.h"
#include "intake/CallbackListener.h"
#include "intake/EventExport.h"
#include "intake/EventJournal.h"
#include "intake/IntakeDisplay.h"
#include "intake/PrometheusText.h"
#include "intake/SinkUrl.h"
#include "intake/TcpLink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Quits the event loop on SIGINT or SIGTERM.
bool quitOnSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    return true;
}

void printLine(const QString& text)
{
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fputs((lines + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& text)
{
    CommandOutput::error(text);
}

// "--name value" options and bare flags of one subcommand; nullopt (with the message printed) on a usage
// error. `valued` names the options that take a value, `flags` those that do not.
std::optional<CommandArgs> parseOptions(const QStringList& arguments, const QStringList& valued,
                                        const QStringList& flags = {})
{
    return CommandArgs::parseOrSay(
        arguments,
        {.valued = valued, .flags = flags, .maxWords = 0, .unknownOption = QStringLiteral("unknown argument %1")});
}

std::optional<quint16> portOption(const CommandArgs& options, quint16 fallback)
{
    if (!options.has(QStringLiteral("--port")))
        return fallback;
    const QString text = options.value(QStringLiteral("--port"));
    const std::optional<qint64> port = parseDecimal(text, 0, 65535);
    if (!port)
        printError(QStringLiteral("--port takes a port number, not \"%1\"").arg(text));
    return port ? std::optional<quint16>(static_cast<quint16>(*port)) : std::nullopt;
}

// Opens the journal that --journal names (or the setting's), pruned to the retention; says why when it
// cannot, and keeps trying to open it (records get 503 until then). Without a journal (--no-journal) nothing
// is opened and false is returned with no message.
bool openJournal(EventJournal& journal, const CommandArgs& options)
{
    if (options.has(QStringLiteral("--no-journal")))
        return false;
    const QString path = options.value(QStringLiteral("--journal"), EventJournal::defaultPath());
    journal.setNotifier([](const QString& text) { printError(text); });
    QString error;
    if (!journal.openAndKeepTrying(path, &error)) {
        printError(QStringLiteral("the event journal cannot be opened (%1): records are refused with 503 until "
                                  "it can")
                       .arg(error));
        return !journal.path().isEmpty();
    }
    qint64 heldBack = 0;
    if (journal.pruneByRetention(&error, &heldBack) < 0)
        printError(QStringLiteral("the event journal could not be pruned: %1").arg(error));
    else if (heldBack > 0)
        printError(QStringLiteral("%1 events past event_retention_days are kept until every forwarding sink "
                                  "confirms them (see events forward-status)")
                       .arg(heldBack));
    return true;
}

int runListen(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, {"--host", "--port", "--journal", "--forward"}, {"--no-journal"});
    if (!options)
        return 2;
    const QStringList forward = options->values.value(QStringLiteral("forward"));
    const QStringList forwardUrls = ForwardingSetup::urls(forward);
    if (!forward.isEmpty() && options->has(QStringLiteral("--no-journal"))) {
        printError(QStringLiteral("--forward sends the journal's events and cannot go with --no-journal"));
        return 2;
    }
    // A password in a URL is refused outright (not left out like a URL that is merely wrong): it already sits
    // in a command line or the settings file, and the listener does not start on it.
    for (const QString& url : forwardUrls)
        if (SinkUrl::holdsPassword(url)) {
            QString error;
            SinkUrl::parse(url, &error);
            printError(QStringLiteral("not forwarding to %1").arg(error));
            return 2;
        }
    const std::optional<quint16> port =
        portOption(*options, static_cast<quint16>(AppSettings::integer(QStringLiteral("listener_port"))));
    if (!port)
        return 2;
    if (!quitOnSignals())
        return 1;
    // A reader that goes away ends the printing, not the listener.
    ::signal(SIGPIPE, SIG_IGN);

    const auto bound = static_cast<std::size_t>(AppSettings::integer(QStringLiteral("listen_print_queue")));
    // Neither printer waits for its writer when it goes: a writer stuck on a reader that does not read
    // must not hold the exit.
    LinePrinter errorPrinter(STDERR_FILENO, 1000);
    LinePrinter outputPrinter(STDOUT_FILENO, bound, &errorPrinter);
    LinePrinter* errors = &errorPrinter;
    LinePrinter* printer = &outputPrinter;
    EventJournal journal;
    CallbackListener listener(*printer);
    ForwardingSetup forwarding(journal);
    forwarding.forwarder().setFaultReporter([errors](const QString& url, const QString& error) {
        errors->showLine(error.isEmpty()
                             ? QStringLiteral("miravelctl: forwarding to %1 works again").arg(url)
                             : QStringLiteral("miravelctl: forwarding to %1 fails, retrying: %2").arg(url, error));
    });
    if (!options->has(QStringLiteral("--no-journal"))) {
        if (openJournal(journal, *options))
            forwarding.setUp(forwardUrls, [errors](const QString& reason) {
                errors->showLine(QStringLiteral("miravelctl: not forwarding to %1; intake goes on").arg(reason));
            });
        else if (!forwardUrls.isEmpty())
            printError(QStringLiteral("events are not forwarded while the journal cannot be opened"));
        listener.setJournal(&journal);
        listener.setJournalFaultReporter([errors](const QString& reason) {
            errors->showLine(QStringLiteral("miravelctl: records are refused with 503: %1").arg(reason));
        });
    }
    const bool asService = !qEnvironmentVariableIsEmpty("MIRAVEL_LISTEN_SERVICE");
    listener.setMoreMetrics([&forwarding, printer, asService](PrometheusText& out) {
        forwarding.forwarder().writeMetrics(out);
        out.family("miravel_printed_lines_dropped_total", "counter", "Lines not printed because stdout lagged.");
        out.sample("miravel_printed_lines_dropped_total", {}, static_cast<double>(printer->droppedLines()));
        out.family("miravel_listener_info", "gauge", "How this listener runs.");
        out.sample("miravel_listener_info", {{"mode", asService ? "service" : "command"}}, 1);
    });
    listener.setLimits(ListenerLimits::fromSettings());
    listener.setAddress(options->value(QStringLiteral("--host"), AppSettings::text(QStringLiteral("listener_host"))),
                        *port);
    QString error;
    if (!listener.start(&error)) {
        printError(error);
        return 1;
    }
    printer->showLine(CallbackListener::startLine(Clock::localNow(), listener.port()));
    forwarding.start();
    QCoreApplication::exec();
    listener.stop();
    forwarding.stop();
    journal.close();

    const bool printed = printer->flush(std::chrono::milliseconds(300));
    if (printer->droppedLines() > 0)
        errors->showLine(QStringLiteral("miravelctl: %1 lines were not printed").arg(printer->droppedLines()));
    errors->flush(std::chrono::milliseconds(printed ? 300 : 100));
    return 0;
}

int runTcpLink(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, {"--host", "--port", "--journal"}, {"--no-journal"});
    if (!options)
        return 2;
    const std::optional<quint16> port = portOption(*options, TcpLink::kDefaultPort);
    if (!port)
        return 2;
    if (!quitOnSignals())
        return 1;
    EventJournal journal;
    TcpLink link(printLine, printError);
    if (openJournal(journal, *options))
        link.setJournal(&journal);
    link.setEndpoint(options->value(QStringLiteral("--host"), link.host()), *port);
    QString error;
    if (!link.connectLink(&error)) {
        printError(error);
        return 1;
    }
    QCoreApplication::exec();
    link.disconnectLink();
    return 0;
}

// Opens an existing journal for reading only (a journal the user cannot write can be read), or with
// `forWriting` to change it.
bool openExistingJournal(EventJournal& journal, const CommandArgs& options, bool forWriting = false)
{
    const QString path = options.value(QStringLiteral("--journal"), EventJournal::defaultPath());
    if (!QFileInfo(path).isFile()) {
        printError(QStringLiteral("there is no event journal at %1").arg(path));
        return false;
    }
    QString error;
    if (!(forWriting ? journal.open(path, &error) : journal.openReadOnly(path, &error))) {
        printError(QStringLiteral("the event journal cannot be opened: %1").arg(error));
        return false;
    }
    return true;
}

int runEventsList(const QStringList& arguments)
{
    const auto options =
        parseOptions(arguments, {"--journal", "--kind", "--device", "--person", "--since", "--until", "--format"});
    if (!options)
        return 2;
    EventFilter filter;
    filter.kind = options->value(QStringLiteral("--kind"), QString());
    if (!filter.kind.isEmpty() && !QStringList{"attendance", "heartbeat", "imgreg", "push"}.contains(filter.kind)) {
        printError(QStringLiteral("--kind is one of attendance, heartbeat, imgreg, push, not \"%1\"").arg(filter.kind));
        return 2;
    }
    filter.deviceKey = options->value(QStringLiteral("--device"), QString());
    filter.personId = options->value(QStringLiteral("--person"), QString());
    for (const char* name : {"--since", "--until"}) {
        const QString text = options->value(QString::fromLatin1(name));
        if (text.isEmpty())
            continue;
        const std::optional<qint64> ms = TimeText::parse(text);
        if (!ms) {
            printError(QStringLiteral("%1 takes ISO 8601 or Unix milliseconds, not \"%2\"")
                           .arg(QString::fromLatin1(name), text));
            return 2;
        }
        (QLatin1String(name) == QLatin1String("--since") ? filter.sinceUtcMs : filter.untilUtcMs) = *ms;
    }
    const QString format = options->value(QStringLiteral("--format"), QStringLiteral("jsonl"));
    if (format != QLatin1String("jsonl") && format != QLatin1String("csv")) {
        printError(QStringLiteral("--format is jsonl or csv, not \"%1\"").arg(format));
        return 2;
    }
    EventJournal journal;
    if (!openExistingJournal(journal, *options))
        return 1;
    const bool csv = format == QLatin1String("csv");
    if (csv)
        std::fputs((EventExport::csvHeader() + QLatin1String("\r\n")).toUtf8().constData(), stdout);
    // Row by row as read: the first line at once and bounded memory whatever the journal holds.
    bool written = true;
    QString error;
    const bool read = journal.forEach(
        filter,
        [&](const EventRow& row) {
            const QString line =
                csv ? EventExport::csvRow(row) + QLatin1String("\r\n") : EventExport::jsonLine(row) + QLatin1Char('\n');
            written = std::fputs(line.toUtf8().constData(), stdout) >= 0;
            return written;
        },
        &error);
    if (!read) {
        std::fflush(stdout);
        printError(error);
        return 1;
    }
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

// A command that opens the journal (--journal) and prints the lines `read` makes of it, one per line.
int printJournalLines(const QStringList& arguments,
                      const std::function<QStringList(const EventJournal& journal, QString* error)>& read)
{
    const auto options = parseOptions(arguments, {"--journal"});
    if (!options)
        return 2;
    EventJournal journal;
    if (!openExistingJournal(journal, *options))
        return 1;
    QString error;
    const QStringList lines = read(journal, &error);
    if (!error.isEmpty()) {
        printError(error);
        return 1;
    }
    for (const QString& line : lines)
        std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int runEventsHealth(const QStringList& arguments)
{
    return printJournalLines(arguments, [](const EventJournal& journal, QString* error) {
        QStringList lines;
        for (const DeviceHealth& device : journal.health(std::nullopt, 60000, error))
            lines.append(EventExport::healthJsonLine(device));
        return lines;
    });
}

int runEventsForwardStatus(const QStringList& arguments)
{
    return printJournalLines(arguments, [](const EventJournal& journal, QString* error) {
        QStringList lines;
        for (const SinkStatus& sink :
             EventForwarder::journalStatus(journal, QDateTime::currentMSecsSinceEpoch(), error)) {
            const QJsonObject object{
                {"sink", sink.maskedUrl},
                {"cursor", sink.cursor},
                {"lagEvents", sink.lagEvents},
                {"lagSeconds", sink.lagSeconds},
                {"lastError", sink.lastError.isEmpty() ? QJsonValue() : QJsonValue(sink.lastError)}};
            lines.append(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        }
        return lines;
    });
}

int runEventsForwardForget(QStringList arguments)
{
    const QString text =
        arguments.isEmpty() || arguments.first().startsWith(QLatin1String("--")) ? QString() : arguments.takeFirst();
    const auto options = parseOptions(arguments, {"--journal"});
    if (!options)
        return 2;
    QString error;
    const std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
    if (!url) {
        printError(text.isEmpty() ? QStringLiteral("usage: events forward-forget URL [--journal FILE]") : error);
        return 2;
    }
    EventJournal journal;
    if (!openExistingJournal(journal, *options, true))
        return 1;
    if (!journal.forgetCursor(url->cursorKey(), &error)) {
        printError(QStringLiteral("%1: %2").arg(url->masked(), error));
        return 1;
    }
    return 0;
}

int runEventsForwardSecret(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        printError(QStringLiteral("usage: events forward-secret URL (the secret on stdin)"));
        return 2;
    }
    QString error;
    const std::optional<SinkUrl> url = SinkUrl::parse(arguments.first(), &error);
    if (!url) {
        printError(error);
        return 2;
    }
    const std::optional<QString> secret =
        FleetCli::readSecret(QStringLiteral("password or signing secret for %1: ").arg(url->masked()));
    if (!secret || secret->isEmpty()) {
        printError(QStringLiteral("no secret on stdin"));
        return 2;
    }
    KeyringPasswordStore keyring;
    if (!keyring.write(url->secretKey(), *secret, &error)) {
        printError(error);
        return 1;
    }
    return 0;
}

int runEvents(const QStringList& arguments)
{
    const QString what = arguments.value(0);
    if (what == QLatin1String("list"))
        return runEventsList(arguments.mid(1));
    if (what == QLatin1String("health"))
        return runEventsHealth(arguments.mid(1));
    if (what == QLatin1String("forward-status"))
        return runEventsForwardStatus(arguments.mid(1));
    if (what == QLatin1String("forward-secret"))
        return runEventsForwardSecret(arguments.mid(1));
    if (what == QLatin1String("forward-forget"))
        return runEventsForwardForget(arguments.mid(1));
    printError(QStringLiteral(
        "events takes list, health, forward-status, forward-secret or forward-forget (see miravelctl --help)"));
    return 2;
}

}  // namespace

int runIntakeCommand(const CtlOptions& options)
{
    if (options.command == QLatin1String("listen"))
        return runListen(options.arguments);
    if (options.command == QLatin1String("tcp-link"))
        return runTcpLink(options.arguments);
    if (options.command == QLatin1String("events"))
        return runEvents(options.arguments);
    return -1;
}

QString intakeCommandsHelp()
{
    return QStringLiteral(
        "\nEvent intake (listen and tcp-link run until SIGINT or SIGTERM, then exit 0):\n"
        "  listen [--host ADDR] [--port N] [--journal FILE | --no-journal] [--forward URL]...\n"
        "      The callback listener (default the settings listener_host and listener_port, else every\n"
        "      local address, port 9901): prints each line the information memo would show, the start\n"
        "      line first, and keeps every event in the event journal (default the setting\n"
        "      event_journal_path, else events.db in the data folder). A record is acknowledged only once\n"
        "      it is in the journal; a journal that cannot be written makes records get 503. Printing never\n"
        "      holds intake: past listen_print_queue (10000) waiting lines, lines are dropped and counted\n"
        "      on stderr. --forward (repeatable; default the setting event_forward, space-separated)\n"
        "      sends every journaled event on: postgresql://[user@]host[:port]/db (table miravel_events,\n"
        "      each once by key), mqtt[s]://[user@]host[:port]/prefix (QoS 1 on prefix/deviceKey/kind) or an\n"
        "      http[s]:// webhook (a JSON array per batch, signed in X-Miravel-Signature). Passwords and\n"
        "      secrets come from the keyring (events forward-secret) or libpq's own ways, never the URL.\n"
        "      GET /metrics on the same port answers in the Prometheus text format.\n"
        "  tcp-link [--host HOST] [--port N] [--journal FILE | --no-journal]\n"
        "      The TCP record link (default 127.0.0.1:9921): hello, keep-alive, record pushes as\n"
        "      \"deviceKey personGuid showTime\" (each kept in the journal), \"准备重连...\" and reconnects\n"
        "      every tcp_reconnect_ms (2000) when the link drops. Keep-alive complaints go to stderr.\n"
        "  events list [--journal FILE] [--kind attendance|heartbeat|imgreg|push] [--device KEY]\n"
        "              [--person ID] [--since T] [--until T] [--format jsonl|csv]\n"
        "      The journal's events, oldest first (T: ISO 8601 or Unix milliseconds). jsonl: one object\n"
        "      per event with kind, received, deviceKey, personId, time, status and fields as [name, value]\n"
        "      pairs in the order received.\n"
        "  events health [--journal FILE]\n"
        "      One JSON object per terminal (deviceKey): ip, last heartbeat, person and face counts,\n"
        "      online, clock offset (its time minus ours, ms) and last record.\n"
        "  events forward-status [--journal FILE]\n"
        "      One JSON object per forwarding sink: its masked URL, cursor (the newest id it confirmed),\n"
        "      lag in events and seconds, and its last error.\n"
        "  events forward-forget URL [--journal FILE]\n"
        "      Drops a sink that is no longer used from the journal, so that retention stops keeping rows\n"
        "      for it (stop the listener or take the sink out of event_forward first).\n"
        "  events forward-secret URL\n"
        "      Stores the sink's password (database, broker) or signing secret (webhook) from stdin in the\n"
        "      keyring.\n");
}
