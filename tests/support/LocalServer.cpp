/*
 * Small helpers for tests that run a server program: find a port for it, probe whether it is up,
 * and shut it down.
 */
#include "tests/support/LocalServer.h"

#include <QProcess>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// host must be a dotted IPv4 address; names are not looked up.
sockaddr_in addressOf(const QString& host, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    return address;
}

}  // namespace

uint16_t freePort(const QString& host)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 lets the kernel choose, and getsockname() tells which port it took. The
    // socket is closed again so that the server can bind it.
    sockaddr_in address = addressOf(host, 0);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool acceptsConnections(const QString& host, uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = addressOf(host, port);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void stopServer(QProcess& process, int signal)
{
    // Without a running process processId() is 0, and kill() with 0 would signal the test's own
    // process group.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(process.processId()), signal);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}
