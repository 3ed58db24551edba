#pragma once

#include "fleet/CancelFlag.h"
#include "fleet/FleetDevice.h"
#include "fleet/FleetTarget.h"
#include "history/TerminalAcceptance.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class JobEngine;
class PasswordStore;

struct AcceptanceOptions {
    int parallel = 0;  // 0: the "fleet_parallel" setting
    // The password of every terminal of this check (--pass); otherwise each terminal's keyring entry.
    std::optional<QString> runPassword;
    // How long to wait for a test recognition from terminals that have sent none yet; 0 waits not at all.
    std::chrono::milliseconds waitEvent{0};
    std::chrono::milliseconds pollInterval{250};  // how often the wait reads the journal
    qint64 clockToleranceMs = 2000;
    int listenerPort = 9901;
    // The site has no enrolment (--no-roster, the window's check box): an empty roster passes.
    bool noRoster = false;

    // The tolerance from "acceptance_clock_tolerance_ms", the port from "listener_port".
    static AcceptanceOptions fromSettings();
};

// The acceptance check of a set of terminals: the terminal checks on several at once through the job engine
// (every exchange goes into the history), then the evidence checks, then, if asked, a wait for test
// recognitions. Each result is kept in the acceptance store with its time, and a serial read from a terminal
// the device list had none for is stored there. run() blocks; cancel() may come from any thread.
class AcceptanceRun {
public:
    explicit AcceptanceRun(AcceptanceOptions options = AcceptanceOptions::fromSettings());

    // Each terminal's result once its checks are judged, and again whenever the wait sees its `events`
    // change; called on the thread of run().
    void setResultSink(std::function<void(const TerminalAcceptance&)> sink) { m_sink = std::move(sink); }
    // The terminals the wait is for, before it starts.
    void setWaitSink(std::function<void(const QStringList& terminals)> sink) { m_waitSink = std::move(sink); }
    // Notes the run could not avoid (a store that cannot be written), in the command line's words.
    void setNoteSink(std::function<void(const QString&)> sink) { m_noteSink = std::move(sink); }

    // In the order of `devices`.
    QList<TerminalAcceptance> run(const QList<FleetDevice>& devices, PasswordStore* passwords);
    // The same with the passwords already read (a window reads the keyring on its own thread).
    QList<TerminalAcceptance> run(QList<FleetTarget> targets);
    void cancel();

private:
    void note(const QString& text) const;

    AcceptanceOptions m_options;
    std::function<void(const TerminalAcceptance&)> m_sink;
    std::function<void(const QStringList&)> m_waitSink;
    std::function<void(const QString&)> m_noteSink;
    CancelFlag m_cancel;
    std::mutex m_engineMutex;
    JobEngine* m_engine = nullptr;
};
