#include "intake/EventJournal.h"

#include "base/AppSettings.h"
#include "base/DataLocation.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"
#include "base/StoreSchema.h"
#include "intake/DeviceHealthTally.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_ms INTEGER NOT NULL,
  kind TEXT NOT NULL,
  peer TEXT,
  device_key TEXT,
  person_id TEXT,
  device_time TEXT,
  status TEXT NOT NULL,
  reason TEXT,
  fields TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS events_received ON events(received_ms);
CREATE INDEX IF NOT EXISTS events_device ON events(device_key, kind, received_ms);
CREATE INDEX IF NOT EXISTS events_person ON events(person_id);
)";

// Forwarding: the journal's own id (journal_meta 'source') and each sink's delivery cursor.
const char* const kForwarding = R"(
CREATE TABLE journal_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE forward_cursors (
  sink TEXT PRIMARY KEY,
  masked_url TEXT NOT NULL,
  confirmed_id INTEGER NOT NULL,
  confirmed_ms INTEGER NOT NULL,
  last_error TEXT,
  error_ms INTEGER NOT NULL
);
)";

const StoreSchema& journalSchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525645,  // "MRVE"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的事件日志"),
        .steps = {{kSchema}, {kForwarding}},
        .unstampedTables = {QStringLiteral("events")},
    };
    return schema;
}

// One row as the table takes it, encoded on the appending thread so the writer only binds and steps.
struct Pending {
    std::optional<SinkCursor> cursor;  // a sink's cursor to save (or, with `forget`, drop) instead of a row
    bool forget = false;
    qint64 receivedUtcMs = 0;
    QByteArray text[8];  // kind, peer, device_key, person_id, device_time, status, reason, fields
    bool isNull[8] = {};
    EventJournal::Done done;
};

Pending encode(const EventRecord& event, EventJournal::Done done)
{
    Pending pending;
    pending.receivedUtcMs = event.receivedUtcMs;
    const QString* texts[] = {&event.kind, &event.peer, &event.deviceKey, &event.personId, &event.deviceTime};
    for (int i = 0; i < 5; ++i) {
        pending.text[i] = texts[i]->toUtf8();
        pending.isNull[i] = texts[i]->isNull();
    }
    pending.text[5] = event.accepted ? QByteArrayLiteral("accepted") : QByteArrayLiteral("rejected");
    pending.text[6] = event.reason.toUtf8();
    pending.isNull[6] = event.reason.isEmpty();
    pending.text[7] = EventJournal::fieldsJson(event.fields).toUtf8();
    pending.done = std::move(done);
    return pending;
}

// Runs `start`, which hands its Done to the writer, and waits until the writer called it.
bool waitForDone(const std::function<void(EventJournal::Done)>& start, QString* error)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    bool result = false;
    start([&](bool committed, const QString& reason) {
        std::lock_guard lock(mutex);
        result = committed;
        if (error)
            *error = reason;
        over = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return over; });
    return result;
}

// A JSON string literal of `text`.
void appendJsonString(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

}  // namespace

struct EventJournal::State {
    mutable std::mutex mutex;  // guards everything below but `reader` (own lock) and the writer's own db
    std::condition_variable changed;
    std::deque<Pending> queue;
    bool stopping = false;
    SqliteDatabase writer;
    std::thread writerThread;
    QString path;

    mutable std::mutex readMutex;
    SqliteDatabase reader;

    // Checkpoints run on a thread of their own, so that a commit never waits for one.
    SqliteDatabase checkpointer;
    std::thread checkpointThread;
    bool checkpointWanted = false;  // under `mutex`
    std::condition_variable checkpointChanged;

    QString sourceId;

    void writerLoop();
    void checkpointLoop();
    // Saves (or drops) a cursor in the writer's next commit and waits for it.
    bool writeCursor(const SinkCursor& cursor, bool forget, QString* error);
    bool commit(std::deque<Pending>& batch, QString* error);
};

