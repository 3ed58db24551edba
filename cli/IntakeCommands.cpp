#include "CallbackListener.h"
#include "Clock.h"
#include "CtlOptions.h"
#include "IntakeDisplay.h"
#include "Subcommands.h"
#include "TcpLink.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    struct sigaction action {};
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
    std::fprintf(stderr, "miravelctl: %s\n", text.toUtf8().constData());
}

// Shows the listener's lines on stdout, from the main thread, as the memo would.
struct StdoutDisplay final : QObject, IntakeDisplay {
    void post(std::function<void()> step) override { QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection); }
    void showLine(const QString& text) override { printLine(text); }
};

struct Endpoint {
    std::optional<QString> host;
    std::optional<quint16> port;
};

// "--host H" and "--port N"; nullopt (with the message printed) on a usage error.
std::optional<Endpoint> parseEndpoint(const QStringList& arguments)
{
    Endpoint endpoint;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        if (name != QLatin1String("--host") && name != QLatin1String("--port")) {
            printError(QStringLiteral("unknown argument %1").arg(name));
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            printError(QStringLiteral("%1 needs a value").arg(name));
            return std::nullopt;
        }
        const QString value = arguments[++i];
        if (name == QLatin1String("--host")) {
            endpoint.host = value;
            continue;
        }
        const std::optional<qint64> port = parseDecimal(value, 0, 65535);
        if (!port) {
            printError(QStringLiteral("--port takes a port number, not \"%1\"").arg(value));
            return std::nullopt;
        }
        endpoint.port = static_cast<quint16>(*port);
    }
    return endpoint;
}

int runListen(const QStringList& arguments)
{
    const std::optional<Endpoint> endpoint = parseEndpoint(arguments);
    if (!endpoint)
        return 2;
    if (!quitOnSignals())
        return 1;
    StdoutDisplay display;
    CallbackListener listener(display);
    listener.setAddress(endpoint->host.value_or(listener.host()), endpoint->port.value_or(CallbackListener::kDefaultPort));
    QString error;
    if (!listener.start(&error)) {
        printError(error);
        return 1;
    }
    printLine(CallbackListener::startLine(Clock::localNow(), listener.port()));
    QCoreApplication::exec();
    listener.stop();
    return 0;
}

int runTcpLink(const QStringList& arguments)
{
    const std::optional<Endpoint> endpoint = parseEndpoint(arguments);
    if (!endpoint)
        return 2;
    if (!quitOnSignals())
        return 1;
    TcpLink link(printLine, printError);
    link.setEndpoint(endpoint->host.value_or(link.host()), endpoint->port.value_or(TcpLink::kDefaultPort));
    QString error;
    if (!link.connectLink(&error)) {
        printError(error);
        return 1;
    }
    QCoreApplication::exec();
    link.disconnectLink();
    return 0;
}

}  // namespace

int runIntakeCommand(const CtlOptions& options)
{
    if (options.command == QLatin1String("listen"))
        return runListen(options.arguments);
    if (options.command == QLatin1String("tcp-link"))
        return runTcpLink(options.arguments);
    return -1;
}

QString intakeCommandsHelp()
{
    return QStringLiteral(
        "\nEvent intake (each runs until SIGINT or SIGTERM, then exits 0):\n"
        "  listen [--host ADDR] [--port N]\n"
        "      The callback listener (default every local address, port 9901): prints each line the\n"
        "      information memo would show, the start line first.\n"
        "  tcp-link [--host HOST] [--port N]\n"
        "      The TCP record link (default 127.0.0.1:9921): hello, keep-alive, record pushes as\n"
        "      \"deviceKey personGuid showTime\", \"准备重连...\" and reconnects every tcp_reconnect_ms\n"
        "      (2000) when the link drops. Keep-alive complaints go to stderr.\n");
}
