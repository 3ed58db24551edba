#pragma once

#include "client/PortableSocket.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

// One TCP connection of the record link (IPv4). Shared between the window and the receive thread: closing
// (shutdown) wakes a blocked read at once, and the descriptor itself is released with the last owner, so a
// thread never reads from a descriptor that has been reused.
class TcpLinkSocket {
public:
    ~TcpLinkSocket();
    TcpLinkSocket(const TcpLinkSocket&) = delete;
    TcpLinkSocket& operator=(const TcpLinkSocket&) = delete;

    // Connects, waiting as long as the system does. Null, with the error's text in `error`, on failure.
    // Connects within `connectLimitMs` (setting "tcp_connect_timeout_ms", 5000 by default).
    static std::shared_ptr<TcpLinkSocket> connectTo(const QString& host, quint16 port, QString* error,
                                                    int connectLimitMs = defaultConnectLimitMs());
    static int defaultConnectLimitMs();

    // TCP keep-alive: the option itself, then the first probe after `idleMs` of silence and probes every
    // `intervalMs`. Each returns false when the system refuses.
    bool enableKeepAlive();
    bool setKeepAliveTimes(int idleMs, int intervalMs);

    // Writes `line` followed by CR LF; false when the link is closed or broken.
    bool writeLine(const QByteArray& line);

    // Blocks for the next line: the bytes up to LF, a trailing CR removed, each byte above 127 read as "?".
    // Empty optional when the link closed or broke, or the line is longer than `maxChars`.
    std::optional<QString> readLine(int maxChars);

    // Closes the link for both directions; idempotent, callable from any thread.
    void close();
    bool isOpen() const;

    using Handle = PortableSocket::Handle;
    Handle descriptor() const { return m_socket; }

private:
    explicit TcpLinkSocket(Handle socket);

    const Handle m_socket;
    mutable std::mutex m_mutex;
    bool m_closed = false;
    QByteArray m_pending;  // bytes read past the last line
};