bool EventJournal::State::commit(std::deque<Pending>& batch, QString* error)
{
    SqliteTransaction transaction(writer, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    SqliteStatement insert(writer,
                           "INSERT INTO events (received_ms, kind, peer, device_key, person_id, device_time, "
                           "status, reason, fields) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    // Cursors go through the writer too: a connection of their own would wait for the write lock, which
    // the writer hardly ever leaves free under load.
    SqliteStatement upsert(writer,
                           "INSERT OR REPLACE INTO forward_cursors (sink, masked_url, confirmed_id, confirmed_ms, "
                           "last_error, error_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    SqliteStatement remove(writer, "DELETE FROM forward_cursors WHERE sink = ?1");
    bool ok = insert && upsert && remove;
    for (auto it = batch.begin(); ok && it != batch.end(); ++it) {
        if (it->forget) {
            remove.bind(1, it->cursor->sink);
            ok = remove.run();
            remove.reset();
            continue;
        }
        if (const std::optional<SinkCursor>& cursor = it->cursor) {
            upsert.bind(1, cursor->sink).bind(2, cursor->maskedUrl).bind(3, cursor->confirmedId);
            upsert.bind(4, cursor->confirmedAtMs).bindNullable(5, cursor->lastError).bind(6, cursor->errorAtMs);
            ok = upsert.run();
            upsert.reset();
            continue;
        }
        insert.bind(1, it->receivedUtcMs);
        for (int i = 0; i < 8; ++i)
            insert.bindUtf8View(i + 2, it->text[i], it->isNull[i]);
        ok = insert.run();
        insert.reset();
    }
    if (ok && transaction.commit(error))
        return true;
    if (error && !ok)
        *error = writer.lastError();
    return false;
}

void EventJournal::State::writerLoop()
{
    for (;;) {
        std::deque<Pending> batch;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            batch.swap(queue);
        }
        QString error;
        const bool committed = commit(batch, &error);
        for (Pending& pending : batch)
            if (pending.done)
                pending.done(committed, error);
    }
}

bool EventJournal::State::writeCursor(const SinkCursor& cursor, bool forget, QString* error)
{
    return waitForDone(
        [&](Done done) {
            {
                std::lock_guard lock(mutex);
                if (writer && !stopping) {
                    Pending pending;
                    pending.cursor = cursor;
                    pending.forget = forget;
                    pending.done = std::move(done);
                    queue.push_back(std::move(pending));
                    changed.notify_one();
                    return;
                }
            }
            done(false, QStringLiteral("the event journal is not open"));
        },
        error);
}

void EventJournal::State::checkpointLoop()
{
    for (;;) {
        {
            std::unique_lock lock(mutex);
            checkpointChanged.wait(lock, [this] { return stopping || checkpointWanted; });
            if (stopping)
                return;
            checkpointWanted = false;
        }
        // Passive: copies what no reader needs any more and never blocks the writer.
        sqlite3_wal_checkpoint_v2(checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

namespace {

// Called by SQLite after each commit with the write-ahead log's size in pages.
int onWalCommit(void* context, sqlite3*, const char*, int pages)
{
    constexpr int kCheckpointPages = 2000;
    if (pages >= kCheckpointPages) {
        auto* state = static_cast<EventJournal::State*>(context);
        std::lock_guard lock(state->mutex);
        state->checkpointWanted = true;
        state->checkpointChanged.notify_one();
    }
    return SQLITE_OK;
}

// A row of "SELECT id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields".
EventRow rowOf(const SqliteStatement& select)
{
    EventRow row;
    row.id = select.integer(0);
    row.event.receivedUtcMs = select.integer(1);
    row.event.kind = select.text(2);
    row.event.peer = select.text(3);
    row.event.deviceKey = select.text(4);
    row.event.personId = select.text(5);
    row.event.deviceTime = select.text(6);
    row.event.accepted = select.text(7) == QLatin1String("accepted");
    row.event.reason = select.text(8);
    row.event.fields = EventJournal::fieldsFromJson(select.text(9));
    return row;
}

// The journal's own id, made once when the file is new.
QString readOrMakeSourceId(const SqliteDatabase& db, QString* error)
{
    SqliteStatement insert(db, "INSERT OR IGNORE INTO journal_meta (key, value) VALUES ('source', ?1)");
    insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
    SqliteStatement select(db, "SELECT value FROM journal_meta WHERE key = 'source'");
    if (!insert || !insert.run() || !select || !select.next()) {
        if (error)
            *error = db.lastError();
        return QString();
    }
    return select.text(0);
}

}  // namespace

EventJournal::EventJournal()
    : m_state(std::make_unique<State>())
{
}

EventJournal::~EventJournal()
{
    close();
}

QString EventJournal::defaultPath()
{
    return AppSettings::text(QStringLiteral("event_journal_path"), DataLocation::file(QStringLiteral("events.db")));
}

int EventJournal::retentionDays()
{
    return AppSettings::integer(QStringLiteral("event_retention_days"), 90);
}

bool EventJournal::open(const QString& path, QString* error)
{
    close();
    SqliteDatabase writer;
    SqliteDatabase reader;
    SqliteDatabase checkpointer;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no journal path"));
    QString reason;
    const auto locking = SqliteDatabase::Locking::SingleThread;
    if (!journalSchema().open(writer, path, locking, SqliteDatabase::Sync::Full, &reason))
        return fail(reason);
    // journal_mode answers with the mode it took; a file system without shared memory stays in another mode.
    if (writer.journalMode() != QLatin1String("wal"))
        return fail(QStringLiteral("the journal cannot use write-ahead logging"));
    if (!reader.open(path, locking, &reason) || !checkpointer.open(path, locking, &reason))
        return fail(reason);
    const QString sourceId = readOrMakeSourceId(writer, &reason);
    if (sourceId.isEmpty())
        return fail(reason);

    State* state = m_state.get();
    sqlite3_wal_autocheckpoint(writer.handle(), 0);
    sqlite3_wal_hook(writer.handle(), onWalCommit, state);
    m_state->writer = std::move(writer);
    m_state->reader = std::move(reader);
    m_state->checkpointer = std::move(checkpointer);
    m_state->sourceId = sourceId;
    m_state->path = path;
    m_state->stopping = false;
    m_state->checkpointWanted = false;
    m_state->writerThread = std::thread([state] { state->writerLoop(); });
    m_state->checkpointThread = std::thread([state] { state->checkpointLoop(); });
    return true;
}

void EventJournal::close()
{
    State& state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        if (!state.writer)
            return;
        state.stopping = true;
    }
    state.changed.notify_all();
    state.checkpointChanged.notify_all();
    state.writerThread.join();  // commits what is still queued first
    state.checkpointThread.join();
    std::lock_guard lock(state.mutex);
    std::lock_guard readLock(state.readMutex);
    state.writer.close();
    state.reader.close();
    state.checkpointer.close();
    state.path.clear();
}

bool EventJournal::isOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->writer.isOpen();
}

QString EventJournal::path() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

void EventJournal::appendAsync(EventRecord event, Done done)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->writer && !m_state->stopping) {
            m_state->queue.push_back(encode(event, std::move(done)));
            m_state->changed.notify_one();
            return;
        }
    }
    if (done)
        done(false, QStringLiteral("the event journal is not open"));
}

