// Reads: rows by filter (the log and the lists), health from the terminals' state, and what forwarding reads
// (the rows after a cursor, the cursors, the backlog). All go through the reader's connection.
#include "intake/JournalRowForm.h"
#include "intake/JournalState.h"
#include "intake/JournalTerminals.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <unordered_map>

namespace {

// The stored columns; the sender's and the person's texts are looked up by RowTexts, which remembers them.
const char* const kSelectRows =
    "SELECT r.id, r.received_ms, r.kind, r.source, r.person, r.device_time, r.status, r.reason, r.fields "
    "FROM event_rows r";

// Both have static storage, so a row's status can view them without a copy.
constexpr QByteArrayView kAccepted("accepted");
constexpr QByteArrayView kRejected("rejected");

// A row's texts from its stored form: the kind and verdict of their numbers, the sender and the person of their
// ids, each id looked up once per read (in the read's own snapshot) and then remembered.
class RowTexts {
public:
    explicit RowTexts(const SqliteDatabase& db)
        : m_source(db, "SELECT device_key, peer FROM event_sources WHERE id = ?1")
        , m_person(db, "SELECT person_id FROM event_persons WHERE id = ?1")
    {
    }

    // Fills `row` with views, not copies: into the statement's current row, the two maps or the
    // constants. They hold for this row only; the next step of `select` or a cleared person map
    // ends them.
    void fill(const SqliteStatement& select, StoredEventRow& row)
    {
        row.id = select.integer(0);
        row.receivedUtcMs = select.integer(1);
        // The column holds a number or a text. A number outside the list gives a view without
        // data, and the column is then read as text.
        const QByteArrayView kind =
            select.isInteger(2) ? JournalRowForm::kindText(select.integer(2)) : QByteArrayView();
        row.kind = kind.data() ? kind : select.utf8(2);
        // No source id means the row had neither deviceKey nor address, so both become null views.
        if (select.isNull(3)) {
            row.deviceKey = row.peer = QByteArrayView();
        } else {
            const auto& [key, peer] = source(select.integer(3));
            row.deviceKey = key;
            row.peer = peer;
        }
        row.personId = select.isNull(4) ? QByteArrayView() : QByteArrayView(person(select.integer(4)));
        // Only the integers 1 and 0 are verdicts; another integer, like a text, is passed on as
        // the column's text.
        if (select.isInteger(6))
            row.status = select.integer(6) == 1 ? kAccepted : select.integer(6) == 0 ? kRejected : select.utf8(6);
        else
            row.status = select.utf8(6);
        // A time stored as an integer is turned back into its digits by SQLite here.
        row.deviceTime = select.utf8(5);
        row.reason = select.utf8(7);
        row.fields = select.utf8(8);
    }

private:
    // Past this many persons remembered, they are forgotten and looked up again.
    static constexpr size_t kPersonsKept = 200000;

    const std::pair<QByteArray, QByteArray>& source(qint64 id)
    {
        auto found = m_sources.find(id);
        if (found != m_sources.end())
            return found->second;
        // An id without a row leaves two null texts, which are remembered too, so the miss is not
        // looked up again.
        std::pair<QByteArray, QByteArray> texts;
        // SQLite takes new bindings only on a statement that has been reset since its last step.
        m_source.reset();
        m_source.bind(1, id);
        if (m_source.next())
            texts = {m_source.utf8(0).toByteArray(), m_source.utf8(1).toByteArray()};
        // The texts were copied above because the statement's own views end with this reset.
        m_source.reset();
        return m_sources.emplace(id, std::move(texts)).first->second;
    }

    const QByteArray& person(qint64 id)
    {
        auto found = m_persons.find(id);
        if (found != m_persons.end())
            return found->second;
        // Checked only for an id not yet known: with 200000 remembered, the next new one empties
        // the map and is then its single entry. This frees the text the previous row's personId
        // pointed to, which `fill` replaces at once.
        if (m_persons.size() >= kPersonsKept)
            m_persons.clear();
        QByteArray text;
        m_person.reset();
        m_person.bind(1, id);
        if (m_person.next())
            text = m_person.utf8(0).toByteArray();
        m_person.reset();
        return m_persons.emplace(id, std::move(text)).first->second;
    }

