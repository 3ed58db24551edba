#include "intake/EventJournal.h"

#include "base/AppSettings.h"
#include "base/DataLocation.h"
#include "base/FileIdentity.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"
#include "base/StoreSchema.h"
#include "intake/DeviceHealthTally.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUuid>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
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

// Each terminal's health as state: updated with each of its rows, so that health never reads the rows.
const char* const kTerminals = R"(
CREATE TABLE terminals (
  device_key TEXT PRIMARY KEY,
  ip TEXT NOT NULL,
  peer TEXT NOT NULL,
  heartbeats TEXT NOT NULL,
  person_count INTEGER NOT NULL,
  face_count INTEGER NOT NULL,
  clock_offset_ms INTEGER,
  last_record_ms INTEGER NOT NULL,
  not_journaled INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX events_kind ON events(kind, received_ms);
)";

bool fillTerminals(const SqliteDatabase& db, QString* error);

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
        .steps = {{kSchema}, {kTerminals, fillTerminals}, {kForwarding}},
        .unstampedTables = {QStringLiteral("events")},
    };
    return schema;
}

const char* const kSelectRows =
    "SELECT id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields FROM events";
const char* const kSelectTerminals =
    "SELECT device_key, ip, peer, heartbeats, person_count, face_count, "
    "clock_offset_ms, last_record_ms, not_journaled FROM terminals ORDER BY device_key";

QString heartbeatsText(const std::deque<qint64>& heartbeats)
{
    QStringList parts;
    for (const qint64 ms : heartbeats)
        parts << QString::number(ms);
    return parts.join(QLatin1Char(','));
}

