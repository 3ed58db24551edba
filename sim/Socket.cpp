/*
 * Wraps a TCP descriptor over IPv4 together with the bytes received but not yet handed out as
 * lines. Sockets come from listenOn, connectTo or accept, and failure is reported as an invalid
 * socket or an empty result, not by an exception. Waiting goes through pollFor, which gives
 * connects, accepts and reads their time limits, while the descriptors handed out by connectTo
 * stay in blocking mode for sendAll and readLine.
 */
#include "sim/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Small replies ("226", a record line) go out at once instead of waiting for the peer's delayed ACK.
void setNoDelay(int fd)
{
    const int on = 1;
    // accept calls this even when accept4 failed, so a negative descriptor has to be let through.
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Takes dotted IPv4 text only and resolves no names, except that "localhost" is replaced by hand.
// Port and address are stored in network byte order.
bool toAddress(const std::string& host, uint16_t port, sockaddr_in& address)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    return inet_pton(AF_INET, numeric.c_str(), &address.sin_addr) == 1;
}

// Returns 0 on timeout, -1 on failure and otherwise the events that occurred. Those can be POLLERR
// or POLLHUP without the requested one, so a positive result alone does not mean the requested
// event came. A signal starts the wait again with the full limit.
int pollFor(int fd, short events, std::chrono::milliseconds limit)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, static_cast<int>(limit.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n;
        return entry.revents;
    }
}

std::string addressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// A fresh TCP socket and host:port as its address; invalid with `error` set when either fails.
Socket streamSocket(const std::string& host, uint16_t port, sockaddr_in& address, std::string* error)
{
    if (!toAddress(host, port, address)) {
        *error = "not an IPv4 address: " + host;
        return {};
    }
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid())
        *error = std::strerror(errno);
    return s;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed before the new one is taken over, as it would otherwise
        // leak. release() leaves the source at -1, so just one object owns the descriptor, and the
        // unread bytes move with it.
        close();
        m_fd = other.release();
        m_pending = std::move(other.m_pending);
    }
    return *this;
}

int Socket::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void Socket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Ends both directions but keeps the descriptor. On a connected socket a thread waiting in
// readLine wakes up and gets end of stream, while the number cannot yet be reused for another
// file.
void Socket::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

Socket Socket::listenOn(const std::string& host, uint16_t port, std::string* error, int backlog)
{
    sockaddr_in address;
    Socket s = streamSocket(host, port, address, error);
    if (!s.valid())
        return {};
    // Lets a restarted program bind again while connections of the earlier run are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s.fd(), backlog) != 0) {
        *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return {};
    }
    return s;
}

Socket Socket::connectTo(const std::string& host, uint16_t port, const std::string& localHost,
                         std::chrono::milliseconds limit, std::string* error)
{
    sockaddr_in address;
    Socket s = streamSocket(host, port, address, error);
    if (!s.valid())
        return {};
    // Chooses the source address, with port 0 for any free port. The result of bind is not
    // checked: if it fails, or the text is no address, the system picks the source.
    if (!localHost.empty()) {
        sockaddr_in local;
        if (toAddress(localHost, 0, local))
            ::bind(s.fd(), reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    // connect has no time limit of its own, so it is started in non-blocking mode and waited for
    // with poll. The saved flags are put back on success because sendAll would take a full send
    // buffer on a non-blocking socket for a failure.
    const int flags = ::fcntl(s.fd(), F_GETFL, 0);
    ::fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(s.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        if (pollFor(s.fd(), POLLOUT, limit) <= 0) {
            *error = "connect to " + host + ":" + std::to_string(port) + " timed out";
            return {};
        }
        // A refused connection also ends the wait, so only SO_ERROR tells success from failure.
        // The code is copied to errno for the message below.
        int soError = 0;
        socklen_t length = sizeof soError;
        ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soError, &length);
        rc = soError == 0 ? 0 : -1;
        errno = soError;
    }
    if (rc != 0) {
        *error = "connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return {};
    }
    ::fcntl(s.fd(), F_SETFL, flags);
    setNoDelay(s.fd());
    return s;
}

// Waits up to the limit for one connection. A timeout, a poll failure and a failed accept4 all
// give an invalid socket, so the caller can simply call again or check its own stop flag.
Socket Socket::accept(std::chrono::milliseconds limit) const
{
    if (m_fd < 0)
        return {};
    const int events = pollFor(m_fd, POLLIN, limit);
    if (events <= 0 || !(events & POLLIN))
        return {};
    Socket accepted(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    setNoDelay(accepted.fd());
    return accepted;
}

void Socket::setSendTimeout(std::chrono::milliseconds limit) const
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    // The remainder goes in as microseconds: 1500 ms is 1 s and 500000 us. A limit of 0 means no
    // timeout to the kernel. When it expires, send fails and sendAll returns false.
    tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take only part of the bytes, so the loop goes on from where it stopped. After a false
// result some of the bytes may already be with the peer.
bool Socket::sendAll(const std::string& bytes) const
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns the next line without its line end. Nothing comes back on timeout, end of stream, error
// or a line that is too long; timedOut tells only the first apart. The limit applies to each wait
// for data, not to the whole line.
std::optional<std::string> Socket::readLine(std::chrono::milliseconds limit, size_t maxLength, bool* timedOut)
{
    if (timedOut)
        *timedOut = false;
    for (;;) {
        // Buffered bytes are searched before the socket is touched, since one recv can bring
        // several lines. After "ab\r\ncd" the caller gets "ab", and "cd" waits in m_pending for
        // its newline.
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > maxLength)
                return std::nullopt;
            return line;
        }
        // Stops a peer that sends no newline from growing the buffer without end; it can exceed
        // maxLength by one recv of 4096 bytes at most.
        if (m_pending.size() > maxLength)
            return std::nullopt;
        if (m_fd < 0)
            return std::nullopt;
        const int events = pollFor(m_fd, POLLIN, limit);
        if (events == 0 && timedOut)
            *timedOut = true;
        if (events <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed its side; an unfinished last line is not returned.
        if (n <= 0)
            return std::nullopt;
        m_pending.append(buffer, static_cast<size_t>(n));
    }
}

// Asks the system and not the caller's settings, so it gives the real number after a bind to port
// 0. A failed query also gives 0.
uint16_t Socket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::string Socket::localAddress() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return addressText(address);
}

std::string Socket::peerAddress() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return addressText(address);
}

uint16_t Socket::peerPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}
