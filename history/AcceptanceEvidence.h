#pragma once

#include "history/HistoryStore.h"
#include "history/TerminalAcceptance.h"
#include "intake/EventJournal.h"

#include <QString>
#include <vector>

// The checks judged from what reached this PC: the terminal's clock from its newest heartbeat or record in
// the event journal, heartbeats since the callbacks were last set (the history says when and to what), and
// a recognition record since then. Reads the journal and the history at their usual places; never creates
// a journal that does not exist yet. One instance per thread.
class AcceptanceEvidence {
public:
    AcceptanceEvidence(qint64 clockToleranceMs, int listenerPort);

    // Opens the stores; a store that cannot be read leaves its checks not judged, naming it.
    void open();
    // Reads the terminals' health afresh (a heartbeat that just came), as of `nowUtcMs`.
    void refresh(qint64 nowUtcMs);

    // Sets "clock", "callbacks" and "events" of `result` from the evidence read by the last refresh().
    void judge(TerminalAcceptance& result) const;
    // Only "events": true once a recognition record arrived after the callback was set.
    bool judgeEvents(TerminalAcceptance& result) const;

    // The setting "acceptance_clock_tolerance_ms" (default 2000).
    static qint64 clockToleranceFromSettings();

private:
    struct CallbackSet {
        QString url;
        qint64 setUtcMs = 0;  // 0: never set from this PC
    };
    CallbackSet lastSet(const QString& ip, const QString& op, const QString& urlArg) const;
    const DeviceHealth* healthOf(const TerminalAcceptance& result) const;

    qint64 m_tolerance;
    int m_listenerPort;
    qint64 m_now = 0;
    EventJournal m_journal;
    QString m_journalError;
    HistoryStore m_history;
    QString m_historyError;
    std::vector<DeviceHealth> m_health;
};
