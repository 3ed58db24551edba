/*
 * Runs an httplib server on a thread of its own. start() binds on the caller's thread, so that a
 * failure to bind comes back as its error text, then waits until the server is running or its loop
 * has ended. stop() ends the loop, joins the thread and only then frees the server, which the
 * thread uses through `this`.
 */
#include "sim/HttpServerThread.h"

#include <atomic>
#include <chrono>
#include <httplib.h>

HttpServerThread::HttpServerThread() = default;

HttpServerThread::~HttpServerThread()
{
    stop();
}

bool HttpServerThread::start(std::unique_ptr<httplib::Server> server, const std::string& host, uint16_t port,
                             const std::string& name, std::string* error)
{
    m_server = std::move(server);
    m_server->set_tcp_nodelay(true);  // a reply's last segment goes out at once, not after the delayed ACK
    if (port == 0) {
        const int bound = m_server->bind_to_any_port(host);
        if (bound <= 0) {
            *error = name + ": cannot listen on " + host;
            return false;
        }
        m_port = static_cast<uint16_t>(bound);
    } else if (!m_server->bind_to_port(host, port)) {
        *error = name + ": cannot listen on " + host + ":" + std::to_string(port);
        return false;
    } else {
        m_port = port;
    }
    // Lets the wait below end even if listening returns before is_running() was ever seen true;
    // shared, so the flag lives as long as either side needs it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([this, finished] {
        m_server->listen_after_bind();
        *finished = true;
    });
    // stop() only reaches a server that is already listening.
    while (!m_server->is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void HttpServerThread::stop()
{
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}
