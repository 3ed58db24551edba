#pragma once

#include <chrono>
#include <cstddef>

// Bounds that keep one misbehaving peer from exhausting the callback listener.
struct ListenerLimits {
    int workerThreads = 16;            // connections served at once
    int maxQueuedConnections = 128;    // accepted connections waiting for a worker; more are closed at once
    int maxRequestsPerConnection = 100;
    std::chrono::milliseconds keepAliveIdle{5000};    // wait for the next request on a kept connection
    std::chrono::milliseconds readIdle{5000};         // silence allowed inside a request
    std::chrono::milliseconds requestDeadline{15000}; // a whole request (head and body) must arrive in this
    std::chrono::milliseconds writeIdle{5000};        // a reply the peer does not read
    std::size_t maxHeaderBytes = 16 * 1024;           // request line and header section together
    int maxHeaderCount = 64;
    std::size_t maxBodyBytes = 2 * 1024 * 1024;       // a recognition record may carry a photo
};
