#pragma once

#include "intake/EventRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The durable event journal: one SQLite file (WAL, synchronous=FULL) with the table `events` and, per terminal,
// the state its health is read from (`terminals`, updated in the same transaction as each row). Appends from
// any thread go to one writer thread, which commits every row that is waiting in one transaction (group
// commit), waiting briefly for the senders of its last group while their rows keep coming, so that each commit
// is full. Before it answers, the writer checks that its file is still the one at the journal's path; a file
// removed or replaced underneath is opened (created) again there and the group committed into it. Queries and
// health read through a connection of their own, so they never wait for a commit in progress. Thread-safe.
class EventJournal {
public:
    using Done = std::function<void(bool committed, const QString& error)>;
    // Runs `answers` on some other thread (an I/O context's, say) and returns at once.
    using Runner = std::function<void(std::function<void()> answers)>;

    EventJournal();
    ~EventJournal();
    EventJournal(const EventJournal&) = delete;
    EventJournal& operator=(const EventJournal&) = delete;

    // The setting `event_journal_path`, default "events.db" in the data location.
    static QString defaultPath();
    // The setting `event_retention_days` (default 90); 0 or less keeps everything.
    static int retentionDays();
    // The setting `heartbeat_retention_hours` (default 24): raw heartbeat rows are kept this long (their
    // terminal's state is kept for good); 0 or less keeps them as long as other rows.
    static int heartbeatRetentionHours();

    // Opens (creating when missing) the journal at `path`. False with the reason in `error`.
    bool open(const QString& path, QString* error);
    // Like open(), but a journal that cannot be opened now is tried again every retry interval; until then
    // isOpen() is false and waitingReason() says why.
    bool openAndKeepTrying(const QString& path, QString* error);
    // Opens an existing journal for reading only (query, forEach, health): nothing is written or created.
    bool openReadOnly(const QString& path, QString* error);
    void close();
    bool isOpen() const;
    QString path() const;
    // Why a journal opened with openAndKeepTrying() is not open yet (empty once it is).
    QString waitingReason() const;
    void setRetryInterval(std::chrono::milliseconds interval);
    // Told (on the writer thread) when the journal's file was found removed or replaced and opened again, and
    // when a journal that could not be opened is open at last.
    void setNotifier(std::function<void(const QString&)> notifier);

    // Queues `event`; `done` runs on the writer thread once its transaction committed or failed. Never blocks
    // on the disk. Without an open journal `done` runs at once with false.
    void appendAsync(EventRecord event, Done done);
    // Like appendAsync(event, done), but `done` runs through `runner`: all records of one group that name the
    // same runner are answered in one call of it, one hand-off per group instead of one per record. The journal
    // holds `runner` (and with it whatever owns it, given as its shared owner) until that call is over.
    void appendAsync(EventRecord event, Done done, std::shared_ptr<const Runner> runner);
    // Queues and waits for the commit. False with the reason in `error`.
    bool append(EventRecord event, QString* error = nullptr);
    // A heartbeat that was answered but could not be kept: its terminal's health counts it "not journaled".
    void noteNotJournaled(const QString& deviceKey);

    // The setting `journal_unknown_terminals` (default 1000): how many terminals outside the device list keep
    // their state. Anyone on the LAN may post made-up deviceKeys; past this many the one heard longest ago
    // loses its state (its events stay).
    static int unknownTerminalLimit();
    // The device keys of the device list, whose state is always kept (any thread; none until told).
    void setKnownTerminals(std::set<QString> deviceKeys);
    // How many terminals lost their state to the limit since the journal was made (this process).
    qint64 droppedTerminals() const;
    // The writer's committed transactions since the journal was made (this process), and the rows and cursors
    // they held: their ratio is the mean group.
    qint64 committedGroups() const;
    qint64 committedGroupRows() const;

