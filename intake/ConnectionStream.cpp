/*
 * Gives the HTTP parser a blocking socket stream whose waits, total time and size are bounded. The
 * caller waits with waitForRequest(), calls beginRequest() for each request and enterBody() after
 * its head; read() then enforces the deadline and budget those calls set. Bytes received beyond
 * the current request stay in the buffer for the next. The buffer and counters have no lock, so
 * one thread at a time may use a stream.
 */
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

void addressOf(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int socket, const ListenerLimits& limits)
    : m_socket(socket)
    , m_limits(limits)
{
    beginRequest();
}

void ConnectionStream::beginRequest()
{
    m_deadline = std::chrono::steady_clock::now() + m_limits.requestDeadline;
    m_requestBytes = 0;
    m_inBody = false;
}

bool ConnectionStream::pollFor(short events, std::chrono::milliseconds limit) const
{
    pollfd entry{m_socket, events, 0};
    int result;
    do {
        result = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, limit.count())));
    } while (result < 0 && errno == EINTR);
    // A hang-up or error counts as ready, so the following recv() or send() reports it at once.
    return result > 0 && (entry.revents & (events | POLLHUP | POLLERR));
}

bool ConnectionStream::waitForRequest(const std::function<bool()>& yield)
{
    if (m_begin < m_end)
        return true;
    // Poll in short slices so that a stop or waiting connections are noticed.
    constexpr std::chrono::milliseconds slice{50};
    const auto until = std::chrono::steady_clock::now() + m_limits.keepAliveIdle;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        if (pollFor(POLLIN, std::min(left, slice)))
            return true;
        if (yield && yield())
            return false;
    }
}

bool ConnectionStream::is_readable() const
{
    return m_begin < m_end || pollFor(POLLIN, m_limits.readIdle);
}

bool ConnectionStream::is_writable() const
{
    return pollFor(POLLOUT, m_limits.writeIdle);
}

ssize_t ConnectionStream::read(char* ptr, size_t size)
{
    // With 8192 for the head and 65536 for the body, the total is 8192 until enterBody() and 73728
    // after it, so room the head left unused goes to the body.
    const size_t budget = m_limits.maxHeaderBytes + (m_inBody ? m_limits.maxBodyBytes : 0);
    if (m_begin == m_end) {
        const auto now = std::chrono::steady_clock::now();
        const auto toDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - now);
        // Each arrival renews the idle limit but not the deadline, so a sender dripping bytes is
        // still cut off: with 5 s of idle time and 2 s left, the wait is 2 s.
        if (toDeadline.count() <= 0 || !pollFor(POLLIN, std::min(toDeadline, m_limits.readIdle)))
            return -1;
        ssize_t received;
        do {
            received = ::recv(m_socket, m_buffer, sizeof m_buffer, 0);
        } while (received < 0 && errno == EINTR);
        if (received <= 0)
            return -1;
        m_begin = 0;
        m_end = static_cast<size_t>(received);
    }
    const size_t count = std::min(size, m_end - m_begin);
    // Counts bytes handed to the parser, not those received: the buffer may run into the next
    // request.
    if (m_requestBytes + count > budget)
        return -1;
    std::memcpy(ptr, m_buffer + m_begin, count);
    m_begin += count;
    m_requestBytes += count;
    return static_cast<ssize_t>(count);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size)
{
    if (!pollFor(POLLOUT, m_limits.writeIdle))
        return -1;
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. The count may be below `size`; the rest is the caller's to send.
        sent = ::send(m_socket, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // On failure both outputs keep the caller's values.
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}