void loadTally(const SqliteDatabase& db, DeviceHealthTally& tally)
{
    tally = DeviceHealthTally();
    SqliteStatement select(db, kSelectTerminals);
    while (select.next()) {
        DeviceHealthTally::Device& device = tally.device(select.text(0));
        device.ip = select.text(1);
        device.peer = select.text(2);
        for (const QString& part : select.text(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
            device.heartbeats.push_back(part.toLongLong());
        device.personCount = static_cast<int>(select.integer(4));
        device.faceCount = static_cast<int>(select.integer(5));
        if (!select.isNull(6))
            device.clockOffsetMs = select.integer(6);
        device.lastRecordUtcMs = select.integer(7);
        device.notJournaled = static_cast<int>(select.integer(8));
    }
}

bool saveDevice(SqliteStatement& upsert, const QString& key, const DeviceHealthTally::Device& device)
{
    upsert.reset();
    upsert.bind(1, key).bind(2, device.ip).bind(3, device.peer).bind(4, heartbeatsText(device.heartbeats));
    upsert.bind(5, qint64(device.personCount)).bind(6, qint64(device.faceCount));
    if (device.clockOffsetMs)
        upsert.bind(7, *device.clockOffsetMs);
    else
        upsert.bindNull(7);
    upsert.bind(8, device.lastRecordUtcMs).bind(9, qint64(device.notJournaled));
    return upsert.run();
}

const char* const kUpsertTerminal =
    "INSERT OR REPLACE INTO terminals (device_key, ip, peer, heartbeats, person_count, face_count, clock_offset_ms, "
    "last_record_ms, not_journaled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

// A journal from before the terminals' state: works it out once from the rows that decide it (each terminal's
// last heartbeats, its last record and its last event), through the indexes.
bool fillTerminals(const SqliteDatabase& db, QString* error)
{
    SqliteStatement keys(db,
                         "SELECT DISTINCT device_key FROM events WHERE status = 'accepted' AND device_key <> '' "
                         "ORDER BY device_key");
    SqliteStatement rows(db,
                         "SELECT id, received_ms, kind, peer, device_time, fields FROM events WHERE id IN ("
                         "SELECT id FROM events WHERE device_key = ?1 AND kind = 'heartbeat' AND status = "
                         "'accepted' ORDER BY id DESC LIMIT ?2) OR id = (SELECT MAX(id) FROM events WHERE "
                         "device_key = ?1 AND kind IN ('attendance', 'push') AND status = 'accepted') OR id = "
                         "(SELECT MAX(id) FROM events WHERE device_key = ?1 AND status = 'accepted') ORDER BY id");
    SqliteStatement upsert(db, kUpsertTerminal);
    if (!keys || !rows || !upsert) {
        if (error)
            *error = db.lastError();
        return false;
    }
    DeviceHealthTally tally;
    while (keys.next()) {
        const QString key = keys.text(0);
        rows.reset();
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
                event.fields = EventJournal::fieldsFromJson(rows.text(5));
            tally.add(event);
        }
    }
    for (const auto& [key, device] : tally.devices())
        if (!saveDevice(upsert, key, device)) {
            if (error)
                *error = db.lastError();
            return false;
        }
    return keys.ok();
}

QString journalText(const char* text)
{
    return QCoreApplication::translate("EventJournal", text);
}

// One row as the table takes it, encoded on the appending thread so the writer only binds and steps.
struct Pending {
    std::optional<SinkCursor> cursor;  // a sink's cursor to save (or, with `forget`, drop) instead of a row
    bool forget = false;
    qint64 receivedUtcMs = 0;
    QByteArray text[8];  // kind, peer, device_key, person_id, device_time, status, reason, fields
    bool isNull[8] = {};
    EventRecord event;  // for its terminal's state
    std::optional<qint64> clockOffsetMs;  // worked out here too: a time zone lookup per row is not the writer's
    EventJournal::Done done;
    std::shared_ptr<const EventJournal::Runner> runner;  // where `done` runs; none: on the writer thread
};

Pending encode(EventRecord&& event, EventJournal::Done done)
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
    if (event.accepted && !event.deviceKey.isEmpty())
        pending.clockOffsetMs = DeviceHealthTally::clockOffsetOf(event);
    if (event.kind != QLatin1String("heartbeat"))
        event.fields.clear();  // the state reads a heartbeat's fields only
    pending.event = std::move(event);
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

EventRow rowFrom(const SqliteStatement& select)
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

// The journal's own id; with `make`, made first when the file has none yet.
QString sourceIdOf(const SqliteDatabase& db, bool make, QString* error)
{
    if (make) {
        SqliteStatement insert(db, "INSERT OR IGNORE INTO journal_meta (key, value) VALUES ('source', ?1)");
        insert.bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!insert || !insert.run()) {
            *error = db.lastError();
            return QString();
        }
    }
    SqliteStatement select(db, "SELECT value FROM journal_meta WHERE key = 'source'");
    if (!select || !select.next()) {
        *error = select ? QStringLiteral("the journal has no source id") : db.lastError();
        return QString();
    }
    return select.text(0);
}

// The device box's alternatives the statement takes (a name's serial and address come on top of the text).
int devicePartCount(const EventFilter& filter)
{
    return static_cast<int>(std::min<qsizetype>(filter.deviceParts.size(), 16));
}

QByteArray selectFor(const EventFilter& filter, bool newestFirst)
{
    QByteArray sql = kSelectRows;
    sql += " WHERE 1";
    if (!filter.kind.isEmpty())
        sql += " AND kind = ?1";
    if (!filter.deviceKey.isEmpty())
        sql += " AND device_key = ?2";
    if (!filter.personId.isEmpty())
        sql += " AND person_id = ?3";
    // The parts are bound values (?10, ?11, ...), never text of the statement.
    for (int i = 0; i < devicePartCount(filter); ++i) {
        const QByteArray n = QByteArray::number(10 + i);
        sql += (i == 0 ? " AND (" : " OR ") + QByteArray("instr(lower(device_key), lower(?") + n +
            ")) > 0 OR peer = ?" + n;
    }
    if (devicePartCount(filter) > 0)
        sql += ")";
    if (filter.sinceUtcMs)
        sql += " AND received_ms >= ?4";
    if (filter.untilUtcMs)
        sql += " AND received_ms <= ?5";
    if (filter.afterId)
        sql += " AND id > ?6";
    sql += newestFirst ? " ORDER BY id DESC LIMIT ?7" : " ORDER BY id";
    return sql;
}

