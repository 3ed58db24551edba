#pragma once

#include "sim/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// A listening socket and the thread that waits on it. After each wait (a tenth of a second at most) the thread
// calls `tidy`, then `take` with the connection when one came; the owner keeps its connections itself.
class AcceptLoop {
public:
    using Tidy = std::function<void()>;
    using Take = std::function<void(Socket)>;

    AcceptLoop() = default;
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    // Listens on host:port (port 0 picks a free one); `name` leads the error text.
    bool start(const std::string& host, uint16_t port, const std::string& name, Tidy tidy, Take take,
               std::string* error);
    // Waits for the thread to end and closes the listener.
    void stop();
    bool stopping() const { return m_stopping; }
    uint16_t port() const { return m_port; }

private:
    void run();

    Socket m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    Tidy m_tidy;
    Take m_take;
    std::thread m_thread;
};
