/*
 * Runs the commands that take events in: a callback listener, a TCP link, and the events
 * subcommands that manage forwarding. runIntakeCommand picks the handler, whose result is the exit
 * status: 2 for a usage error, 1 for a failure while running, 0 otherwise. The two long-running
 * commands check their options, install the signal pipe, build their objects, start, and stay in
 * the Qt event loop until a signal quits it. In the listener one journal is shared by the
 * receiving side, the forwarding and the optional watch, so it is created before them and closed
 * after they have stopped.
 */
#include "base/AppSettings.h"
#include "base/Clock.h"
#include "base/Ipv4Address.h"
#include "cli/CommandArgs.h"
#include "cli/CommandTable.h"
#include "cli/CtlOptions.h"
#include "cli/FleetCli.h"
#include "cli/JournalCommands.h"
#include "cli/JournalStream.h"
#include "cli/LinePrinter.h"
#include "cli/ServiceNotifier.h"
#include "cli/Subcommands.h"
#include "fleet/ForwardingSetup.h"
#include "fleet/Inventory.h"
#include "fleet/KeyringPasswordStore.h"
#include "fleet/RunPasswords.h"
#include "history/SiteWatch.h"
#include "history/WatchMetrics.h"
#include "intake/CallbackListener.h"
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
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <unistd.h>

namespace {

// Read end first, write end second. Global because a signal handler gets no context argument; both
// stay -1 until quitOnSignals creates the pipe.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed. The Qt
// work is left to the socket notifier, which runs in the event loop.
void onSignal(int)
{
    const char byte = 1;
    // The result is dropped on purpose: the write fails on a full pipe, but then the bytes already
    // waiting wake the loop just as well.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Quits the event loop on SIGINT or SIGTERM; `onStop` is told first (a service says STOPPING=1).
bool quitOnSignals(std::function<void()> onStop = {})
{
    // The pipe has to exist before the handlers are installed, since they write to it. O_NONBLOCK
    // keeps the handler from hanging on a full pipe; O_CLOEXEC keeps both ends out of programs
    // started with exec.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // The application object must already exist, as it owns the notifier. The notifier and the
    // onStop it holds therefore outlive the locals of the calling command, so onStop must not rely
    // on those still being there.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
        QCoreApplication::quit();
    });
    return true;
}

