#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Bounds that keep misbehaving peers from exhausting the callback listener. An idle or slow connection costs
// a socket and a few KB of buffers, never a thread.
struct ListenerLimits {
    int ioThreads = 0;  // threads serving every connection; 0: cores, at most 4
    int maxConnections = 10000;  // open at once; past it the oldest idle one is closed
    int maxRequestsPerConnection = 100;
    std::chrono::milliseconds keepAliveIdle{5000};  // wait for the first byte of a connection's next request
    std::chrono::milliseconds requestTimeout{15000};  // a request's head and body, from its first byte
    std::chrono::milliseconds writeTimeout{5000};  // a reply the peer does not read
    std::size_t maxHeaderBytes = 16 * 1024;  // request line and header section together
    int maxHeaderCount = 64;
    std::size_t maxBodyBytes = 2 * 1024 * 1024;  // a recognition record may carry a photo
    // Who may read /metrics (the setting `metrics`): anyone, nobody (404), or peers on 127.0.0.0/8 and ::1.
    enum class MetricsAccess { On, Off, Loopback };
    MetricsAccess metrics = MetricsAccess::On;
    std::string site;  // `site_name`: a `site` label on every /metrics series when not empty

    // The limits from the settings listener_io_threads, listener_max_connections,
    // listener_requests_per_connection, listener_keepalive_ms, listener_request_timeout_ms,
    // listener_write_timeout_ms, listener_header_bytes, listener_header_count and listener_body_bytes, with
    // metrics and site_name.
    static ListenerLimits fromSettings();
    // Whether a peer at `address` (as the socket gives it) may read /metrics; else the path is unknown to it.
    bool mayReadMetrics(const std::string& address) const;
    // ioThreads as it will be used.
    int effectiveIoThreads() const;
};
