#include "client/DeadlineWatch.h"

#include <algorithm>

void DeadlineWatch::begin(std::chrono::milliseconds idle, std::chrono::milliseconds total)
{
    m_idle = idle;
    m_total = total;
    m_start = Clock::now();
    resume();
}

void DeadlineWatch::resume()
{
    m_lastActivity = Clock::now();
    m_lastBytes = 0;
    m_connected = false;
    m_expiry = Expiry::None;
}

void DeadlineWatch::connected()
{
    m_connected = true;
    m_lastActivity = Clock::now();
}

void DeadlineWatch::moved()
{
    m_lastActivity = Clock::now();
}

bool DeadlineWatch::shouldStop(long long bytes)
{
    if (m_cancelled) {
        m_expiry = Expiry::Cancelled;
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (m_total.count() > 0 && now - m_start >= m_total) {
        m_expiry = Expiry::Total;
        return true;
    }
    if (!m_connected || bytes != m_lastBytes) {
        // The idle clock runs only while connected and nothing moves.
        m_lastBytes = bytes;
        m_lastActivity = now;
        return false;
    }
    if (m_idle.count() > 0 && now - m_lastActivity >= m_idle) {
        m_expiry = Expiry::Idle;
        return true;
    }
    return false;
}

bool DeadlineWatch::totalPassed() const
{
    return m_total.count() > 0 && Clock::now() - m_start >= m_total;
}

long DeadlineWatch::remainingMs() const
{
    if (m_total.count() <= 0)
        return 0;
    // Rounded up, so that curl's own timer never ends an exchange before the total limit has passed by this
    // clock (a limit rounded down would end it a fraction of a millisecond early, and its time-out would be
    // taken for another one).
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_total - (Clock::now() - m_start));
    return std::max<long>(1, static_cast<long>(left.count()));
}

DeadlineWatch::Clock::time_point DeadlineWatch::nextCheck() const
{
    Clock::time_point next = Clock::time_point::max();
    if (m_total.count() > 0)
        next = m_start + m_total;
    if (m_connected && m_idle.count() > 0)
        next = std::min(next, m_lastActivity + m_idle);
    return next;
}
