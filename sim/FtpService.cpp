/*
 * Runs FTP sessions, each on its own thread. The accept loop hands new connections to take(),
 * which starts a session, and calls reapFinished() to join those that have ended; stop()
 * interrupts and joins the rest.
 */
#include "sim/FtpService.h"

#include "sim/SimLog.h"

namespace {

constexpr size_t kMaxSessions = 64;

}  // namespace

FtpService::FtpService(const FtpFileSource& files, SimLog& log, FtpSessionLimits limits)
    : m_files(files)
    , m_log(log)
    , m_limits(limits)
{
}

FtpService::~FtpService()
{
    stop();
}

bool FtpService::start(const std::string& host, uint16_t port, std::string* error)
{
    return m_accept.start(
        host, port, "FTP", [this] { reapFinished(false); }, [this](Socket control) { take(std::move(control)); },
        error);
}

void FtpService::stop()
{
    // Accepting ends first, so no session can be added after the list is emptied.
    m_accept.stop();
    reapFinished(true);
}

void FtpService::take(Socket control)
{
    std::lock_guard lock(m_mutex);
    if (m_sessions.size() >= kMaxSessions) {
        control.sendAll("421 Too many connections\r\n");
        return;
    }
    auto session = std::make_shared<FtpSession>(std::move(control), m_files, m_log, m_limits);
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread shares ownership of session and flag, and sets the flag last, so a join after it
    // returns almost at once.
    m_sessions.push_back(Running{session, std::thread([session, done] {
                                     session->run();
                                     *done = true;
                                 }),
                                 done});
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
    // Joined outside the lock, so take() is not blocked while a session winds down.
    for (auto& r : finished)
        r.thread.join();
}
