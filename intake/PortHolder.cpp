/*
 * Finds out who holds a TCP port by requesting its metrics over HTTP and looking for the
 * listener's own lines in the reply. One deadline covers the whole exchange, and each wait gets
 * what is left of it. A step that fails leaves the reply empty or short, and a reply without a
 * known line ends as Unknown.
 */
#include "intake/PortHolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

PortHolder::Kind PortHolder::ask(const QString& host, quint16 port, std::chrono::milliseconds limit)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const QByteArray target =
        host == QLatin1String("0.0.0.0") || host.isEmpty() ? QByteArray("127.0.0.1") : host.toLatin1();
    // Takes dotted IPv4 only; a host name or an IPv6 address ends as Unknown.
    if (::inet_pton(AF_INET, target.constData(), &address.sin_addr) != 1)
        return Kind::Unknown;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Kind::Unknown;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto waitFor = [&](short events) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1;
    };
    std::string reply;
    // A refused connection wakes the poll as well; the send then fails and the reply stays empty.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        (errno == EINPROGRESS && waitFor(POLLOUT))) {
        const std::string request =
            "GET /metrics HTTP/1.1\r\nHost: " + target.toStdString() + "\r\nConnection: close\r\n\r\n";
        // MSG_NOSIGNAL makes a connection closed by the peer an error here instead of a SIGPIPE
        // that could end the process.
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            // The metrics end with the listener's own line; a short read cap keeps a strange peer harmless.
            while (reply.size() < 256 * 1024 && waitFor(POLLIN)) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                reply.append(buffer, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    // The leading newline ties the match to the start of a line. The service is looked for first,
    // since a reply can hold the request counters too, and those alone mean a command.
    if (reply.find("\nmiravel_listener_info{mode=\"service\"} 1") != std::string::npos)
        return Kind::MiravelService;
    if (reply.find("\nmiravel_listener_info{mode=\"command\"} 1") != std::string::npos ||
        reply.find("\nmiravel_http_requests_total{") != std::string::npos)
        return Kind::MiravelCommand;
    return Kind::Unknown;
}
