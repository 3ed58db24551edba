#pragma once

#include "FtpSession.h"
#include "Socket.h"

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
    FtpService(const FtpFileSource& files, SimLog& log, FtpLimits limits);
    ~FtpService();
    FtpService(const FtpService&) = delete;
    FtpService& operator=(const FtpService&) = delete;

    bool start(const std::string& host, uint16_t port, std::string* error);
    void stop();
    uint16_t port() const { return m_port; }

private:
    struct Running {
        std::shared_ptr<FtpSession> session;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void acceptLoop();
    void reapFinished(bool all);

    const FtpFileSource& m_files;
    SimLog& m_log;
    const FtpLimits m_limits;
    Socket m_listener;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::list<Running> m_sessions;
};
