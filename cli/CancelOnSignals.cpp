/*
 * Turns SIGINT and SIGTERM into one call of a cancel function, made on a watcher thread. The
 * handler only writes a byte to a process-wide pipe, and the watcher sleeps in poll on that pipe
 * and on the object's own stop pipe. As the pipe is shared, one object at a time may live.
 */
#include "cli/CancelOnSignals.h"

#include "fleet/JobEngine.h"
#include "fleet/JobReport.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int g_cancelPipe[2] = {-1, -1};

void onInterrupt(int)
{
    // A signal handler may call only async-signal-safe functions; write is one, a mutex or
    // std::function is not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_cancelPipe[1], &byte, 1);
}

}  // namespace

CancelOnSignals::CancelOnSignals(JobEngine& engine)
    : CancelOnSignals([&engine] { engine.cancel(); })
{
}

CancelOnSignals::CancelOnSignals(std::function<void()> cancel)
{
    if (::pipe2(g_cancelPipe, O_CLOEXEC) != 0)
        return;
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
    m_watcher = std::thread([this, cancel = std::move(cancel)] {
        pollfd fds[2] = {{g_cancelPipe[0], POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // A signal can interrupt poll itself, so it is simply started again.
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) { }
        if (fds[0].revents & POLLIN) {
            std::fputs("\nmiravelctl: cancelling\n", stderr);
            m_signalled = true;
            cancel();
        }
    });
}

CancelOnSignals::~CancelOnSignals()
{
    if (m_watcher.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
        // The watcher uses both pipes and `this`, so it must have ended before they go.
        m_watcher.join();
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    for (int* pipe : {g_cancelPipe, m_stop})
        for (int i = 0; i < 2; ++i)
            if (pipe[i] >= 0) {
                ::close(pipe[i]);
                pipe[i] = -1;
            }
}

bool createReportFile(const QString& path, QString* error)
{
    // An empty report of the right form; the run replaces it whole at its end.
    return JobReport().write(path, error);
}