// Flushes after every line, so a reader on a pipe sees it at once rather than when the stdio
// buffer fills.
void printLine(const QString& text)
{
    QString lines = text;
    // CRLF is replaced before the lone CR: "a\r\nb\rc" becomes three lines, while the other order
    // would turn the CRLF into two line breaks and add an empty line.
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = JournalStream::tagged(STDOUT_FILENO, JournalStream::kInfo, lines);
    std::fputs((lines + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void printError(const QString& text)
{
    CommandOutput::error(text);
}

using JournalCommands::parseOptions;

// Gives the fallback only when --port is absent. A bad value such as 70000 prints a message and
// gives nullopt, which the callers turn into exit status 2. Port 0 is accepted, and the range
// check means the cast to 16 bits loses nothing.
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

// --host, an IPv4 address as the one reader takes it (never looked up as a host name), else the setting `key`
// (read the same way: a malformed one is warned about and its default used).
std::optional<QString> hostOption(const CommandArgs& options, const QString& key)
{
    if (!options.has(QStringLiteral("--host")))
        return AppSettings::ipv4Address(key);
    const QString text = options.value(QStringLiteral("--host"));
    if (Ipv4Address::isValid(text))
        return text;
    // A refused --host does not fall back to the setting: nullopt ends the command, so it never
    // uses another address than the one asked for.
    printError(QStringLiteral("--host: ") + Ipv4Address::refusal(text));
    return std::nullopt;
}

// Opens the journal that --journal names (or the setting's), pruned to the retention; says why when it
// cannot, and keeps trying to open it (records get 503 until then). Without a journal (--no-journal) nothing
// is opened and false is returned with no message.
bool openJournal(EventJournal& journal, const CommandArgs& options)
{
    if (options.has(QStringLiteral("--no-journal")))
        return false;
    const QString path = options.value(QStringLiteral("--journal"), EventJournal::defaultPath());
    // Set before the first attempt, so that whatever the journal reports during opening or a later
    // retry reaches stderr.
    journal.setNotifier([](const QString& text) { printError(text); });
    QString error;
    if (!journal.openAndKeepTrying(path, &error)) {
        printError(CommandTexts::tr("事件日志无法打开（%1）：在能打开之前，记录以 503 拒收").arg(error));
        // A journal that failed to open but has a path still counts as present, so the caller
        // attaches it and it comes into use once a retry succeeds.
        return !journal.path().isEmpty();
    }
    qint64 heldBack = 0;
    // A negative result is a failed pruning, which is only reported: the journal is open and stays
    // in use. heldBack counts the events past the retention that were kept.
    if (journal.pruneByRetention(&error, &heldBack) < 0)
        printError(CommandTexts::tr("事件日志无法清理：%1").arg(error));
    else if (heldBack > 0)
        printError(
            CommandTexts::tr(
                "%1 条超过 event_retention_days 的事件会保留到每个转发目标都确认收到（见 events forward-status）")
                .arg(heldBack));
    return true;
}

// The device list's keys (serials): the journal keeps their state whatever made-up keys arrive. A list that is
// not there yet knows none; it is never created here.
std::set<QString> deviceListKeys()
{
    std::set<QString> keys;
    const QString path = Inventory::defaultPath();
    Inventory inventory;
    if (!QFileInfo(path).isFile() || !inventory.open(path, nullptr))
        return keys;
    // Devices without a serial are skipped, so the empty string never becomes a known key; the set
    // folds duplicates.
    for (const FleetDevice& device : inventory.list())
        if (!device.serial.isEmpty())
            keys.insert(device.serial);
    return keys;
}

// Usage checks come first, so a wrong command line ends with 2 before signals, printers or the
// journal are touched. The objects after them refer to one another by pointer or reference, and
// locals are destroyed in reverse order, so a new one belongs after everything it uses.
int runListen(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, CommandTable::syntax(QStringLiteral("listen")));
    if (!options)
        return 2;
    // The option and the setting are treated differently beside --no-journal: an explicit --watch
    // is a usage error, while the setting only prints a message further down and the listener runs
    // without a watch.
    const bool watching = options->has(QStringLiteral("--watch")) || AppSettings::flag(QStringLiteral("watch"));
    if (options->has(QStringLiteral("--watch")) && options->has(QStringLiteral("--no-journal"))) {
        printError(
            QStringLiteral("--watch keeps each terminal's state in the journal and cannot go with --no-journal"));
        return 2;
    }
    const QStringList forward = options->values.value(QStringLiteral("forward"));
    const QStringList forwardUrls = ForwardingSetup::urls(forward);
    // Tests the values given on the command line, not forwardUrls. URLs that come from elsewhere
    // do not stop a --no-journal run; they are simply not set up, because that happens only in the
    // journal branch below.
    if (!forward.isEmpty() && options->has(QStringLiteral("--no-journal"))) {
        printError(QStringLiteral("--forward sends the journal's events and cannot go with --no-journal"));
        return 2;
    }
    // A password in a URL is refused outright (not left out like a URL that is merely wrong): it already sits
    // in a command line or the settings file, and the listener does not start on it.
    for (const QString& url : forwardUrls)
        if (SinkUrl::holdsPassword(url)) {
            QString error;
            // Called only for the error text it leaves behind, which the message below prints; the
            // parsed result is not used.
            SinkUrl::parse(url, &error);
            printError(QStringLiteral("not forwarding to %1").arg(error));
            return 2;
        }
    const std::optional<quint16> port =
        portOption(*options, static_cast<quint16>(AppSettings::integer(QStringLiteral("listener_port"))));
    if (!port)
        return 2;
    const std::optional<QString> host = hostOption(*options, QStringLiteral("listener_host"));
    if (!host)
        return 2;
    ServiceNotifier service;
    // The signal notifier belongs to the application and outlives `service`, so the callback holds
    // a QPointer, which turns null once `service` is destroyed.
    if (!quitOnSignals([watched = QPointer<ServiceNotifier>(&service)] {
            if (watched)
                watched->stopping();
        }))
        return 1;
    // A reader that goes away ends the printing, not the listener.
    ::signal(SIGPIPE, SIG_IGN);

    const auto bound = static_cast<std::size_t>(AppSettings::integer(QStringLiteral("listen_print_queue")));
    // Neither printer waits for its writer when it goes: a writer stuck on a reader that does not read
    // must not hold the exit.
    LinePrinter errorPrinter(STDERR_FILENO, 1000);
    // Takes errorPrinter, which is declared first and so destroyed after it.
    LinePrinter outputPrinter(STDOUT_FILENO, bound, &errorPrinter);
    // The priority of lines shown without one of their own, such as the forwarding failures below;
    // recoveries pass kInfo explicitly.
    errorPrinter.setPriority(JournalStream::kWarning);
    LinePrinter* errors = &errorPrinter;
    LinePrinter* printer = &outputPrinter;
    EventJournal journal;
    CallbackListener listener(*printer);
    ForwardingSetup forwarding(journal);
    // An empty error means that forwarding to this URL works again; any other text is the reason
    // it is being retried.
    forwarding.forwarder().setFaultReporter([errors](const QString& url, const QString& error) {
        if (error.isEmpty())
            errors->showLine(CommandTexts::tr("miravelctl：转发到 %1 已恢复").arg(url), JournalStream::kInfo);
        else
            errors->showLine(CommandTexts::tr("miravelctl：转发到 %1 失败，正在重试：%2").arg(url, error));
    });
    if (!options->has(QStringLiteral("--no-journal"))) {
        // True also while the journal is still being retried, so the forwarding is set up then
        // too. A URL refused during the set-up is reported, and receiving goes on without it.
        if (openJournal(journal, *options))
            forwarding.setUp(forwardUrls, [errors](const QString& reason) {
                errors->showLine(CommandTexts::tr("miravelctl：不转发到 %1；接收照常进行").arg(reason));
            });
        else if (!forwardUrls.isEmpty())
            printError(CommandTexts::tr("事件日志无法打开期间，事件不转发"));
        // Attached whatever openJournal returned, so that records arriving while the journal is
        // closed are refused with 503 instead of being accepted unrecorded.
        listener.setJournal(&journal);
        listener.setJournalFaultReporter([errors](const QString& reason) {
            errors->showLine(CommandTexts::tr("miravelctl：记录以 503 拒收：%1").arg(reason), JournalStream::kError);
        });
    }
    // Devices added to the list while the listener runs are known within a minute.
    journal.setKnownTerminals(deviceListKeys());
    // The timer first fires after a full minute, which is why the list is also loaded once
    // directly above.
    QTimer knownTerminals;
    QObject::connect(&knownTerminals, &QTimer::timeout, [&journal] { journal.setKnownTerminals(deviceListKeys()); });
    knownTerminals.start(std::chrono::minutes(1));
    // The keyring is read on this thread (it needs its event loop); the watch asks for a password only when a
    // login or a repair is due, and gives up waiting once the listener is stopping.
    KeyringPasswordStore keyring;
    // Set by this thread after the event loop ends and polled by the password callback on the
    // watch's side, hence atomic. Like the keyring, it is declared before `watch`, whose callback
    // refers to both, so it is destroyed after it.
    std::atomic<bool> stopping{false};
    std::unique_ptr<SiteWatch> watch;
    if (watching && options->has(QStringLiteral("--no-journal")))
        printError(CommandTexts::tr("设置 watch 已开启，但没有事件日志，无法巡检"));
    if (watching && !options->has(QStringLiteral("--no-journal"))) {
        // The callback has to run on another thread than the application's: it blocks until a call
        // queued to that thread has run, and would wait for itself otherwise.
        watch = std::make_unique<SiteWatch>(
            journal, WatchOptions::fromSettings(), [&keyring, &stopping](const FleetDevice& device) {
                // Shared, because the callback may give up and return while the queued call is
                // still pending; that call then still has a live promise to fill.
                auto promise = std::make_shared<std::promise<FleetTarget>>();
                std::future<FleetTarget> future = promise->get_future();
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [promise, device, &keyring] {
                        // value(0) gives a default target if the list comes back empty, so the
                        // promise is fulfilled in that case as well.
                        promise->set_value(targetsWithPasswords({device}, std::nullopt, &keyring).value(0));
                    },
                    Qt::QueuedConnection);
                // Once the event loop has ended, the queued call may never run and a plain get()
                // could block for good. Waiting in steps of 100 ms lets the callback notice
                // `stopping` soon after it is set.
                while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
                    if (stopping) {
                        // The device's target with a passwordError in place of a password, so that
                        // the watch gets an answer and can finish.
                        FleetTarget target = FleetTarget::of(device);
                        target.passwordError = CommandTexts::tr("监听服务正在停止");
                        return target;
                    }
                return future.get();
            });
        watch->setChangeSink([errors](const TerminalWatch& state, const QString& repair) {
            // A terminal that is not ok is a warning in the system journal; coming back and repairs are news.
            const bool bad = repair.isEmpty() && state.state != QLatin1String("ok");
            errors->showLine(SiteWatch::changeLine(state, repair),
                             bad ? JournalStream::kWarning : JournalStream::kInfo);
        });
        watch->setNoteSink([errors](const QString& text) { errors->showLine(QStringLiteral("miravelctl: ") + text); });
    }
    // Decides nothing but the mode label in the metrics below: "service" when the variable is set
    // and not empty, else "command".
    const bool asService = !qEnvironmentVariableIsEmpty("MIRAVEL_LISTEN_SERVICE");
    // Holds a reference to the unique_ptr and tests it whenever metrics are written; it is null
    // when nothing is watched, and the watch's metrics are then left out.
    listener.setMoreMetrics([&forwarding, printer, asService, &watch](PrometheusText& out) {
        forwarding.forwarder().writeMetrics(out);
        if (watch)
            writeWatchMetrics(*watch, out);
        out.family("miravel_printed_lines_dropped_total", "counter", "Lines not printed because stdout lagged.");
        out.sample("miravel_printed_lines_dropped_total", {}, static_cast<double>(printer->droppedLines()));
        out.family("miravel_listener_info", "gauge", "How this listener runs.");
        out.sample("miravel_listener_info", {{"mode", asService ? "service" : "command"}}, 1);
    });
    listener.setLimits(ListenerLimits::fromSettings());
    listener.setAddress(*host, *port);
    QString error;
    // Comes before the forwarding and the watch are started, so a port that cannot be bound ends
    // the command with 1 before events are sent on or devices are contacted.
    if (!listener.start(&error)) {
        printError(error);
        return 1;
    }
    // Prints the port the listener reports rather than the one requested, which matters with
    // --port 0, where the system picks it.
    printer->showLine(CallbackListener::startLine(Clock::localNow(), listener.port()));
    forwarding.start();
    // Ready for systemd once the port listens (above) and the journal is open, at once or on a later try.
    const bool journaled = !options->has(QStringLiteral("--no-journal"));
    // With --no-journal the condition holds at once; otherwise it becomes true when the journal is
    // open.
    service.readyWhen([&journal, journaled] { return !journaled || journal.isOpen(); });
    if (watch)
        watch->start();
    QCoreApplication::exec();
    // Set before watch->stop(), so that a watch still waiting for a password gives up; the event
    // loop that would have answered it has ended.
    stopping = true;
    if (watch)
        watch->stop();
    // The journal is closed last, because the watch, the listener and the forwarding all work on
    // it until they are stopped.
    listener.stop();
    forwarding.stop();
    journal.close();

    // Both flushes are bounded so that a stuck reader cannot hold the exit. If stdout used up its
    // 300 ms, stderr gets only 100, which makes 400 ms in all.
    const bool printed = printer->flush(std::chrono::milliseconds(300));
    // Read after the flush, so lines dropped up to that point are counted, and before the errors
    // are flushed, so that the notice itself can still go out.
    if (printer->droppedLines() > 0)
        errors->showLine(CommandTexts::tr("miravelctl：%1 行未能输出").arg(printer->droppedLines()));
    errors->flush(std::chrono::milliseconds(printed ? 300 : 100));
    return 0;
}

// Follows the same order as the listener but prints directly through printLine and printError,
// without queues, forwarding or a watch.
int runTcpLink(const QStringList& arguments)
{
    const auto options = parseOptions(arguments, CommandTable::syntax(QStringLiteral("tcp-link")));
    if (!options)
        return 2;
    const std::optional<quint16> port =
        portOption(*options, static_cast<quint16>(AppSettings::integer(QStringLiteral("tcp_link_port"))));
    if (!port)
        return 2;
    const std::optional<QString> host = hostOption(*options, QStringLiteral("tcp_link_host"));
    if (!host)
        return 2;
    if (!quitOnSignals())
        return 1;
    EventJournal journal;
    TcpLink link(printLine, printError);
    // With --no-journal the link gets no journal at all and still runs, only printing.
    if (openJournal(journal, *options))
        link.setJournal(&journal);
    link.setEndpoint(*host, *port);
    QString error;
    // The event loop is entered only after this succeeds; a failure here ends the command with 1.
    if (!link.connectLink(&error)) {
        printError(error);
        return 1;
    }
    QCoreApplication::exec();
    link.disconnectLink();
    return 0;
}

int runEventsForwardStatus(const QStringList& arguments)
{
    const CommandSyntax& syntax = CommandTable::syntax(QStringLiteral("events"), QStringLiteral("forward-status"));
    return JournalCommands::printLines(arguments, syntax, [](const EventJournal& journal, QString* error) {
        QStringList lines;
        // The current time is passed in once, so every sink's lag is measured against the same
        // moment.
        for (const SinkStatus& sink :
             EventForwarder::journalStatus(journal, QDateTime::currentMSecsSinceEpoch(), error)) {
            // Qt writes the keys in sorted order (cursor first, sink last), whatever their order
            // here. lastError is null rather than an empty string when there is none, and the URL
            // is shown in its masked form.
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

// Takes its own copy of the arguments because the URL is removed from it.
int runEventsForwardForget(QStringList arguments)
{
    // The URL must come first and is taken off before parsing, since parseOptions accepts no bare
    // words. "URL --journal FILE" leaves just the option and its value; "--journal FILE" alone
    // leaves the text empty, which leads to the usage line below.
    const QString text =
        arguments.isEmpty() || arguments.first().startsWith(QLatin1String("--")) ? QString() : arguments.takeFirst();
    const auto options =
        parseOptions(arguments, CommandTable::syntax(QStringLiteral("events"), QStringLiteral("forward-forget")));
    if (!options)
        return 2;
    QString error;
    const std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
    if (!url) {
        printError(text.isEmpty() ? QStringLiteral("usage: events forward-forget URL [--journal FILE]") : error);
        return 2;
    }
    EventJournal journal;
    // Opened for writing, because forgetting a cursor changes the journal.
    if (!JournalCommands::openExisting(journal, *options, true))
        return 1;
    if (!journal.forgetCursor(url->cursorKey(), &error)) {
        printError(QStringLiteral("%1: %2").arg(url->masked(), error));
        return 1;
    }
    return 0;
}

// Reads the secret from stdin, not from an argument, which would show up in process lists and
// shell history. The URL is checked first, so nobody is asked for a secret that could not be
// stored.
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
    // An empty secret is refused, so a blank entry cannot replace one already stored.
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

// list and health do not get here, as runIntakeCommand offers them to JournalCommands first.
// Without arguments `what` is empty and the command ends in the usage message.
int runEvents(const QStringList& arguments)
{
    const QString what = arguments.value(0);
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

// Returns the exit status of the command it ran, or -1 when the command is not one of these, so
// that the caller can try elsewhere.
int runIntakeCommand(const CtlOptions& options)
{
    if (options.command == QLatin1String("listen"))
        return runListen(options.arguments);
    if (options.command == QLatin1String("tcp-link"))
        return runTcpLink(options.arguments);
    // Must come before runEvents, which does not know list and health. "events list" ends here
    // with a status of 0 or more; "events forward-status" gives -1 and goes on to the next test.
    if (const int status = JournalCommands::run(options); status >= 0)
        return status;
    if (options.command == QLatin1String("events"))
        return runEvents(options.arguments);
    return -1;
}
