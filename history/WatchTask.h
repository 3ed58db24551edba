#pragma once

#include "fleet/TerminalTask.h"
#include "history/TerminalAcceptance.h"
#include "roster/RosterPerson.h"
#include "roster/SyncedState.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <mutex>
#include <optional>

// What one round of the watch does at one terminal beyond the TCP connect.
struct WatchOrder {
    bool login = false;  // one getDeviceKey with its password, then the roster sample
    QList<RosterPerson> sample;  // compared with the terminal after the login
    QMap<QString, SyncedState> synced;  // what was last synced to it
    bool fixClock = false;  // SetTime
    bool fixCallbacks = false;  // the three callbacks pointed at this PC's listener
};

// What one round found at one terminal.
struct WatchProbe {
    AcceptanceCheck reachable;
    bool answered = false;  // something took the TCP connection
    bool loggedIn = false;  // a getDeviceKey was sent (password and serial below are its findings)
    std::optional<AcceptanceCheck> password;
    std::optional<AcceptanceCheck> serial;
    QString readSerial;
    std::optional<AcceptanceCheck> roster;
    std::optional<int> rosterDrift;
    QList<QPair<QString, QString>> repairs;  // ("clock" | "callbacks", "done" or why not)
};

// The watch's work at each terminal as a job-engine task: every exchange goes through the engine's client
// (and so into the history); nothing is retried after a refusal.
class WatchTask final : public TerminalTask {
public:
    WatchTask(QHash<QString, WatchOrder> orders, std::chrono::milliseconds connectLimit, int listenerPort);

    int stepCount(const FleetTarget& target) const override;
    void run(TaskContext& context) override;

    // By terminal name.
    QHash<QString, WatchProbe> probes() const;

    // Whether something accepts a TCP connection at ip:port within the limit; the system's reason otherwise.
    static bool connects(const QString& ip, int port, std::chrono::milliseconds limit, QString* reason);

private:
    void sample(TaskContext& context, const WatchOrder& order, WatchProbe& probe) const;
    void repair(TaskContext& context, const WatchOrder& order, WatchProbe& probe) const;

    QHash<QString, WatchOrder> m_orders;
    std::chrono::milliseconds m_connectLimit;
    int m_listenerPort;
    mutable std::mutex m_mutex;
    QHash<QString, WatchProbe> m_probes;
};