    SqliteStatement m_source;
    SqliteStatement m_person;
    // References to the elements of an unordered_map survive its growth, so the views `fill` hands
    // out are not broken by a later insertion.
    std::unordered_map<qint64, std::pair<QByteArray, QByteArray>> m_sources;
    std::unordered_map<qint64, QByteArray> m_persons;
};

// Keeps null and empty apart: a view without data becomes a null string, an empty view with data
// an empty one.
QString textOf(QByteArrayView utf8)
{
    return utf8.data() ? QString::fromUtf8(utf8) : QString();
}

// Copies a row out of its views, so the result outlives the statement. The columns are converted
// first because the stored fields leave out what the columns hold, and storedFieldsFrom needs
// those texts to put it back.
EventRow rowFrom(const StoredEventRow& stored)
{
    EventRow row;
    row.id = stored.id;
    row.event.receivedUtcMs = stored.receivedUtcMs;
    row.event.kind = textOf(stored.kind);
    row.event.peer = textOf(stored.peer);
    row.event.deviceKey = textOf(stored.deviceKey);
    row.event.personId = textOf(stored.personId);
    row.event.deviceTime = textOf(stored.deviceTime);
    // A status that is neither verdict also reads as not accepted.
    row.event.accepted = stored.status == QByteArrayView("accepted");
    row.event.reason = textOf(stored.reason);
    row.event.fields = EventJournal::storedFieldsFrom(textOf(stored.fields), row.event.deviceKey, row.event.deviceTime,
                                                      row.event.peer, row.event.personId);
    return row;
}

// The device box's alternatives the statement takes (a name's serial and address come on top of the text).
int devicePartCount(const EventFilter& filter)
{
    // At most 16 parts count, numbered ?10 to ?25; further ones are ignored. selectFor and
    // bindFilter both ask here, so placeholders and bound values stay in step.
    return static_cast<int>(std::min<qsizetype>(filter.deviceParts.size(), 16));
}

// Each filter on the stored columns, so that the indexes serve them: the kind as its number (a number of the
// fixed list, never outside text), the deviceKey and the person by their ids.
QByteArray selectFor(const EventFilter& filter, bool newestFirst)
{
    QByteArray sql = kSelectRows;
    // Always true, so that each condition below can simply start with AND.
    sql += " WHERE 1";
    if (!filter.kind.isEmpty()) {
        // A kind without a number is stored as text and is compared with the bound text instead.
        const int code = JournalRowForm::kindCode(filter.kind.toUtf8());
        sql += code ? " AND r.kind = " + QByteArray::number(code) : QByteArray(" AND r.kind = ?1");
    }
    if (!filter.deviceKey.isEmpty())
        sql += " AND r.source IN (SELECT id FROM event_sources WHERE device_key = ?2)";
    if (!filter.personId.isEmpty())
        sql += " AND r.person = (SELECT id FROM event_persons WHERE person_id = ?3)";
    // The parts are bound values (?10, ?11, ...), never text of the statement.
    for (int i = 0; i < devicePartCount(filter); ++i) {
        // A part matches anywhere in the deviceKey, ignoring case, or the whole address exactly.
        // For two parts the text becomes "r.source IN (SELECT ... WHERE instr(...?10...) > 0 OR
        // peer = ?10 OR instr(...?11...) > 0 OR peer = ?11)"; the parenthesis opened with the
        // first part is closed after the loop, which keeps the ORs apart from the other
        // conditions.
        const QByteArray n = QByteArray::number(10 + i);
        sql += (i == 0 ? " AND r.source IN (SELECT id FROM event_sources WHERE " : " OR ") +
            QByteArray("instr(lower(device_key), lower(?") + n + ")) > 0 OR peer = ?" + n;
    }
    if (devicePartCount(filter) > 0)
        sql += ")";
    if (filter.sinceUtcMs)
        sql += " AND r.received_ms >= ?4";
    if (filter.untilUtcMs)
        sql += " AND r.received_ms <= ?5";
    if (filter.afterId)
        sql += " AND r.id > ?6";
    // Only the newest-first form has a LIMIT; reading oldest first ignores the filter's limit.
    sql += newestFirst ? " ORDER BY r.id DESC LIMIT ?7" : " ORDER BY r.id";
    return sql;
}

// Uses the fixed numbers of selectFor, so the two must change together. The zeros that stand in
// for absent times and ids are never compared, since selectFor leaves those conditions out.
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

// Reads oldest first and without the filter's limit, until `row` returns false.
bool EventJournal::forEach(const EventFilter& filter, const std::function<bool(const EventRow&)>& row,
                           QString* error) const
{
    return readRows(filter, false, row, error);
}

namespace {

// The rows `filter` selects through the reader, each handed to `row` as the statement stands on it.
bool selectRows(const EventJournal::State& state, const EventFilter& filter, bool newestFirst,
                const std::function<bool(const StoredEventRow&)>& row, QString* error)
{
    // Held until the last row is handed over, so a slow callback keeps other users of the reader
    // waiting.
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
    RowTexts texts(state.reader);
    StoredEventRow stored;
    while (select.next()) {
        texts.fill(select, stored);
        // A callback that ends the read early is a success, not an error.
        if (!row(stored))
            return true;
    }
    // next() returns false both at the end and on a failure; ok() tells which it was.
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
        *m_state, filter, newestFirst, [&row](const StoredEventRow& stored) { return row(rowFrom(stored)); }, error);
}

// Spares the conversion to EventRow; the callback must copy whatever text it wants to keep past
// its return.
bool EventJournal::forEachStored(const EventFilter& filter, const std::function<bool(const StoredEventRow&)>& row,
                                 QString* error) const
{
    return selectRows(*m_state, filter, false, row, error);
}

std::vector<EventRow> EventJournal::query(const EventFilter& filter, QString* error) const
{
    // With a limit the newest rows are read, newest first, and handed back oldest first.
    std::vector<EventRow> rows;
    // With limit 3 and ids 1 to 10, the statement gives 10, 9, 8 and the reversal below returns 8,
    // 9, 10. A limit of 0 or less reads every matching row, already oldest first.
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

// Returns SQLite's plan for two statements, the terminals' state and the newest rows after an id,
// as one line each.
QStringList EventJournal::readPlans() const
{
    QStringList plans;
    std::lock_guard lock(m_state->readMutex);
    EventFilter live;
    // An id of 0 is still a set value, so the condition on r.id is part of the explained
    // statement.
    live.afterId = 0;
    live.limit = 1;
    for (const QByteArray& sql : {QByteArray(kSelectTerminals), selectFor(live, true)}) {
        SqliteStatement explain(m_state->reader, "EXPLAIN QUERY PLAN " + sql);
        bindFilter(explain, live);
        QStringList steps;
        // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step.
        while (explain.next())
            steps << explain.text(3);
        plans << steps.join(QLatin1String("; "));
    }
    return plans;
}

QString EventJournal::sourceId() const
{
    // The id is held in memory under `mutex`, so asking for it does not wait for a read that holds
    // readMutex.
    std::lock_guard lock(m_state->mutex);
    return m_state->sourceId;
}

// Returns up to `limit` rows in id order, so the last row's id serves as `afterId` of the next
// call. Ids may have gaps: after 100 the next row can be 105.
std::vector<EventRow> EventJournal::readAfter(qint64 afterId, int limit, QString* error) const
{
    std::vector<EventRow> rows;
    std::lock_guard lock(m_state->readMutex);
    const SqliteDatabase& db = m_state->reader;
    SqliteStatement select(db, QByteArray(kSelectRows) + " WHERE r.id > ?1 ORDER BY r.id LIMIT ?2");
    if (!select) {
        sayWhy(db, error);
        return rows;
    }
    select.bind(1, afterId);
    select.bind(2, static_cast<qint64>(limit));
    RowTexts texts(db);
    StoredEventRow stored;
    while (select.next()) {
        texts.fill(select, stored);
        rows.push_back(rowFrom(stored));
    }
    // Rows read before a failure are still returned, so `error` is what shows that the list was
    // cut short.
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

// No value means either no such sink or a failed read. `error` is written only on a failure, so
// pass it in empty to tell the two apart.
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
    // MIN over no rows is NULL, so COALESCE makes an empty backlog {0, 0}. With rows 101 to 103
    // after id 100 the count is 3, and the time is the smallest of the three, not necessarily that
    // of row 101.
    SqliteStatement select(db, "SELECT COUNT(*), COALESCE(MIN(received_ms), 0) FROM event_rows WHERE id > ?1");
    if (!select) {
        sayWhy(db, error);
        return {};
    }
    select.bind(1, id);
    // An aggregate without GROUP BY gives one row even for an empty table, so no row here means a
    // failure.
    if (!select.next()) {
        if (error)
            *error = db.lastError();
        return {};
    }
    return {select.integer(0), select.integer(1)};
}