void bindFilter(SqliteStatement& select, const EventFilter& filter)
{
    select.bindNullable(1, filter.kind);
    select.bindNullable(2, filter.deviceKey);
    select.bindNullable(3, filter.personId);
    select.bind(4, filter.sinceUtcMs.value_or(0));
    select.bind(5, filter.untilUtcMs.value_or(0));
    select.bind(6, filter.afterId.value_or(0));
    select.bind(7, static_cast<qint64>(filter.limit));
    for (int i = 0; i < devicePartCount(filter); ++i)
        select.bind(10 + i, filter.deviceParts[i]);
}

// The log is checkpointed (without blocking commits) once it holds this many pages, and made to start over
// from its beginning once it holds the second number. Should the checkpointer fall behind a writer faster than
// it, the writer itself checkpoints at the third, so that the log stays below 32 MB at any rate.
constexpr int kCheckpointPages = 1000;
constexpr int kRestartPages = 2000;
constexpr int kWriterCheckpointPages = 4000;
constexpr const char* kSizeLimit = "PRAGMA journal_size_limit=8388608";
// Without a commit for this long, the log is emptied and cut to nothing.
constexpr auto kQuiet = std::chrono::milliseconds(2000);
// The longest the writer waits for a group to fill.
constexpr auto kLongestFill = std::chrono::milliseconds(4);
// How often old heartbeat rows are pruned while the writer runs.
constexpr auto kPruneEvery = std::chrono::minutes(10);

// A row some forwarding sink has not confirmed stays, however old.
const char* const kDeleteBefore = "DELETE FROM events WHERE received_ms < ?1 AND id <= "
                                  "(SELECT COALESCE(MIN(confirmed_id), 9223372036854775807) FROM forward_cursors)";
const char* const kDeleteHeartbeatsBefore =
    "DELETE FROM events WHERE kind = 'heartbeat' AND received_ms < ?1 AND id <= "
    "(SELECT COALESCE(MIN(confirmed_id), 9223372036854775807) FROM forward_cursors)";
const char* const kCountBefore = "SELECT COUNT(*) FROM events WHERE received_ms < ?1";

// Through the writer thread's connection would race its commits; a connection of its own waits its turn.
// `heldBack` (when given) gets how many rows before `beforeUtcMs` are left.
int removeBefore(const QString& journalPath, const char* sql, qint64 beforeUtcMs, QString* error,
                 qint64* heldBack = nullptr)
{
    if (journalPath.isEmpty()) {
        if (error)
            *error = QStringLiteral("the event journal is not open");
        return -1;
    }
    SqliteDatabase db;
    if (!db.open(journalPath, SqliteDatabase::Locking::SingleThread, error))
        return -1;
    SqliteStatement remove(db, sql);
    remove.bind(1, beforeUtcMs);
    if (remove.run()) {
        const int removed = db.changes();
        if (heldBack) {
            SqliteStatement left(db, kCountBefore);
            left.bind(1, beforeUtcMs);
            *heldBack = left.next() ? left.integer(0) : 0;
        }
        return removed;
    }
    if (error)
        *error = db.lastError();
    return -1;
}

}  // namespace

struct EventJournal::State {
    mutable std::mutex mutex;  // guards everything below up to `readMutex` but the writer's own db
    std::condition_variable changed;
    std::deque<Pending> queue;
    size_t wakeAt = 1;  // the queue's size at which an append wakes the writer
    bool stopping = false;
    bool running = false;  // the threads are there
    bool opened = false;  // the writer's connection is there
    bool readOnly = false;
    QString path;
    QString waitingReason;
    std::chrono::milliseconds retryInterval{3000};
    std::function<void(const QString&)> notifier;
    std::map<QString, int> notJournaled;
    std::thread writerThread;

    // The writer thread's own (and open()'s and close()'s while it is not running).
    SqliteDatabase writer;
    // Prepared once per connection rather than once per group: a group only binds and steps them.
    std::optional<SqliteStatement> insert;
    std::optional<SqliteStatement> upsert;
    std::optional<SqliteStatement> saveCursor;
    std::optional<SqliteStatement> forgetCursor;
    FileIdentity identity;
    DeviceHealthTally tally;
    std::chrono::steady_clock::time_point lastPrune;

