#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// What `miravelctl listen` tells systemd when it runs as a Type=notify service (sd_notify on NOTIFY_SOCKET):
// READY=1 once the port listens and the journal is open, WATCHDOG=1 at half of WatchdogSec (WATCHDOG_USEC), and
// STOPPING=1 when it is asked to stop. Outside systemd (no NOTIFY_SOCKET) nothing is sent and nothing changes.
class ServiceNotifier : public QObject {
public:
    explicit ServiceNotifier(QObject* parent = nullptr);

    // Sends READY=1 as soon as `ready()` holds, checking again every `pollMs` until then (a journal that is
    // opened on a later try); the watchdog starts with it.
    void readyWhen(std::function<bool()> ready, int pollMs = 100);
    void stopping();
    bool isReady() const { return m_ready; }

private:
    void tryReady();

    std::function<bool()> m_condition;
    QTimer m_poll;
    QTimer m_watchdog;
    bool m_ready = false;
};
