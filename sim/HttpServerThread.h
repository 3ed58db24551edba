#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// An HTTP server that serves on a thread of its own. start() returns once the server takes connections, so
// that stop() always reaches a listening server.
class HttpServerThread {
public:
    HttpServerThread();
    ~HttpServerThread();
    HttpServerThread(const HttpServerThread&) = delete;
    HttpServerThread& operator=(const HttpServerThread&) = delete;

    // Binds `server` (its routes set) to host:port, port 0 picking a free one; `name` leads the error text.
    bool start(std::unique_ptr<httplib::Server> server, const std::string& host, uint16_t port, const std::string& name,
               std::string* error);
    void stop();
    uint16_t port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    uint16_t m_port = 0;
};
