/*
 * Carries a signal from the handler to the event loop as one byte in a pipe, which the notifier
 * hands to readSignal. The pipe and the former handlers are process-wide, so an open g_pipe also
 * marks that an instance is in place.
 */
#include "console/shell/QuitSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_former[kSignals.size()];

void onSignal(int number)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent)
    , m_onSignal(std::move(handler))
{
    // A second instance stops here without a notifier, so its destructor leaves the first one's
    // handlers alone.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (size_t i = 0; i < kSignals.size(); ++i)
        m_installed = ::sigaction(kSignals[i], &action, &g_former[i]) == 0 && m_installed;
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so none writes to a closed descriptor.
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &g_former[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    // The non-blocking read fails once the pipe is empty, which ends the loop.
    while (::read(g_pipe[0], &byte, 1) == 1)
        if (m_onSignal)
            m_onSignal(byte);
}
