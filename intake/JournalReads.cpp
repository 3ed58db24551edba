// Reads: rows by filter (the log and the lists), health from the terminals' state, and what forwarding reads
// (the rows after a cursor, the cursors, the backlog). All go through the reader's connection.
#include "intake/JournalState.h"
#include "intake/JournalTerminals.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace {

const char* const kSelectRows =
    "SELECT id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields FROM events";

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
    row.event.fields = EventJournal::storedFieldsFrom(select.text(9), row.event.deviceKey, row.event.deviceTime,
                                                      row.event.peer, row.event.personId);
    return row;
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

// Why a statement on `db` failed (or could not be made).
void sayWhy(const SqliteDatabase& db, QString* error)
{
    if (error)
        *error = db ? db.lastError() : QCoreApplication::translate("EventJournal", "事件日志未打开");
}

}  // namespace

bool EventJournal::forEach(const EventFilter& filter, const std::function<bool(const EventRow&)>& row,
                           QString* error) const
{
    return readRows(filter, false, row, error);
}

namespace {

// The rows `filter` selects through the reader, each handed to `row` as the statement stands on it.
bool selectRows(const EventJournal::State& state, const EventFilter& filter, bool newestFirst,
                const std::function<bool(const SqliteStatement&)>& row, QString* error)
{
    std::lock_guard lock(state.readMutex);
    if (!state.reader) {
        if (error)
            *error = QCoreApplication::translate("EventJournal", "事件日志未打开");
        return false;
    }
    SqliteStatement select(state.reader, selectFor(filter, newestFirst));
    if (!select) {
        if (error)
            *error = state.reader.lastError();
        return false;
    }
    bindFilter(select, filter);
    while (select.next())
        if (!row(select))
            return true;
    if (select.ok())
        return true;
    if (error)
        *error = state.reader.lastError();
    return false;
}

}  // namespace

bool EventJournal::readRows(const EventFilter& filter, bool newestFirst,
                            const std::function<bool(const EventRow&)>& row, QString* error) const
{
    return selectRows(
        *m_state, filter, newestFirst, [&row](const SqliteStatement& select) { return row(rowFrom(select)); }, error);
}

bool EventJournal::forEachStored(const EventFilter& filter, const std::function<bool(const StoredEventRow&)>& row,
                                 QString* error) const
{
    StoredEventRow stored;
    return selectRows(
        *m_state, filter, false,
        [&](const SqliteStatement& select) {
            stored.id = select.integer(0);
            stored.receivedUtcMs = select.integer(1);
            stored.kind = select.utf8(2);
            stored.peer = select.utf8(3);
            stored.deviceKey = select.utf8(4);
            stored.personId = select.utf8(5);
            stored.deviceTime = select.utf8(6);
            stored.status = select.utf8(7);
            stored.reason = select.utf8(8);
            stored.fields = select.utf8(9);
            return row(stored);
        },
        error);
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
            *error = QCoreApplication::translate("EventJournal", "事件日志未打开");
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