    mutable std::mutex readMutex;
    SqliteDatabase reader;

    // Checkpoints run on a thread of their own, so that a commit never waits for one.
    std::mutex checkpointMutex;  // guards `checkpointer`
    SqliteDatabase checkpointer;
    std::thread checkpointThread;
    std::atomic<int> walPages{0};
    bool checkpointWanted = false;  // under `mutex`
    std::condition_variable checkpointChanged;

    QString sourceId;

    bool openFiles(const QString& journalPath, QString* error);
    void closeFiles(bool reopening = false);
    void writerLoop();
    void checkpointLoop();
    // Saves (or drops) a cursor in the writer's next commit and waits for it.
    bool writeCursor(const SinkCursor& cursor, bool forget, QString* error);
    bool commit(std::deque<Pending>& batch, QString* error);
    bool commitChecked(std::deque<Pending>& batch, QString* error);
    void notify(const QString& text);
    void startThreads();
    void answer(std::deque<Pending>& batch, bool committed, const QString& error);
};

namespace {

// Called by SQLite after each commit with the write-ahead log's size in pages.
int onWalCommit(void* context, sqlite3*, const char*, int pages)
{
    auto* state = static_cast<EventJournal::State*>(context);
    state->walPages = pages;
    if (pages >= kCheckpointPages) {
        std::lock_guard lock(state->mutex);
        state->checkpointWanted = true;
        state->checkpointChanged.notify_one();
    }
    return SQLITE_OK;
}

}  // namespace

bool EventJournal::State::openFiles(const QString& journalPath, QString* error)
{
    SqliteDatabase newWriter;
    SqliteDatabase newReader;
    SqliteDatabase newCheckpointer;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(journalPath), reason);
        return false;
    };
    if (journalPath.isEmpty())
        return fail(QStringLiteral("no journal path"));
    QString reason;
    const auto locking = SqliteDatabase::Locking::SingleThread;
    if (!journalSchema().open(newWriter, journalPath, locking, SqliteDatabase::Sync::Full, &reason))
        return fail(reason);
    // journal_mode answers with the mode it took; a file system without shared memory stays in another mode.
    if (newWriter.journalMode() != QLatin1String("wal"))
        return fail(QStringLiteral("the journal cannot use write-ahead logging"));
    if (!newWriter.exec(kSizeLimit, &reason) || !newReader.open(journalPath, locking, &reason) ||
        !newCheckpointer.open(journalPath, locking, &reason))
        return fail(reason);
    const QString newSource = sourceIdOf(newWriter, true, &reason);
    if (newSource.isEmpty())
        return fail(reason);
    FileIdentity newIdentity;
    if (!newIdentity.take(journalPath))
        return fail(QStringLiteral("the journal file went away while it was opened"));
    sqlite3_wal_autocheckpoint(newWriter.handle(), 0);
    sqlite3_wal_hook(newWriter.handle(), onWalCommit, this);
    loadTally(newWriter, tally);
    identity = std::move(newIdentity);
    {
        std::lock_guard readLock(readMutex);
        reader = std::move(newReader);
    }
    {
        std::lock_guard checkpointLock(checkpointMutex);
        checkpointer = std::move(newCheckpointer);
    }
    insert.reset();
    upsert.reset();
    saveCursor.reset();
    forgetCursor.reset();
    std::lock_guard lock(mutex);
    writer = std::move(newWriter);
    sourceId = newSource;
    opened = true;
    waitingReason.clear();
    return true;
}

void EventJournal::State::closeFiles(bool reopening)
{
    {
        // While the file is opened again, appends keep queueing for it.
        std::lock_guard lock(mutex);
        opened = reopening;
    }
    {
        std::lock_guard checkpointLock(checkpointMutex);
        checkpointer.close();
    }
    {
        std::lock_guard readLock(readMutex);
        reader.close();
    }
    // The last connection to go checkpoints the log into the file and removes it.
    insert.reset();
    upsert.reset();
    saveCursor.reset();
    forgetCursor.reset();
    writer.close();
    identity.release();
    walPages = 0;
}