    // Rows in ascending id order (with `limit`, the newest `limit` of them, still ascending).
    std::vector<EventRow> query(const EventFilter& filter, QString* error = nullptr) const;
    // Hands each row to `row` in ascending id order as it is read (bounded memory whatever the journal's size),
    // until `row` returns false. `filter.limit` is not used. False with `error` when the read failed.
    bool forEach(const EventFilter& filter, const std::function<bool(const EventRow&)>& row,
                 QString* error = nullptr) const;
    // forEach() without decoding: each row as stored, for copying it through (events list).
    bool forEachStored(const EventFilter& filter, const std::function<bool(const StoredEventRow&)>& row,
                       QString* error = nullptr) const;
    // One entry per deviceKey, ordered by key; `nowUtcMs` decides `online` (default: the current time).
    // `fallbackIntervalMs` stands in for the interval of a terminal seen only once.
    std::vector<DeviceHealth> health(std::optional<qint64> nowUtcMs = std::nullopt, qint64 fallbackIntervalMs = 60000,
                                     QString* error = nullptr) const;
    // How SQLite reads for health() and for a live view's next page (EXPLAIN QUERY PLAN, one line each).
    QStringList readPlans() const;
    // Deletes rows received before `beforeUtcMs` that every sink has confirmed; returns how many, or -1 on
    // failure. `heldBack` gets how many rows were old enough but are still waiting for a sink.
    int prune(qint64 beforeUtcMs, QString* error = nullptr, qint64* heldBack = nullptr);
    // Deletes heartbeat rows received before `beforeUtcMs` that every sink has confirmed; returns how many, or
    // -1 on failure.
    int pruneHeartbeats(qint64 beforeUtcMs, QString* error = nullptr);
    // Deletes rows older than retentionDays() and heartbeats older than heartbeatRetentionHours(); `heldBack`
    // as prune()'s.
    int pruneByRetention(QString* error = nullptr, qint64* heldBack = nullptr);

    // This journal's own id (a UUID made when the file was created), which marks its rows elsewhere.
    QString sourceId() const;
    // At most `limit` rows after `afterId`, oldest first.
    std::vector<EventRow> readAfter(qint64 afterId, int limit, QString* error = nullptr) const;
    std::vector<SinkCursor> cursors(QString* error = nullptr) const;
    std::optional<SinkCursor> cursor(const QString& sink, QString* error = nullptr) const;
    // Creates or replaces the sink's row.
    bool saveCursor(const SinkCursor& cursor, QString* error = nullptr);
    // Drops the sink's row, so that retention no longer waits for it. False when there was none.
    bool forgetCursor(const QString& sink, QString* error = nullptr);
    JournalBacklog backlogAfter(qint64 id, QString* error = nullptr) const;

    // The JSON text of `fields` as the table keeps them: an array of [name, value] pairs.
    static QString fieldsJson(const QList<EventField>& fields);
    static QByteArray fieldsJsonUtf8(const QList<EventField>& fields);
    static QList<EventField> fieldsFromJson(const QString& text);
    // The text as the table keeps it: fieldsJson() but for the first `deviceKey`, `time`, `ip` and `personId`
    // whose value is already the row's device_key, device_time, peer or person_id: numbers 1 to 4 stand for them.
    static QByteArray storedFieldsUtf8(const EventRecord& event);
    // The fields of a stored text, the numbers read from the row's columns.
    static QList<EventField> storedFieldsFrom(const QString& text, const QString& deviceKey, const QString& deviceTime,
                                              const QString& peer, const QString& personId);
    // fieldsJson() of a stored row's fields, appended to `out` from the stored text; false (nothing appended)
    // when the text is not one this journal writes, which storedFieldsFrom() then reads.
    static bool appendStoredFields(QByteArray& out, const StoredEventRow& row);

    struct State;  // the writer, reader and checkpointer and their threads

private:
    // The rows `filter` selects, oldest first, or with `newestFirst` the newest `filter.limit` newest first.
    bool readRows(const EventFilter& filter, bool newestFirst, const std::function<bool(const EventRow&)>& row,
                  QString* error) const;
    bool start(const QString& path, bool keepTrying, QString* error);

    std::unique_ptr<State> m_state;
};
