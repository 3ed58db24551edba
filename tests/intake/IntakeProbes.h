#pragma once

#include "intake/IntakeDisplay.h"
#include "tests/support/LoopbackListener.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One HTTP reply as read off the wire; `complete` is false when the connection closed before a reply.
struct RawReply {
    bool complete = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // case-insensitive; empty when absent
    bool hasHeader(const std::string& name) const;
};

// Sends `request` as it stands on a new connection and reads the reply (the request should ask for
// "Connection: close" or the reply is read by its Content-Length).
RawReply rawExchange(uint16_t port, const std::string& request, const std::string& host = "127.0.0.1");
// A form POST built from its parts.
std::string formPost(const std::string& target, const std::string& body,
                     const std::string& contentType = "application/x-www-form-urlencoded");
// Connects and returns the socket (-1 on failure); reads on it give up after 30 s so a broken test ends.
int connectTo(uint16_t port, const std::string& host = "127.0.0.1");
// Reads until the peer closes; true when it closed without sending anything.
bool closesWithoutReply(int socket);

class QProcess;
// Reads the start line of a running `miravelctl listen` and returns the port it names (0 when none came).
uint16_t listenPort(QProcess& process);

// A display thread of its own for tests without an event loop: runs posted steps in order, can be held.
class QueueDisplay : public IntakeDisplay {
public:
    QueueDisplay();
    ~QueueDisplay() override;
    void post(std::function<void()> step) override;
    void showLine(const QString& text) override;

    void hold();
    void release();
    int queuedSteps() const;
    QStringList lines() const;
    bool waitForLines(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until every step posted so far has run.
    void drain();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<std::function<void()>> m_steps;
    QStringList m_lines;
    bool m_held = false;
    bool m_stopping = false;
    bool m_running = false;
    std::thread m_thread;
};

// A TCP record server on a loopback address: records every line each connection sends and pushes lines.
class RecordServer {
public:
    explicit RecordServer(uint16_t port = 0);
    ~RecordServer();
    uint16_t port() const { return m_listener.port(); }

    int connectionCount() const;
    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Lines received on connection `index` (0 = first).
    std::vector<std::string> linesOf(int index) const;
    bool waitForLines(int index, size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // Sends `data` as it stands on the newest connection.
    void pushRaw(const std::string& data);
    void pushLine(const std::string& line) { pushRaw(line + "\r\n"); }
    // Closes every connection; the server keeps listening.
    void closeConnections();
    // Stops listening and closes every connection.
    void stop();

private:
    void acceptLoop();
    void readLoop(int index, int socket);

    LoopbackListener m_listener;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<int> m_sockets;
    std::vector<std::vector<std::string>> m_lines;
    std::vector<std::thread> m_readers;
};
