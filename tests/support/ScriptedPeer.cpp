/*
 * Serves scripted HTTP replies over real sockets. One thread accepts connections and gives each
 * its own worker, which repeats the same steps: read a request, draw a reply, record the request,
 * send the reply. All workers draw from one queue, so replies are used in the order in which
 * requests are completed, whatever their connection. m_mutex guards the queue, the recorded
 * requests, the sockets and the workers; m_changed signals a recorded request or the stop. Once
 * stopped, a peer does not start again.
 */
#include "tests/support/ScriptedPeer.h"

#include "tests/support/HeaderLines.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sendAll(int socket, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
        // connection an error here instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    return HeaderLines::value(headers, name);
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    return HeaderLines::has(headers, name);
}

ScriptedPeer::ScriptedPeer(const std::string& host, uint16_t port)
    : m_host(host)
    , m_listener(host, port)
{
    if (!m_listener.listening())
        throw std::runtime_error("ScriptedPeer " + m_listener.error());
    // Started in the body, not in the initializer list: m_mutex and the containers the loop uses
    // are declared after m_acceptThread and must exist first.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
}

std::string ScriptedPeer::baseUrl() const
{
    return "http://" + m_host + ":" + std::to_string(m_listener.port()) + "/";
}

void ScriptedPeer::stop()
{
    // A second call, such as the destructor's after an explicit stop(), returns at once.
    if (m_stopping.exchange(true))
        return;
    m_listener.stop();
    // With the accept thread gone, no worker or socket can be added behind the steps below.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        // Wakes workers blocked in recv(). Closing is left to each worker.
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        workers.swap(m_workers);
    }
    // Wakes workers that hold a connection or trickle a reply. m_stopping was set before the lock
    // above was taken, so each of them either sees it or is already waiting.
    m_changed.notify_all();
    // Joined without m_mutex, because every worker takes it on its way out and would otherwise
    // deadlock with this loop.
    for (std::thread& worker : workers)
        worker.join();
}

void ScriptedPeer::queueReply(ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(reply));
}

void ScriptedPeer::setDefaultReply(ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(reply);
}

std::vector<RecordedRequest> ScriptedPeer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

RecordedRequest ScriptedPeer::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? RecordedRequest{} : m_requests.back();
}

size_t ScriptedPeer::waitForRequests(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // The result may be below `count` after a timeout, or above it when more requests have come
    // in.
    m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
    return m_requests.size();
}

// The default reply and the connection numbering stay as they were.
void ScriptedPeer::clear()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_queue.clear();
}

ScriptedReply ScriptedPeer::nextReply()
{
    std::lock_guard lock(m_mutex);
    // The default is copied, so it serves any number of requests, while a queued reply is used
    // once.
    if (m_queue.empty())
        return m_default;
    ScriptedReply reply = std::move(m_queue.front());
    m_queue.pop_front();
    return reply;
}

void ScriptedPeer::acceptLoop()
{
    while (!m_stopping) {
        const int socket = m_listener.accept();
        if (socket < 0) {
            if (m_stopping)
                return;
            continue;
        }
        const int connection = ++m_connections;
        // Held over both insertions, so the socket is listed before its worker can remove it at
        // the end of serve().
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(socket);
        m_workers.emplace_back([this, socket, connection] { serve(socket, connection); });
    }
}

void ScriptedPeer::serve(int socket, int connection)
{
    // Lives as long as the connection: bytes received beyond one request are the start of the
    // next.
    std::string buffer;
    char chunk[65536];
    auto readMore = [&]() {
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    };

    bool open = true;
    while (open && !m_stopping) {
        size_t headerEnd;
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!readMore()) {
                open = false;
                break;
            }
        if (!open)
            break;

        RecordedRequest request;
        request.connection = connection;
        const std::string head = buffer.substr(0, headerEnd);
        buffer.erase(0, headerEnd + 4);
        size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const size_t firstSpace = requestLine.find(' ');
        const size_t lastSpace = requestLine.rfind(' ');
        request.method = requestLine.substr(0, firstSpace);
        // For "POST /a?b=1 HTTP/1.1" the spaces are at 4 and 11, so the target is the 6 characters
        // from 5, "/a?b=1"; the path is then "/a" and the query "b=1".
        request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        request.version = requestLine.substr(lastSpace + 1);
        const size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        if (question != std::string::npos)
            request.query = request.target.substr(question + 1);
        request.headers = HeaderLines::parse(head);
        const std::string length = request.header("Content-Length");
        // The body is read by Content-Length alone; a request without that header is recorded with
        // an empty body.
        const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
        while (buffer.size() < bodyLength)
            if (!readMore()) {
                open = false;
                break;
            }
        if (!open)
            break;
        request.body = buffer.substr(0, bodyLength);
        buffer.erase(0, bodyLength);

        // Drawn before the request is recorded, so a test that has seen the request and then
        // queues a reply is queueing for a later one.
        const ScriptedReply reply = nextReply();
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        m_changed.notify_all();

        if (reply.neverAnswer) {
            std::unique_lock lock(m_mutex);
            // Other requests also notify m_changed; the condition keeps this worker waiting until
            // stop().
            m_changed.wait(lock, [&] { return m_stopping.load(); });
            break;
        }
        if (!reply.raw.empty() && reply.trickleMs > 0) {
            bool sent = true;
            for (size_t i = 0; sent && i < reply.raw.size() && !m_stopping; ++i) {
                sent = sendAll(socket, reply.raw.substr(i, 1));
                std::unique_lock lock(m_mutex);
                // A wait instead of a sleep, so that stop() cuts it short. It follows the last
                // byte too: 10 bytes at 50 ms take about 500 ms.
                m_changed.wait_for(lock, std::chrono::milliseconds(reply.trickleMs), [&] { return m_stopping.load(); });
            }
            if (!sent || reply.closeAfter)
                open = false;
            continue;
        }
        if (!reply.raw.empty()) {
            if (!sendAll(socket, reply.raw) || reply.closeAfter)
                open = false;
            continue;
        }
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        response += "Content-Type: application/json;charset=UTF-8\r\n";
        for (const auto& [name, value] : reply.headers)
            response += name + ": " + value + "\r\n";
        response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        if (reply.closeAfter)
            response += "Connection: close\r\n";
        response += "\r\n" + reply.body;
        if (!sendAll(socket, response) || reply.closeAfter)
            open = false;
    }
    std::lock_guard lock(m_mutex);
    // Removed and closed under one lock, so stop() cannot shut down a descriptor number that has
    // since been reused.
    m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), socket), m_sockets.end());
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}
