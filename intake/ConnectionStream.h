#pragma once

#include "ListenerLimits.h"

#include <httplib.h>

#include <chrono>
#include <functional>

// One accepted connection of the callback listener as the HTTP parser reads it. Reads are buffered and
// bounded: silence inside a request, the whole request's time and its size all have limits, so a slow or
// endless sender loses its connection instead of holding a worker.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int socket, const ListenerLimits& limits);

    // Waits for the first byte of the next request, at most the keep-alive idle time. `yield` is asked while
    // waiting; when it answers true the connection gives up its worker (stop, or others are waiting).
    bool waitForRequest(const std::function<bool()>& yield);
    // Starts the time and size budget of a request: the head may take maxHeaderBytes, and once the head is
    // read (enterBody) the body may take maxBodyBytes more.
    void beginRequest();
    void enterBody() { m_inBody = true; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_socket; }

private:
    bool pollFor(short events, std::chrono::milliseconds limit) const;

    int m_socket;
    const ListenerLimits& m_limits;
    char m_buffer[4096];
    size_t m_begin = 0;
    size_t m_end = 0;
    std::chrono::steady_clock::time_point m_deadline;
    size_t m_requestBytes = 0;
    bool m_inBody = false;
};
