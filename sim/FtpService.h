#pragma once

#include "sim/AcceptLoop.h"
#include "sim/FtpSession.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class FtpFileSource;
class SimLog;

// The terminal's photo FTP service: accepts control connections and runs each session on a thread of its own.
class FtpService {
public:
    FtpService(const FtpFileSource& files, SimLog& log, FtpSessionLimits limits);
    ~FtpService();
    FtpService(const FtpService&) = delete;
    FtpService& operator=(const FtpService&) = delete;

    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_accept.port(); }

private:
    struct Running {
        std::shared_ptr<FtpSession> session;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void take(Socket control);
    void reapFinished(bool all);

    const FtpFileSource& m_files;
    SimLog& m_log;
    const FtpSessionLimits m_limits;
    std::mutex m_mutex;
    std::list<Running> m_sessions;
    AcceptLoop m_accept;  // last: its thread stops before the sessions go
};
