#pragma once

#include "intake/EventJournal.h"

#include <QObject>
#include <memory>
#include <vector>

// The events of this session as the window saw them, and the event journal when journaling is on (the
// setting `event_journal`, default on, so that online state, health and the report have evidence from the
// first start; the event view switches it). Lives on the GUI thread; `record` may be
// called from any thread.
class SessionEvents : public QObject {
    Q_OBJECT
public:
    explicit SessionEvents(QObject* parent = nullptr);
    ~SessionEvents() override;

    // From any thread: the event is kept and announced on this object's thread.
    void record(const EventRecord& event);
    // Oldest first; at most the setting `event_view_limit` (100000), older ones give way.
    const std::vector<EventRecord>& events() const { return m_events; }
    qint64 startedUtcMs() const { return m_startedUtcMs; }

    // The journal object lives as long as this one; it is open while journaling is on.
    std::shared_ptr<EventJournal> journal() const { return m_journal; }
    bool journalOn() const { return m_journal->isOpen(); }
    // Opens (pruned to the retention) or closes the journal. False with the reason when it cannot be opened
    // now; it is then tried again every few seconds.
    bool setJournalOn(bool on, QString* error);
    // The operator's switch: setJournalOn, and the choice kept in the settings file.
    bool chooseJournal(bool on, QString* error);
    // The setting `event_journal`.
    static bool journalWanted();

    // Whether the window's listener runs: while it does not, no heartbeat can arrive, so online state is unknown.
    bool listenerRunning() const { return m_listenerRunning; }
    void setListenerRunning(bool running);
    // "listener off — online state unknown (start it)", where online state is shown.
    static QString listenerOffText();

signals:
    void eventArrived(const EventRecord& event);
    void journalSwitched(bool on);
    // The journal's file was replaced or removed and opened again, or a journal that could not be opened is open.
    void journalNotice(const QString& text);
    void listenerSwitched(bool running);

private:
    void keep(const EventRecord& event);

    std::vector<EventRecord> m_events;
    std::shared_ptr<EventJournal> m_journal;
    qint64 m_startedUtcMs;
    std::size_t m_limit;
    bool m_listenerRunning = false;
};
