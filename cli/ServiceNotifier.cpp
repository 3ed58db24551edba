/*
 * Tells systemd when the service is ready, alive and stopping. A condition is polled until it
 * first holds; readiness is then sent once and, if enabled, the watchdog timer starts.
 */
#include "cli/ServiceNotifier.h"

#include <QByteArray>
#include <systemd/sd-daemon.h>

ServiceNotifier::ServiceNotifier(QObject* parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &ServiceNotifier::tryReady);
    connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
}

void ServiceNotifier::readyWhen(std::function<bool()> ready, int pollMs)
{
    m_condition = std::move(ready);
    m_poll.setInterval(pollMs);
    // Tried at once, so a condition that already holds needs no polling.
    tryReady();
    if (!m_ready)
        m_poll.start();
}

void ServiceNotifier::tryReady()
{
    if (m_ready || !m_condition || !m_condition())
        return;
    m_poll.stop();
    m_ready = true;
    sd_notify(0, "READY=1");
    // WatchdogSec= in the unit: systemd sets WATCHDOG_USEC (and WATCHDOG_PID, checked by the library).
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Half the limit, in milliseconds: 30,000,000 µs gives 15,000 ms. The minimum of 1 avoids
        // a zero interval.
        m_watchdog.start(static_cast<int>(std::max<uint64_t>(usec / 2000, 1)));
        sd_notify(0, "WATCHDOG=1");
    }
}

void ServiceNotifier::stopping()
{
    m_poll.stop();
    m_watchdog.stop();
    sd_notify(0, "STOPPING=1");
}
