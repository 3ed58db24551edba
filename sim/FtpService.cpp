#include "FtpService.h"

#include "SimLog.h"

namespace {

constexpr size_t kMaxSessions = 64;

}  // namespace

FtpService::FtpService(const FtpFileSource& files, SimLog& log, FtpLimits limits)
    : m_files(files), m_log(log), m_limits(limits)
{
}

FtpService::~FtpService()
{
    stop();
}

bool FtpService::start(const std::string& host, uint16_t port, std::string* error)
{
    m_listener = Socket::listenOn(host, port, error);
    if (!m_listener.valid()) {
        *error = "FTP: " + *error;
        return false;
    }
    m_port = m_listener.localPort();
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void FtpService::stop()
{
    m_stopping = true;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    m_listener.close();
    reapFinished(true);
}

void FtpService::acceptLoop()
{
    while (!m_stopping) {
        Socket control = m_listener.accept(std::chrono::milliseconds(100));
        reapFinished(false);
        if (!control.valid())
            continue;
        std::lock_guard lock(m_mutex);
        if (m_sessions.size() >= kMaxSessions) {
            control.sendAll("421 Too many connections\r\n");
            continue;
        }
        auto session = std::make_shared<FtpSession>(std::move(control), m_files, m_log, m_limits);
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_sessions.push_back(Running {session, std::thread([session, done] {
                                          session->run();
                                          *done = true;
                                      }),
            done});
    }
}

void FtpService::reapFinished(bool all)
{
    std::list<Running> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (all || *it->done) {
                if (all)
                    it->session->interrupt();
                finished.splice(finished.end(), m_sessions, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& r : finished)
        r.thread.join();
}