void EventJournal::State::notify(const QString& text)
{
    std::function<void(const QString&)> told;
    {
        std::lock_guard lock(mutex);
        told = notifier;
    }
    if (told)
        told(text);
}

bool EventJournal::State::commit(std::deque<Pending>& batch, QString* error)
{
    SqliteTransaction transaction(writer, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    if (!insert || !*insert)
        insert.emplace(writer,
                       "INSERT INTO events (received_ms, kind, peer, device_key, person_id, device_time, "
                       "status, reason, fields) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!upsert || !*upsert)
        upsert.emplace(writer, kUpsertTerminal);
    // Cursors go through the writer too: a connection of their own would wait for the write lock, which
    // the writer hardly ever leaves free under load.
    if (!saveCursor || !*saveCursor)
        saveCursor.emplace(writer,
                           "INSERT OR REPLACE INTO forward_cursors (sink, masked_url, confirmed_id, confirmed_ms, "
                           "last_error, error_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!forgetCursor || !*forgetCursor)
        forgetCursor.emplace(writer, "DELETE FROM forward_cursors WHERE sink = ?1");
    bool ok = *insert && *upsert && *saveCursor && *forgetCursor;
    std::map<QString, int> missed;
    {
        std::lock_guard lock(mutex);
        missed.swap(notJournaled);
    }
    std::set<QString> touched;
    for (auto it = batch.begin(); ok && it != batch.end(); ++it) {
        if (it->forget) {
            forgetCursor->bind(1, it->cursor->sink);
            ok = forgetCursor->run();
            forgetCursor->reset();
            continue;
        }
        if (const std::optional<SinkCursor>& cursor = it->cursor) {
            saveCursor->bind(1, cursor->sink).bind(2, cursor->maskedUrl).bind(3, cursor->confirmedId);
            saveCursor->bind(4, cursor->confirmedAtMs).bindNullable(5, cursor->lastError).bind(6, cursor->errorAtMs);
            ok = saveCursor->run();
            saveCursor->reset();
            continue;
        }
        insert->bind(1, it->receivedUtcMs);
        for (int i = 0; i < 8; ++i)
            insert->bindUtf8View(i + 2, it->text[i], it->isNull[i]);
        ok = insert->run();
        insert->reset();
        if (it->event.accepted && !it->event.deviceKey.isEmpty()) {
            tally.add(it->event, it->clockOffsetMs);
            touched.insert(it->event.deviceKey);
        }
    }
    for (const auto& [key, count] : missed) {
        tally.device(key).notJournaled += count;
        touched.insert(key);
    }
    for (auto key = touched.begin(); ok && key != touched.end(); ++key)
        ok = saveDevice(*upsert, *key, tally.devices().at(*key));
    if (ok && transaction.commit(error))
        return true;
    if (error && !ok)
        *error = writer.lastError();
    transaction.rollback();
    loadTally(writer, tally);  // back to what the file holds
    std::lock_guard lock(mutex);
    for (const auto& [key, count] : missed)
        notJournaled[key] += count;
    return false;
}

bool EventJournal::State::commitChecked(std::deque<Pending>& batch, QString* error)
{
    if (!writer) {
        QString reason;
        if (!openFiles(path, &reason)) {
            std::lock_guard lock(mutex);
            opened = false;
            waitingReason = reason;
            if (error)
                *error = reason;
            return false;
        }
    }
    if (!commit(batch, error))
        return false;
    if (identity.stillAt(path))
        return true;
    // Committed into a file that is no longer the journal (removed or replaced): the group goes again into
    // the file at the path, opened or created there, and only that commit counts.
    notify(journalText("事件日志文件 %1 已被删除或替换，已在该位置重新打开").arg(QDir::toNativeSeparators(path)));
    closeFiles(true);
    QString reason;
    if (!openFiles(path, &reason)) {
        std::lock_guard lock(mutex);
        opened = false;
        waitingReason = reason;
        if (error)
            *error = reason;
        return false;
    }
    return commit(batch, error) && identity.stillAt(path);
}

void EventJournal::State::writerLoop()
{
    // A group's senders come back with their next records soon after their answers. Waiting for as many as the
    // last group held (never longer than the last commit took, at most a few milliseconds) fills each commit
    // instead of committing the first comers alone and the rest after them.
    size_t lastGroup = 0;
    std::chrono::steady_clock::duration lastCommit{};
    for (;;) {
        std::deque<Pending> batch;
        bool waiting = false;
        {
            std::unique_lock lock(mutex);
            if (opened) {
                // Appends wake the writer only at these counts, not once per row.
                wakeAt = 1;
                changed.wait(lock, [this] { return stopping || !queue.empty(); });
                const auto fill = std::min<std::chrono::steady_clock::duration>(lastCommit, kLongestFill);
                wakeAt = lastGroup;
                if (!stopping && queue.size() < lastGroup)
                    changed.wait_for(lock, fill, [&] { return stopping || queue.size() >= lastGroup; });
                wakeAt = std::numeric_limits<size_t>::max();  // committing: it looks at the queue itself next
            } else {
                changed.wait_for(lock, retryInterval, [this] { return stopping; });
            }
            if (stopping && queue.empty())
                return;
            batch.swap(queue);
            waiting = !opened;
        }
        if (waiting) {
            QString reason;
            if (openFiles(path, &reason)) {
                notify(journalText("事件日志 %1 已打开").arg(QDir::toNativeSeparators(path)));
            } else {
                std::lock_guard lock(mutex);
                waitingReason = reason;
            }
            if (batch.empty())
                continue;
        }
        QString error;
        const auto began = std::chrono::steady_clock::now();
        const bool committed = commitChecked(batch, &error);
        lastCommit = std::chrono::steady_clock::now() - began;
        lastGroup = batch.size();
        answer(batch, committed, error);
        if (committed && walPages >= kWriterCheckpointPages &&
            sqlite3_wal_checkpoint_v2(writer.handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) ==
                SQLITE_OK)
            walPages = 0;
        if (committed && std::chrono::steady_clock::now() - lastPrune > kPruneEvery) {
            lastPrune = std::chrono::steady_clock::now();
            const int hours = heartbeatRetentionHours();
            if (hours > 0) {
                SqliteStatement remove(writer, kDeleteHeartbeatsBefore);
                remove.bind(1, QDateTime::currentMSecsSinceEpoch() - qint64(hours) * 3600 * 1000).run();
            }
        }
    }
}

void EventJournal::State::answer(std::deque<Pending>& batch, bool committed, const QString& error)
{
    // One hand-off per runner for the whole group, not one per record: the writer takes the next group at once.
    // The batch keeps each runner (and its owner) until every call is over.
    std::vector<std::pair<const Runner*, std::vector<Done>>> byRunner;
    for (Pending& pending : batch) {
        if (!pending.done)
            continue;
        if (!pending.runner) {
            pending.done(committed, error);
            continue;
        }
        auto group = std::find_if(byRunner.begin(), byRunner.end(),
                                  [&](const auto& entry) { return entry.first == pending.runner.get(); });
        if (group == byRunner.end()) {
            byRunner.emplace_back(pending.runner.get(), std::vector<Done>());
            group = std::prev(byRunner.end());
            group->second.reserve(batch.size());
        }
        group->second.push_back(std::move(pending.done));
    }
    for (auto& [runner, dones] : byRunner)
        (*runner)([dones = std::move(dones), committed, error] {
            for (const Done& done : dones)
                done(committed, error);
        });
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
    bool hasRead = false;
    for (;;) {
        bool wanted = false;
        {
            std::unique_lock lock(mutex);
            wanted = checkpointChanged.wait_for(lock, kQuiet, [this] { return stopping || checkpointWanted; });
            if (stopping)
                return;
            checkpointWanted = false;
        }
        std::lock_guard checkpointLock(checkpointMutex);
        if (!checkpointer) {
            hasRead = false;
            continue;
        }
        if (!hasRead) {
            // A connection that has never read the database has no view of the log: its checkpoints do nothing.
            SqliteStatement look(checkpointer, "SELECT COUNT(*) FROM sqlite_master");
            hasRead = look.next();
        }
        if (!wanted) {
            // Quiet: empty the log and cut the file to nothing.
            if (walPages > 0 &&
                sqlite3_wal_checkpoint_v2(checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                          nullptr) == SQLITE_OK)
                walPages = 0;
            continue;
        }
        // Passive copies what no reader needs any more and never blocks the writer; past the second mark the
        // log is made to start over (a short wait for the writer) so that it cannot keep growing.
        int logPages = 0;
        int copied = 0;
        sqlite3_wal_checkpoint_v2(checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
        if (logPages >= kRestartPages)
            sqlite3_wal_checkpoint_v2(checkpointer.handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    }
}

void EventJournal::State::startThreads()
{
    stopping = false;
    checkpointWanted = false;
    running = true;
    lastPrune = std::chrono::steady_clock::now();  // the opener prunes at start (pruneByRetention)
    writerThread = std::thread([this] { writerLoop(); });
    checkpointThread = std::thread([this] { checkpointLoop(); });
}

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
    return AppSettings::text(QStringLiteral("event_journal_path"));
}

int EventJournal::retentionDays()
{
    return AppSettings::integer(QStringLiteral("event_retention_days"));
}

int EventJournal::heartbeatRetentionHours()
{
    return AppSettings::integer(QStringLiteral("heartbeat_retention_hours"));
}

bool EventJournal::open(const QString& path, QString* error)
{
    return start(path, false, error);
}

bool EventJournal::openAndKeepTrying(const QString& path, QString* error)
{
    return start(path, true, error);
}

bool EventJournal::start(const QString& path, bool keepTrying, QString* error)
{
    close();
    State& state = *m_state;
    QString reason;
    const bool opened = state.openFiles(path, &reason);
    if (!opened) {
        if (error)
            *error = reason;
        if (!keepTrying || path.isEmpty())
            return false;
    }
    {
        std::lock_guard lock(state.mutex);
        state.path = path;
        state.readOnly = false;
        state.waitingReason = opened ? QString() : reason;
    }
    state.startThreads();
    return opened;
}

bool EventJournal::openReadOnly(const QString& path, QString* error)
{
    close();
    SqliteDatabase reader;
    QString reason;
    if (!journalSchema().openReadOnly(reader, path, SqliteDatabase::Locking::SingleThread, &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    std::lock_guard lock(m_state->mutex);
    std::lock_guard readLock(m_state->readMutex);
    m_state->reader = std::move(reader);
    m_state->sourceId = sourceIdOf(m_state->reader, false, &reason);
    m_state->path = path;
    m_state->readOnly = true;
    return true;
}

void EventJournal::close()
{
    State& state = *m_state;
    bool running = false;
    {
        std::lock_guard lock(state.mutex);
        running = state.running;
        state.stopping = true;
    }
    if (running) {
        state.changed.notify_all();
        state.checkpointChanged.notify_all();
        state.writerThread.join();  // commits what is still queued first
        state.checkpointThread.join();
    }
    state.closeFiles();
    std::lock_guard lock(state.mutex);
    state.running = false;
    state.readOnly = false;
    state.path.clear();
    state.waitingReason.clear();
}

bool EventJournal::isOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->opened || (m_state->readOnly && m_state->reader);
}

QString EventJournal::path() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

QString EventJournal::waitingReason() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waitingReason;
}

void EventJournal::setRetryInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_state->mutex);
    m_state->retryInterval = interval;
}

void EventJournal::setNotifier(std::function<void(const QString&)> notifier)
{
    std::lock_guard lock(m_state->mutex);
    m_state->notifier = std::move(notifier);
}

void EventJournal::appendAsync(EventRecord event, Done done)
{
    appendAsync(std::move(event), std::move(done), nullptr);
}

void EventJournal::appendAsync(EventRecord event, Done done, std::shared_ptr<const Runner> runner)
{
    Pending pending = encode(std::move(event), std::move(done));  // outside the lock: appenders run side by side
    pending.runner = std::move(runner);
    QString reason = QStringLiteral("the event journal is not open");
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->opened && !m_state->stopping) {
            m_state->queue.push_back(std::move(pending));
            if (m_state->queue.size() >= m_state->wakeAt)
                m_state->changed.notify_one();
            return;
        }
        if (!m_state->waitingReason.isEmpty())
            reason = m_state->waitingReason;
    }
    if (pending.done)
        pending.done(false, reason);
}

