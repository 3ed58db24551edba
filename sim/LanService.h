#pragma once

#include "sim/HttpServerThread.h"
#include "sim/LanReply.h"
#include "sim/RequestFields.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class EventSender;
class SimLog;
class TerminalState;

// The terminal's LAN HTTP interface: every path of the client's index, each a line in the route table
// that hands the decoded fields to the terminal state. Every request must carry the current `pass`.
class LanService {
public:
    LanService(TerminalState& state, EventSender& events, SimLog& log);
    ~LanService();
    LanService(const LanService&) = delete;
    LanService& operator=(const LanService&) = delete;

    // Every reply waits this long first (a LAN's round trip, for benchmarks of many terminals); set before start().
    void setLatency(std::chrono::milliseconds latency) { m_latency = latency; }
    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_http.port(); }

private:
    using Route = std::function<LanReply(const RequestFields&)>;
    void buildRoutes();
    // Answers one request; returns the HTTP status and fills `body`.
    int handle(const std::string& method, const std::string& path, const RequestFields& fields, QByteArray* body);

    TerminalState& m_state;
    EventSender& m_events;
    SimLog& m_log;
    std::map<QString, Route> m_routes;
    HttpServerThread m_http;
    std::chrono::milliseconds m_latency{0};
};
