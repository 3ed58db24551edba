#pragma once

#include "sim/AcceptLoop.h"
#include "sim/SimEvents.h"
#include "sim/Socket.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class SimLog;

// The TCP record server: reads each link's hello line (action 101), then pushes every recognition as one
// JSON text per line (action 201) to the links that said hello. Other lines are read and ignored.
class RecordPushServer {
public:
    explicit RecordPushServer(SimLog& log);
    ~RecordPushServer();
    RecordPushServer(const RecordPushServer&) = delete;
    RecordPushServer& operator=(const RecordPushServer&) = delete;

    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_accept.port(); }

    void push(const RecognitionEvent& e);
    int linkCount() const;  // links that said hello

private:
    struct Link {
        Socket socket;
        std::string peer;
        std::atomic<bool> hello{false};
        std::atomic<bool> done{false};
        std::thread thread;
        std::mutex writeMutex;
    };
    void take(Socket socket);
    void readLoop(Link& link);
    void reapFinished(bool all);

    SimLog& m_log;
    mutable std::mutex m_mutex;
    std::list<std::shared_ptr<Link>> m_links;
    AcceptLoop m_accept;  // last: its thread stops before the links go
};
