/*
 * Implements a listening socket confined to loopback addresses, plus a matching client dial. The
 * constructor either ends with a ready socket in m_fd or leaves it at -1 with a reason in m_error.
 * Stopping and closing are separate steps: stop() sets a flag and shuts the socket down to wake a
 * blocked accept(), while the descriptor stays open until the destructor.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket address of `host`:`port`; false when `host` is not an address of 127.0.0.0/8.
bool loopbackAddress(const std::string& host, uint16_t port, sockaddr_in& address)
{
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

LoopbackListener::LoopbackListener(const std::string& host, uint16_t port, int backlog)
    : m_host(host)
    , m_port(port)
{
    const std::string where = host + ":" + std::to_string(port);
    sockaddr_in address;
    if (!loopbackAddress(host, port, address)) {
        m_error = "cannot listen on " + where + ": not a loopback address";
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The chain stops at the first failing call, so errno is that call's. SO_REUSEADDR takes
    // effect only when set before bind().
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        m_error = "cannot listen on " + where + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // For port 0 this replaces the request with the port the kernel chose.
    m_port = ntohs(address.sin_port);
    m_fd = fd;
}

LoopbackListener::~LoopbackListener()
{
    // A thread still in accept() is woken here, but it must have left before the object goes.
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
}

int LoopbackListener::accept()
{
    while (m_fd >= 0 && !m_stopped) {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            // stop() may come between the loop's test and the accept; such a connection is closed,
            // not handed out.
            if (!m_stopped)
                return connection;
            ::close(connection);
            return -1;
        }
        if (errno != EINTR && errno != ECONNABORTED)
            return -1;
    }
    return -1;
}

int LoopbackListener::acceptWaiting()
{
    // No other thread may take connections in between, or accept4() could block.
    return hasWaiting() ? ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
}

bool LoopbackListener::hasWaiting() const
{
    if (m_fd < 0)
        return false;
    pollfd wanted{m_fd, POLLIN, 0};
    return ::poll(&wanted, 1, 0) == 1 && (wanted.revents & POLLIN);
}

int LoopbackListener::dial(const std::string& host, uint16_t port)
{
    sockaddr_in address;
    if (!loopbackAddress(host, port, address))
        return -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void LoopbackListener::stop()
{
    // The flag is set before the shutdown, so the woken accept() already sees it; exchange() lets
    // only the first call shut down.
    if (!m_stopped.exchange(true) && m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}