bool EventJournal::append(EventRecord event, QString* error)
{
    return waitForDone([&](Done done) { appendAsync(std::move(event), std::move(done)); }, error);
}

void EventJournal::noteNotJournaled(const QString& deviceKey)
{
    if (deviceKey.isEmpty())
        return;
    std::lock_guard lock(m_state->mutex);
    ++m_state->notJournaled[deviceKey];
}

bool EventJournal::forEach(const EventFilter& filter, const std::function<bool(const EventRow&)>& row,
                           QString* error) const
{
    return readRows(filter, false, row, error);
}

bool EventJournal::readRows(const EventFilter& filter, bool newestFirst,
                            const std::function<bool(const EventRow&)>& row, QString* error) const
{
    std::lock_guard lock(m_state->readMutex);
    if (!m_state->reader) {
        if (error)
            *error = QStringLiteral("the event journal is not open");
        return false;
    }
    SqliteStatement select(m_state->reader, selectFor(filter, newestFirst));
    if (!select) {
        if (error)
            *error = m_state->reader.lastError();
        return false;
    }
    bindFilter(select, filter);
    while (select.next())
        if (!row(rowFrom(select)))
            return true;
    if (select.ok())
        return true;
    if (error)
        *error = m_state->reader.lastError();
    return false;
}

