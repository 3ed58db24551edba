/*
 * Accepts connections on its own thread in short waits, so that stop() can end it with a flag
 * checked between waits.
 */
#include "sim/AcceptLoop.h"

AcceptLoop::~AcceptLoop()
{
    stop();
}

bool AcceptLoop::start(const std::string& host, uint16_t port, const std::string& name, Tidy tidy, Take take,
                       std::string* error)
{
    m_listener = Socket::listenOn(host, port, error);
    if (!m_listener.valid()) {
        *error = name + ": " + *error;
        return false;
    }
    m_port = m_listener.localPort();
    m_tidy = std::move(tidy);
    m_take = std::move(take);
    m_stopping = false;
    // Started last, because run() uses the listener and both callbacks at once.
    m_thread = std::thread([this] { run(); });
    return true;
}

void AcceptLoop::stop()
{
    // The flag ends the loop, the join waits for it, and only then is the listener closed, since
    // run() uses it until the end. Calling this again, as the destructor may, finds no thread to
    // join.
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    m_listener.close();
}

void AcceptLoop::run()
{
    while (!m_stopping) {
        Socket connection = m_listener.accept(std::chrono::milliseconds(100));
        m_tidy();
        if (connection.valid())
            m_take(std::move(connection));
    }
}
