#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// An owned TCP socket (IPv4), closed on destruction; move-only. The small set of blocking calls the
// simulator's own servers need, each with a time limit so no thread can hang forever.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept
        : m_fd(other.release())
    {
    }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A listening socket on host:port (port 0 picks a free one); invalid with `error` set on failure.
    static Socket listenOn(const std::string& host, uint16_t port, std::string* error, int backlog = 16);
    // A connection to host:port whose local end is bound to `localHost` (when not empty).
    static Socket connectTo(const std::string& host, uint16_t port, const std::string& localHost,
                            std::chrono::milliseconds limit, std::string* error);

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    int release();
    void close();
    // Wakes a thread blocked on this socket (accept, read) without closing the descriptor.
    void shutdown();

    // Waits for an incoming connection; an invalid socket when `limit` passed or the listener was shut down.
    Socket accept(std::chrono::milliseconds limit) const;

    // A send that cannot go on for `limit` fails instead of blocking (a peer that stopped reading).
    void setSendTimeout(std::chrono::milliseconds limit) const;
    bool sendAll(const std::string& bytes) const;
    // Reads up to CR LF or LF (removed); nullopt on close, error, time-out or a line longer than `maxLength`.
    // `timedOut` tells a quiet peer from the other cases.
    std::optional<std::string> readLine(std::chrono::milliseconds limit, size_t maxLength, bool* timedOut = nullptr);

    uint16_t localPort() const;
    std::string localAddress() const;
    std::string peerAddress() const;
    uint16_t peerPort() const;

private:
    int m_fd = -1;
    std::string m_pending;  // bytes read past the last line
};