bool EventJournal::append(EventRecord event, QString* error)
{
    return waitForDone([&](Done done) { appendAsync(std::move(event), std::move(done)); }, error);
}

std::vector<EventRow> EventJournal::query(const EventFilter& filter, QString* error) const
{
    std::vector<EventRow> rows;
    std::lock_guard lock(m_state->readMutex);
    if (!m_state->reader) {
        if (error)
            *error = QStringLiteral("the event journal is not open");
        return rows;
    }
    QByteArray sql = "SELECT id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields "
                     "FROM events WHERE 1";
    if (!filter.kind.isEmpty())
        sql += " AND kind = ?1";
    if (!filter.deviceKey.isEmpty())
        sql += " AND device_key = ?2";
    if (!filter.personId.isEmpty())
        sql += " AND person_id = ?3";
    if (filter.sinceUtcMs)
        sql += " AND received_ms >= ?4";
    if (filter.untilUtcMs)
        sql += " AND received_ms <= ?5";
    if (filter.afterId)
        sql += " AND id > ?6";
    sql += filter.limit > 0 ? " ORDER BY id DESC LIMIT ?7" : " ORDER BY id";
    SqliteStatement select(m_state->reader, sql);
    if (!select) {
        if (error)
            *error = m_state->reader.lastError();
        return rows;
    }
    select.bindNullable(1, filter.kind);
    select.bindNullable(2, filter.deviceKey);
    select.bindNullable(3, filter.personId);
    select.bind(4, filter.sinceUtcMs.value_or(0));
    select.bind(5, filter.untilUtcMs.value_or(0));
    select.bind(6, filter.afterId.value_or(0));
    select.bind(7, static_cast<qint64>(filter.limit));
    while (select.next())
        rows.push_back(rowOf(select));
    if (!select.ok() && error)
        *error = m_state->reader.lastError();
    if (filter.limit > 0)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<DeviceHealth> EventJournal::health(std::optional<qint64> nowUtcMs, qint64 fallbackIntervalMs,
                                               QString* error) const
{
    const qint64 now = nowUtcMs.value_or(QDateTime::currentMSecsSinceEpoch());
    std::lock_guard lock(m_state->readMutex);
    if (!m_state->reader) {
        if (error)
            *error = QStringLiteral("the event journal is not open");
        return {};
    }
    const SqliteDatabase& db = m_state->reader;
    // Only the rows that decide a terminal's health: its last heartbeats, its last record and its last
    // event, read in one transaction so that they come from the same state of the journal.
    SqliteTransaction snapshot(db, SqliteTransaction::Kind::Deferred);
    SqliteStatement keys(db,
                         "SELECT DISTINCT device_key FROM events WHERE status = 'accepted' AND device_key <> '' "
                         "ORDER BY device_key");
    SqliteStatement rows(db,
                         "SELECT id, received_ms, kind, peer, device_time, fields FROM events WHERE id IN ("
                         "SELECT id FROM events WHERE device_key = ?1 AND kind = 'heartbeat' AND status = "
                         "'accepted' ORDER BY id DESC LIMIT ?2) OR id = (SELECT MAX(id) FROM events WHERE "
                         "device_key = ?1 AND kind IN ('attendance', 'push') AND status = 'accepted') OR id = "
                         "(SELECT MAX(id) FROM events WHERE device_key = ?1 AND status = 'accepted') ORDER BY id");
    if (!keys || !rows) {
        if (error)
            *error = db.lastError();
        return {};
    }
    DeviceHealthTally tally;
    while (keys.next()) {
        const QString key = keys.text(0);
        rows.bindNullable(1, key);
        rows.bind(2, static_cast<qint64>(DeviceHealthTally::kHeartbeatsKept));
        while (rows.next()) {
            EventRecord event;
            event.deviceKey = key;
            event.receivedUtcMs = rows.integer(1);
            event.kind = rows.text(2);
            event.peer = rows.text(3);
            event.deviceTime = rows.text(4);
            if (event.kind == QLatin1String("heartbeat"))
                event.fields = fieldsFromJson(rows.text(5));
            tally.add(event);
        }
        rows.reset();
    }
    snapshot.commit();
    return tally.result(now, fallbackIntervalMs);
}

int EventJournal::prune(qint64 beforeUtcMs, QString* error, qint64* heldBack)
{
    // Through the writer thread's connection would race its commits; a third connection waits its turn.
    const QString journalPath = path();
    if (journalPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("the event journal is not open");
        return -1;
    }
    SqliteDatabase db;
    if (!db.open(journalPath, SqliteDatabase::Locking::SingleThread, error))
        return -1;
    // A row some sink has not confirmed stays, however old.
    SqliteStatement remove(db,
                           "DELETE FROM events WHERE received_ms < ?1 AND id <= (SELECT COALESCE(MIN("
                           "confirmed_id), 9223372036854775807) FROM forward_cursors)");
    remove.bind(1, beforeUtcMs);
    if (remove.run()) {
        const int removed = db.changes();
        if (heldBack) {
            SqliteStatement left(db, "SELECT COUNT(*) FROM events WHERE received_ms < ?1");
            left.bind(1, beforeUtcMs);
            *heldBack = left.next() ? left.integer(0) : 0;
        }
        return removed;
    }
    if (error)
        *error = db.lastError();
    return -1;
}

int EventJournal::pruneByRetention(QString* error, qint64* heldBack)
{
    const int days = retentionDays();
    if (days <= 0)
        return 0;
    return prune(QDateTime::currentMSecsSinceEpoch() - qint64(days) * 24 * 3600 * 1000, error, heldBack);
}

QString EventJournal::fieldsJson(const QList<EventField>& fields)
{
    QString out;
    out.reserve(64 + 32 * fields.size());
    out += QLatin1Char('[');
    for (const EventField& field : fields) {
        if (out.size() > 1)
            out += QLatin1Char(',');
        out += QLatin1Char('[');
        appendJsonString(out, field.name);
        out += QLatin1Char(',');
        if (field.hasValue)
            appendJsonString(out, field.value);
        else
            out += QLatin1String("null");
        out += QLatin1Char(']');
    }
    out += QLatin1Char(']');
    return out;
}

QList<EventField> EventJournal::fieldsFromJson(const QString& text)
{
    QList<EventField> fields;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& pair : array) {
        const QJsonArray parts = pair.toArray();
        EventField field;
        field.name = parts.at(0).toString();
        field.hasValue = !parts.at(1).isNull() && !parts.at(1).isUndefined();
        field.value = parts.at(1).toString();
        fields.append(field);
    }
    return fields;
}

