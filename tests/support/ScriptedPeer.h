#pragma once

#include "tests/support/LoopbackListener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// One HTTP request exactly as it arrived.
struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line: path and raw query
    std::string path;  // target before "?"
    std::string query;  // raw text after "?", empty when none
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connection = 0;  // 1 for the first accepted connection, 2 for the next, ...

    std::string header(const std::string& name) const;  // case-insensitive; empty when absent
    bool hasHeader(const std::string& name) const;
};

struct ScriptedReply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool neverAnswer = false;  // hold the connection open without a reply
    bool closeAfter = false;  // close the connection after this reply
    std::string raw;  // when set, sent byte for byte instead of status, headers and body
    int trickleMs = 0;  // with raw: one byte at a time, this many milliseconds apart
};

// A real HTTP/1.1 server on a loopback address that records each request and answers as told: queued
// replies first, then the default reply. Keeps connections alive like a terminal does.
class ScriptedPeer {
public:
    explicit ScriptedPeer(const std::string& host = "127.0.0.1", uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t port() const { return m_listener.port(); }
    const std::string& host() const { return m_host; }
    std::string baseUrl() const;  // "http://host:port/"

    void queueReply(ScriptedReply reply);
    void queueJson(const std::string& body) { queueReply(ScriptedReply{200, "OK", body}); }
    void setDefaultReply(ScriptedReply reply);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    // Waits until `count` requests arrived (or `limit` passed) and returns how many did.
    size_t waitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    int connectionCount() const { return m_connections.load(); }
    void clear();

    void stop();

private:
    void acceptLoop();
    void serve(int socket, int connection);
    ScriptedReply nextReply();

    std::string m_host;
    LoopbackListener m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::thread> m_workers;
    std::vector<int> m_sockets;
    std::deque<ScriptedReply> m_queue;
    ScriptedReply m_default{200, "OK", "{\"success\":true}"};
    std::vector<RecordedRequest> m_requests;
};
