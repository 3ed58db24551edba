/*
 * Opens a TCP connection within a time limit and then exchanges text lines over it with blocking
 * calls. The socket is non-blocking only while connectTo waits; after that the object owns the
 * descriptor. readLine keeps bytes beyond the current line in m_pending without a lock, so only
 * one thread may read at a time. close() merely shuts the connection down, which wakes a blocked
 * read, and the destructor releases the descriptor. m_mutex guards only the closed flag.
 */
#include "intake/TcpLinkSocket.h"

#include "base/AppSettings.h"
#include "client/PortableSocket.h"

#include <algorithm>

#ifdef _WIN32
#include <mstcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif

namespace {

QString socketError(int code)
{
    return QStringLiteral("Socket Error # %1 %2.").arg(code).arg(PortableSocket::errorText(code));
}

}  // namespace

int TcpLinkSocket::defaultConnectLimitMs()
{
    // Read once per process: a later change of the setting has no effect until the next start.
    static const int limit = AppSettings::integer(QStringLiteral("tcp_connect_timeout_ms"));
    return limit;
}

TcpLinkSocket::TcpLinkSocket(Handle socket)
    : m_socket(socket)
{
}

TcpLinkSocket::~TcpLinkSocket()
{
    // Harmless after an earlier close(), which leaves the descriptor itself open for this release.
    close();
    PortableSocket::close(m_socket);
}

std::shared_ptr<TcpLinkSocket> TcpLinkSocket::connectTo(const QString& host, quint16 port, QString* error,
                                                        int connectLimitMs)
{
    // Winsock must be started before any other socket call, the name lookup included.
    if (!PortableSocket::startUp()) {
        *error = QStringLiteral("The socket layer did not start");
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The lookup blocks for as long as the resolver takes, outside connectLimitMs. Of the
    // addresses found, only the first is tried.
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0 || !found) {
        *error = QStringLiteral("Host not found: %1 (%2)").arg(host, QString::fromLocal8Bit(::gai_strerror(resolved)));
        return nullptr;
    }
    const Handle socket = PortableSocket::open(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (!PortableSocket::isValid(socket)) {
        *error = socketError(PortableSocket::lastError());
        ::freeaddrinfo(found);
        return nullptr;
    }
    // The connect runs on the GUI thread, so it is bounded: a host that never answers would otherwise hold
    // the window for the system's whole SYN retry time.
    PortableSocket::setNonBlocking(socket, true);
    // Zero stands for connected. An immediate success leaves it so; otherwise it holds the connect
    // error until the wait below replaces it.
    int code = 0;
    if (::connect(socket, found->ai_addr, static_cast<socklen_t>(found->ai_addrlen)) != 0) {
        code = PortableSocket::lastError();
        if (PortableSocket::inProgress(code)) {
            PortableSocket::PollEntry pending{};
            pending.fd = socket;
            pending.events = POLLOUT;
            int ready;
            // A wait cut short by a signal starts again with the full limit.
            do {
                ready = PortableSocket::poll(&pending, 1, connectLimitMs);
            } while (ready < 0 && PortableSocket::interrupted(PortableSocket::lastError()));
            if (ready == 0) {
                code = PortableSocket::timedOutCode();
            } else {
                // A socket becomes writable when its connect fails as well as when it succeeds, so
                // the outcome is read from SO_ERROR: 0 for success, or the error that replaces the
                // in-progress code.
                socklen_t length = sizeof code;
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &length);
            }
        }
    }
    ::freeaddrinfo(found);
    if (code != 0) {
        *error = socketError(code);
        PortableSocket::close(socket);
        return nullptr;
    }
    // Blocking mode must be back before the first transfer, because readLine and writeLine would
    // take a "would block" error for a broken link.
    PortableSocket::setNonBlocking(socket, false);
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<TcpLinkSocket>(new TcpLinkSocket(socket));
}

bool TcpLinkSocket::enableKeepAlive()
{
    const int on = 1;
    return ::setsockopt(m_socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool TcpLinkSocket::setKeepAliveTimes(int idleMs, int intervalMs)
{
#ifdef _WIN32
    // Windows takes both times in milliseconds in one call; the leading 1 switches keep-alive on.
    tcp_keepalive settings{1, static_cast<ULONG>(idleMs), static_cast<ULONG>(intervalMs)};
    DWORD returned = 0;
    return WSAIoctl(m_socket, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
                    nullptr) == 0;
#else
    // Linux counts these in whole seconds.
    const int idle = std::max(1, idleMs / 1000);
    // The division rounds down, so 1500 ms becomes 1 second. 400 ms would become 0, which the
    // system refuses, hence the minimum of 1.
    const int interval = std::max(1, intervalMs / 1000);
    return ::setsockopt(m_socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0;
#endif
}

bool TcpLinkSocket::writeLine(const QByteArray& line)
{
    const QByteArray data = line + "\r\n";
    qsizetype offset = 0;
    // send may take only part of the data, so the loop goes on from the first byte not yet sent.
    // An interrupted call sent nothing and is repeated.
    while (offset < data.size()) {
        const auto sent = ::send(m_socket, data.constData() + offset, static_cast<int>(data.size() - offset),
                                 PortableSocket::kNoSignal);
        if (sent < 0 && PortableSocket::interrupted(PortableSocket::lastError()))
            continue;
        if (sent <= 0)
            return false;
        offset += sent;
    }
    return true;
}

std::optional<QString> TcpLinkSocket::readLine(int maxChars)
{
    for (;;) {
        // Buffered lines are served before the socket is touched, so complete lines already
        // received are still returned after the link has closed.
        const qsizetype lf = m_pending.indexOf('\n');
        if (lf >= 0) {
            // With "ab\r\ncd" pending, lf is 3: the line is "ab\r", "cd" stays for the next call,
            // and the CR is then cut to give "ab". The length limit applies to the line without
            // its CR.
            QByteArray line = m_pending.left(lf);
            m_pending.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.size() > maxChars)
                return std::nullopt;
            // One character per byte, so the text is exactly as long as the line was in bytes.
            QString text(line.size(), Qt::Uninitialized);
            for (qsizetype i = 0; i < line.size(); ++i) {
                const auto byte = static_cast<unsigned char>(line[i]);
                text[i] = byte > 127 ? QLatin1Char('?') : QLatin1Char(static_cast<char>(byte));
            }
            return text;
        }
        // A line may end in CR LF, so one byte more than the limit is still a line of the limit's length.
        if (m_pending.size() > maxChars + 1)
            return std::nullopt;
        // At this point no line feed is pending and at most maxChars + 1 bytes are: with a limit
        // of 16384, 16385 bytes still allow another read and 16386 do not.
        char buffer[4096];
        qsizetype received;
        do {
            received = ::recv(m_socket, buffer, sizeof buffer, 0);
        } while (received < 0 && PortableSocket::interrupted(PortableSocket::lastError()));
        // Zero means an orderly end, by the peer or by our own shutdown. An unfinished line left
        // in m_pending is not returned.
        if (received <= 0)
            return std::nullopt;
        m_pending.append(buffer, received);
    }
}

void TcpLinkSocket::close()
{
    std::lock_guard lock(m_mutex);
    if (m_closed)
        return;
    // The flag changes under the lock, so of several concurrent calls just one reaches the
    // shutdown.
    m_closed = true;
    ::shutdown(m_socket, PortableSocket::kShutdownBoth);
}

bool TcpLinkSocket::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return !m_closed;
}