std::vector<EventRow> EventJournal::query(const EventFilter& filter, QString* error) const
{
    // With a limit the newest rows are read, newest first, and handed back oldest first.
    std::vector<EventRow> rows;
    const bool newest = filter.limit > 0;
    readRows(
        filter, newest,
        [&rows](const EventRow& row) {
            rows.push_back(row);
            return true;
        },
        error);
    if (newest)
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
    // One small row per terminal, kept up to date by the writer: never the events themselves.
    DeviceHealthTally tally;
    loadTally(m_state->reader, tally);
    return tally.result(now, fallbackIntervalMs);
}

QStringList EventJournal::readPlans() const
{
    QStringList plans;
    std::lock_guard lock(m_state->readMutex);
    EventFilter live;
    live.afterId = 0;
    live.limit = 1;
    for (const QByteArray& sql : {QByteArray(kSelectTerminals), selectFor(live, true)}) {
        SqliteStatement explain(m_state->reader, "EXPLAIN QUERY PLAN " + sql);
        bindFilter(explain, live);
        QStringList steps;
        while (explain.next())
            steps << explain.text(3);
        plans << steps.join(QLatin1String("; "));
    }
    return plans;
}

int EventJournal::prune(qint64 beforeUtcMs, QString* error, qint64* heldBack)
{
    return removeBefore(path(), kDeleteBefore, beforeUtcMs, error, heldBack);
}

int EventJournal::pruneHeartbeats(qint64 beforeUtcMs, QString* error)
{
    return removeBefore(path(), kDeleteHeartbeatsBefore, beforeUtcMs, error);
}

int EventJournal::pruneByRetention(QString* error, qint64* heldBack)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const int hours = heartbeatRetentionHours();
    int removed = 0;
    if (hours > 0) {
        removed = pruneHeartbeats(now - qint64(hours) * 3600 * 1000, error);
        if (removed < 0)
            return -1;
    }
    const int days = retentionDays();
    if (days <= 0)
        return removed;
    const int older = prune(now - qint64(days) * 24 * 3600 * 1000, error, heldBack);
    return older < 0 ? -1 : removed + older;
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
        rows.push_back(rowFrom(select));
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
