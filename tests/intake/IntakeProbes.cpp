#include "tests/intake/IntakeProbes.h"

#include "tests/support/HeaderLines.h"

#include <QProcess>
#include <QRegularExpression>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string RawReply::header(const std::string& name) const
{
    return HeaderLines::value(headers, name);
}

bool RawReply::hasHeader(const std::string& name) const
{
    return HeaderLines::has(headers, name);
}

int connectTo(uint16_t port, const std::string& host)
{
    const int s = LoopbackListener::dial(host, port);
    if (s < 0)
        return -1;
    timeval limit{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return s;
}

bool closesWithoutReply(int socket)
{
    char buffer[4096];
    size_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A reset counts as a close, since a peer that closes with unread input may cause one. A
        // receive timeout is neither, so it gives false even when nothing was read.
        if (n <= 0)
            return total == 0 && (n == 0 || errno == ECONNRESET);
        total += static_cast<size_t>(n);
    }
}

namespace {

// False means "not yet": the caller tries again with more bytes. Status and headers may already be
// filled in by then, so only `complete` tells that the body is there too.
bool parseReply(const std::string& data, RawReply& reply)
{
    const size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    const std::string head = data.substr(0, end);
    const std::string statusLine = head.substr(0, head.find("\r\n"));
    if (statusLine.rfind("HTTP/1.", 0) != 0)
        return false;
    // In "HTTP/1.1 200 OK" the version and its space take nine characters, so the code is the
    // three from offset 9.
    reply.status = std::atoi(statusLine.substr(9, 3).c_str());
    reply.headers = HeaderLines::parse(head);
    const std::string length = reply.header("Content-Length");
    // Without a Content-Length the body counts as empty. With the blank line at offset 40 and a
    // length of 5, the reply is whole at 49 bytes.
    const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
    if (data.size() < end + 4 + bodyLength)
        return false;
    reply.body = data.substr(end + 4, bodyLength);
    reply.complete = true;
    return true;
}

}  // namespace

RawReply rawExchange(uint16_t port, const std::string& request, const std::string& host)
{
    RawReply reply;
    const int s = connectTo(port, host);
    if (s < 0)
        return reply;
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string data;
    char buffer[4096];
    for (;;) {
        // Parsing comes before reading, so a finished reply ends the loop at once. On a connection
        // the peer keeps open, another read would sit until the timeout.
        if (parseReply(data, reply))
            break;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(s);
    return reply;
}

uint16_t listenPort(QProcess& process)
{
    // The 20 s apply to each wait for output, not to the whole call; part of a line only starts
    // another wait.
    while (!process.canReadLine())
        if (!process.waitForReadyRead(20000))
            return 0;
    const QString line = QString::fromUtf8(process.readLine()).trimmed();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(?:端口|port )(\\d+)$")).match(line);
    return match.hasMatch() ? static_cast<uint16_t>(match.captured(1).toUInt()) : 0;
}

std::string formPost(const std::string& target, const std::string& body, const std::string& contentType)
{
    // The parts are joined as they stand, so the caller must have percent-encoded the body. The
    // length is in bytes: "personId=P&time=1" gives 17.
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + contentType +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// `m_thread` is the last member declared, so the mutex, the queue and the flags exist before the
// thread first touches them.
QueueDisplay::QueueDisplay()
    : m_thread([this] {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Stopping wins over both a hold and a filled queue: steps still queued at destruction
            // are not run.
            m_changed.wait(lock, [this] { return m_stopping || (!m_held && !m_steps.empty()); });
            if (m_stopping)
                return;
            std::function<void()> step = std::move(m_steps.front());
            m_steps.pop_front();
            m_running = true;
            // The step runs unlocked because it may call `showLine` or `post`, which lock the same
            // non-recursive mutex. `m_running` covers this gap for `drain`.
            lock.unlock();
            step();
            lock.lock();
            m_running = false;
            m_changed.notify_all();
        }
    })
{
}

QueueDisplay::~QueueDisplay()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void QueueDisplay::post(std::function<void()> step)
{
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(std::move(step));
    }
    m_changed.notify_all();
}

void QueueDisplay::showLine(const QString& text)
{
    // Called from a step, on the display thread, without the queue's lock held.
    std::lock_guard lock(m_mutex);
    m_lines.append(text);
    m_changed.notify_all();
}

// Only steps not yet taken are held back; one that is already running goes on to its end.
void QueueDisplay::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void QueueDisplay::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

int QueueDisplay::queuedSteps() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_steps.size());
}

QStringList QueueDisplay::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool QueueDisplay::waitForLines(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_lines.size() >= count; });
}

// Gives up silently after 20 s. A held display with steps queued uses up that whole time.
void QueueDisplay::drain()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_steps.empty() && !m_running; });
}

RecordServer::RecordServer(uint16_t port)
    : m_listener("127.0.0.1", port)
{
    if (!m_listener.listening())
        std::fprintf(stderr, "RecordServer: %s\n", m_listener.error().c_str());
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// The sockets are closed only after their readers are joined, so a descriptor number cannot be
// reused while a reader still receives on it.
RecordServer::~RecordServer()
{
    stop();
    for (std::thread& reader : m_readers)
        reader.join();
    for (int s : m_sockets)
        ::close(s);
}

void RecordServer::acceptLoop()
{
    for (;;) {
        const int s = m_listener.accept();
        if (s < 0)
            return;
        std::lock_guard lock(m_mutex);
        // The socket and its line list share this index. Both are added under the lock before the
        // reader starts, so the reader finds its slot.
        const int index = static_cast<int>(m_sockets.size());
        m_sockets.push_back(s);
        m_lines.emplace_back();
        m_readers.emplace_back([this, index, s] { readLoop(index, s); });
        m_changed.notify_all();
    }
}

void RecordServer::readLoop(int index, int s)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(n));
        size_t lf;
        // One read may hold several lines or part of one: "a\r\nb" records "a" and keeps "b"
        // pending. A tail without a line feed is not recorded.
        while ((lf = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::lock_guard lock(m_mutex);
            m_lines[static_cast<size_t>(index)].push_back(line);
            m_changed.notify_all();
        }
    }
}

// Sockets stay in the list after they end, so this counts connections ever accepted, not open
// ones.
int RecordServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_sockets.size());
}

bool RecordServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return static_cast<int>(m_sockets.size()) >= count; });
}

std::vector<std::string> RecordServer::linesOf(int index) const
{
    std::lock_guard lock(m_mutex);
    return index < static_cast<int>(m_lines.size()) ? m_lines[static_cast<size_t>(index)] : std::vector<std::string>{};
}

bool RecordServer::waitForLines(int index, size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        return index < static_cast<int>(m_lines.size()) && m_lines[static_cast<size_t>(index)].size() >= count;
    });
}

void RecordServer::pushRaw(const std::string& data)
{
    std::lock_guard lock(m_mutex);
    if (!m_sockets.empty())
        ::send(m_sockets.back(), data.data(), data.size(), MSG_NOSIGNAL);
}

void RecordServer::closeConnections()
{
    std::lock_guard lock(m_mutex);
    // Shut down rather than closed: the readers wake up and return, while the descriptors stay
    // valid until the destructor.
    for (int s : m_sockets)
        ::shutdown(s, SHUT_RDWR);
}

void RecordServer::stop()
{
    // The destructor calls this again after an explicit stop; the exchange lets the accept thread
    // be joined only once.
    if (m_stopping.exchange(true))
        return;
    m_listener.stop();
    m_acceptThread.join();
    // Comes after the join, when no further connection can be added and miss the shutdown.
    closeConnections();
}
