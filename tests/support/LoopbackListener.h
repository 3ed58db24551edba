#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The listening socket of a test's scripted peer: TCP on an address of 127.0.0.0/8 only (any other address is
// refused, so no test can listen beyond this machine), with address reuse for the fixed ports the tests share
// between runs. Port 0 takes a free port.
class LoopbackListener {
public:
    LoopbackListener(const std::string& host, uint16_t port, int backlog = 64);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool listening() const { return m_fd >= 0; }
    // Why it does not listen: the address and port with the system's reason.
    const std::string& error() const { return m_error; }
    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }

    // Blocks for the next connection (close-on-exec); -1 once stop() was called or the socket failed. An
    // interrupted wait or a connection aborted before it was taken is waited past.
    int accept();
    // Takes a connection that is already waiting, without blocking; -1 when none is.
    int acceptWaiting();
    // True when a connection waits to be taken.
    bool hasWaiting() const;
    // A client connection to `host`:`port` (close-on-exec), for the tests that speak raw TCP to a peer; -1 when
    // it is refused or `host` is not a loopback address.
    static int dial(const std::string& host, uint16_t port);

    // Wakes a blocked accept() and takes no more connections; the socket is closed when the listener goes,
    // so a thread still in accept() never meets a number reused for another socket.
    void stop();

private:
    std::string m_host;
    uint16_t m_port = 0;
    int m_fd = -1;
    std::string m_error;
    std::atomic<bool> m_stopped{false};
};
