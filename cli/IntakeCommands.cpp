#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/TimeText.h"
#include "cli/CommandArgs.h"
#include "cli/CtlOptions.h"
#include "cli/LinePrinter.h"
#include "cli/Subcommands.h"
#include "intake/CallbackListener.h"
#include "intake/EventExport.h"
#include "intake/EventJournal.h"
#include "intake/IntakeDisplay.h"
#include "intake/TcpLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    if (journal.pruneByRetention(&error) < 0)
        printError(QStringLiteral("the event journal could not be pruned: %1").arg(error));
    return true;
}

int runListen(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, {"--host", "--port", "--journal"}, {"--no-journal"});
    if (!options)
        return 2;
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
    if (!options->has(QStringLiteral("--no-journal"))) {
        openJournal(journal, *options);
        listener.setJournal(&journal);
        listener.setJournalFaultReporter([errors](const QString& reason) {
            errors->showLine(QStringLiteral("miravelctl: records are refused with 503: %1").arg(reason));
        });
    }
    listener.setLimits(ListenerLimits::fromSettings());
    listener.setAddress(options->value(QStringLiteral("--host"), AppSettings::text(QStringLiteral("listener_host"))),
                        *port);
    QString error;
    if (!listener.start(&error)) {
        printError(error);
        return 1;
    }
    printer->showLine(CallbackListener::startLine(Clock::localNow(), listener.port()));
    QCoreApplication::exec();
    listener.stop();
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

// Opens an existing journal for reading only (a journal the user cannot write can be read).
bool openExistingJournal(EventJournal& journal, const CommandArgs& options)
{
    const QString path = options.value(QStringLiteral("--journal"), EventJournal::defaultPath());
    if (!QFileInfo(path).isFile()) {
        printError(QStringLiteral("there is no event journal at %1").arg(path));
        return false;
    }
    QString error;
    if (!journal.openReadOnly(path, &error)) {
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

int runEventsHealth(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, {"--journal"});
    if (!options)
        return 2;
    EventJournal journal;
    if (!openExistingJournal(journal, *options))
        return 1;
    QString error;
    const std::vector<DeviceHealth> devices = journal.health(std::nullopt, 60000, &error);
    if (!error.isEmpty()) {
        printError(error);
        return 1;
    }
    for (const DeviceHealth& device : devices)
        std::fputs((EventExport::healthJsonLine(device) + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int runEvents(const QStringList& arguments)
{
    const QString what = arguments.value(0);
    if (what == QLatin1String("list"))
        return runEventsList(arguments.mid(1));
    if (what == QLatin1String("health"))
        return runEventsHealth(arguments.mid(1));
    printError(QStringLiteral("events takes list or health (see miravelctl --help)"));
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
        "  listen [--host ADDR] [--port N] [--journal FILE | --no-journal]\n"
        "      The callback listener (default the settings listener_host and listener_port, else every\n"
        "      local address, port 9901): prints each line the information memo would show, the start\n"
        "      line first, and keeps every event in the event journal (default the setting\n"
        "      event_journal_path, else events.db in the data folder). A record is acknowledged only once\n"
        "      it is in the journal; a journal that cannot be written makes records get 503. Printing never\n"
        "      holds intake: past listen_print_queue (10000) waiting lines, lines are dropped and counted\n"
        "      on stderr.\n"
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
        "      online, clock offset (its time minus ours, ms) and last record.\n");
}