// Forwarding: the rows after a sink's cursor, the cursors themselves and the journal's own id.

namespace {

// Why a statement on `db` failed (or could not be made).
void sayWhy(const SqliteDatabase& db, QString* error)
{
    if (error)
        *error = db ? db.lastError() : QStringLiteral("the event journal is not open");
}

}  // namespace

QString EventJournal::sourceId() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sourceId;
}

std::vector<EventRow> EventJournal::readAfter(qint64 afterId, int limit, QString* error) const
{
    std::vector<EventRow> rows;
    std::lock_guard lock(m_state->readMutex);
    const SqliteDatabase& db = m_state->reader;
    SqliteStatement select(db,
                           "SELECT id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, "
                           "fields FROM events WHERE id > ?1 ORDER BY id LIMIT ?2");
    if (!select) {
        sayWhy(db, error);
        return rows;
    }
    select.bind(1, afterId);
    select.bind(2, static_cast<qint64>(limit));
    while (select.next())
        rows.push_back(rowOf(select));
    if (!select.ok() && error)
        *error = db.lastError();
    return rows;
}

std::vector<SinkCursor> EventJournal::cursors(QString* error) const
{
    std::vector<SinkCursor> found;
    std::lock_guard lock(m_state->readMutex);
    const SqliteDatabase& db = m_state->reader;
    SqliteStatement select(db,
                           "SELECT sink, masked_url, confirmed_id, confirmed_ms, last_error, error_ms FROM "
                           "forward_cursors ORDER BY masked_url, sink");
    if (!select) {
        sayWhy(db, error);
        return found;
    }
    while (select.next())
        found.push_back(
            {select.text(0), select.text(1), select.integer(2), select.integer(3), select.text(4), select.integer(5)});
    if (!select.ok() && error)
        *error = db.lastError();
    return found;
}

std::optional<SinkCursor> EventJournal::cursor(const QString& sink, QString* error) const
{
    for (SinkCursor& cursor : cursors(error))
        if (cursor.sink == sink)
            return cursor;
    return std::nullopt;
}

bool EventJournal::saveCursor(const SinkCursor& cursor, QString* error)
{
    return m_state->writeCursor(cursor, false, error);
}

bool EventJournal::forgetCursor(const QString& sink, QString* error)
{
    if (!cursor(sink, error)) {
        if (error && error->isEmpty())
            *error = QStringLiteral("the journal has no cursor of that sink");
        return false;
    }
    return m_state->writeCursor(SinkCursor{.sink = sink}, true, error);
}

JournalBacklog EventJournal::backlogAfter(qint64 id, QString* error) const
{
    std::lock_guard lock(m_state->readMutex);
    const SqliteDatabase& db = m_state->reader;
    SqliteStatement select(db, "SELECT COUNT(*), COALESCE(MIN(received_ms), 0) FROM events WHERE id > ?1");
    if (!select) {
        sayWhy(db, error);
        return {};
    }
    select.bind(1, id);
    if (!select.next()) {
        if (error)
            *error = db.lastError();
        return {};
    }
    return {select.integer(0), select.integer(1)};
}
