#pragma once

#include "fleet/CancelFlag.h"
#include "fleet/FleetDevice.h"
#include "fleet/FleetTarget.h"
#include "fleet/Inventory.h"
#include "history/TerminalAcceptance.h"
#include "history/WatchTask.h"
#include "intake/EventJournal.h"

#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class HistoryRecorder;
class JobEngine;

struct WatchOptions {
    std::chrono::milliseconds interval{60000};
    std::chrono::milliseconds loginInterval{3600000};
    int rosterSample = 20;
    qint64 clockToleranceMs = 2000;
    bool fixClock = false;
    bool fixCallbacks = false;
    int listenerPort = 9901;  // where the repaired callbacks point

    // "watch_interval_s", "watch_login_interval_s", "watch_roster_sample", "acceptance_clock_tolerance_ms",
    // "watch_fix_clock", "watch_fix_callbacks", "listener_port".
    static WatchOptions fromSettings();
};

// What the watch knows of one terminal of the device list: its state ("ok", "degraded" or "down") since
// when, and the checks that decided it (the acceptance check's names and findings, see AcceptanceTexts).
struct TerminalWatch {
    QString terminal;  // the device list's name
    QString serial;
    QString ip;
    QString state;
    qint64 sinceUtcMs = 0;
    qint64 checkedAtUtcMs = 0;
    QList<AcceptanceCheck> checks;
    qint64 lastHeartbeatUtcMs = 0;  // 0: none heard
    std::optional<qint64> clockOffsetMs;
    std::optional<int> rosterDrift;  // persons of the last sample that differ on the terminal

    // 0 ok, 1 degraded, 2 down.
    int stateNumber() const;
    // The names of the checks that failed, in their order.
    QStringList failing() const;
    // The `checks` field of a status event: [{"check","ok","detail"}], details in English.
    QString checksJson() const;

    // The journal's event of kind "status" for this state; `repair` names a repair done now ("clock",
    // "callbacks") with its outcome in `repairResult`.
    EventRecord statusEvent(const QString& repair = QString(), const QString& repairResult = QString()) const;
    // Reads a status event back (the window shows the service's watch so); nullopt for another kind.
    static std::optional<TerminalWatch> fromStatusEvent(const EventRecord& event);
};

// Keeps every terminal of the device list under watch without logging in: each interval a TCP connect,
// and from the journal its heartbeats (fresh within three of its intervals), their clock offset and the
// serial they carry. Each login interval one getDeviceKey with its password, never sent again after a
// refusal until the password changes (terminals lock accounts), and a rotating sample of roster persons
// compared with the terminal. Each change of a terminal's state (or of its failing checks) goes into the
// journal as a "status" event and to the change sink. Opt-in repairs: SetTime when the clock is off, the
// three callbacks when a terminal answers but its heartbeats stopped. The exchanges go into the history.
// The checks run on a thread of their own (start) or on the caller's (runOnce).
class SiteWatch {
public:
    // Reads a terminal's password (called on the watch's thread, only when a login is due).
    using PasswordSource = std::function<FleetTarget(const FleetDevice&)>;
    // Told each change, with the repair that caused it when one did.
    using ChangeSink = std::function<void(const TerminalWatch& state, const QString& repair)>;

    SiteWatch(EventJournal& journal, WatchOptions options, PasswordSource passwords);
    ~SiteWatch();
    SiteWatch(const SiteWatch&) = delete;
    SiteWatch& operator=(const SiteWatch&) = delete;

    void setChangeSink(ChangeSink sink) { m_sink = std::move(sink); }
    // Off: changes are told to the sink only, nothing is appended to the journal (a window's own watch
    // beside the service's, reading a journal it does not write).
    void setJournaling(bool on) { m_journaling = on; }
    // Notes about the watch itself (a device list that cannot be read), in the command line's words.
    void setNoteSink(std::function<void(const QString&)> sink) { m_noteSink = std::move(sink); }

    void start();
    void stop();
    // One round of checks on the caller's thread.
    void runOnce();

    // The newest state of every terminal of the device list, in its order.
    std::vector<TerminalWatch> states() const;
    // How long the last round took, in seconds; 0 before the first.
    double lastRoundSeconds() const;
    const WatchOptions& options() const { return m_options; }
    // Rounds finished since start.
    qint64 rounds() const;

    // The newest status of each terminal (by name) among the journal's status events; empty with `error` set
    // when the journal cannot be read.
    static std::map<QString, TerminalWatch> journaled(const EventJournal& journal, QString* error = nullptr);

    // The status event's "line" for stderr: "watch: gate-1 (SER1, 10.0.0.5) degraded since …: clock, …".
    static QString changeLine(const TerminalWatch& state, const QString& repair);

private:
    // What is kept of one terminal between rounds.
    struct Memory {
        std::optional<TerminalWatch> last;  // the state last journaled (or read back at start)
        qint64 lastLoginUtcMs = 0;  // 0: not yet
        QByteArray refusedPassword;  // SHA-256 of the password the terminal refused; empty: none
        std::optional<AcceptanceCheck> password;
        std::optional<AcceptanceCheck> loginSerial;
        std::optional<AcceptanceCheck> roster;
        std::optional<int> rosterDrift;
        int rosterNext = 0;  // where the next sample starts
        qint64 clockFixedAtHeartbeat = -1;  // the heartbeat whose offset the last SetTime answered
        qint64 callbacksFixedUtcMs = 0;
    };

    void loop();
    void resume();
    // What this round does at the terminal; reads its password into `target` when that is needed.
    WatchOrder orderFor(const FleetDevice& device, Memory& memory, const DeviceHealth* health, qint64 nowUtcMs,
                        const QList<RosterPerson>& roster, class RosterStore* rosterStore, FleetTarget& target);
    TerminalWatch judge(const FleetDevice& device, Memory& memory, const WatchProbe& probe,
                        const std::vector<DeviceHealth>& health, qint64 nowUtcMs) const;
    void note(const QString& text);

    EventJournal& m_journal;
    WatchOptions m_options;
    PasswordSource m_passwords;
    ChangeSink m_sink;
    std::function<void(const QString&)> m_noteSink;
    CancelFlag m_stop;
    std::thread m_thread;
    bool m_resumed = false;
    bool m_journaling = true;
    QString m_lastNote;
    std::map<QString, Memory> m_memory;  // by terminal name; the watch's thread only
    Inventory m_inventory;  // the watch's thread only
    std::unique_ptr<HistoryRecorder> m_history;
    mutable std::mutex m_mutex;  // guards the four below
    JobEngine* m_engine = nullptr;
    std::vector<TerminalWatch> m_states;
    double m_lastRoundSeconds = 0;
    qint64 m_rounds = 0;
};
