/*
 * Keeps exchanges in an SQLite file and reads them back by filter, by id or per terminal. A row on
 * its way in gets its terminal's serial, is masked, then cut to the kept length, and only then
 * inserted; on the way out readEntry() rebuilds the entry from the columns. Appends check
 * afterwards that the file at the path is still the one they opened, and write again if it is not.
 * One mutex in State guards the connection: public methods that use it take the lock, and State's
 * own functions count on it being held. open() or openReadOnly() comes before reading or writing.
 */
#include "history/HistoryStore.h"

#include "base/AppSettings.h"
#include "base/DataLocation.h"
#include "base/FileIdentity.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/StoreSchema.h"
#include "client/CallOutcome.h"
#include "history/ExchangeMask.h"
#include "history/HistoryDigest.h"

#include "base/SqliteTransaction.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <mutex>

namespace {

// Sixty-four bits wide, so that days times this stays exact: 30 days are 2592000000 ms, more than
// a 32-bit int holds.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// A write-ahead log up to this size is left for the next opener rather than folded in at close.
constexpr qint64 kLogKeptAtClose = 1024 * 1024;

// AUTOINCREMENT never hands out an id again, even after its row was pruned, so a remembered id
// cannot come to name another exchange in the same file. serials holds one row per address, the
// last serial learnt there, and prune() leaves it alone.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL,
  source TEXT NOT NULL,
  ip TEXT NOT NULL,
  serial TEXT NOT NULL DEFAULT '',
  op TEXT NOT NULL,
  args TEXT NOT NULL,
  outcome INTEGER NOT NULL,
  transport_fault INTEGER NOT NULL,
  rlt_msg TEXT NOT NULL,
  duration_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS history_time ON history(time_ms);
CREATE INDEX IF NOT EXISTS history_ip ON history(ip);
CREATE TABLE IF NOT EXISTS serials (
  ip TEXT PRIMARY KEY,
  serial TEXT NOT NULL,
  seen_ms INTEGER NOT NULL
);
)sql";

// Version 2: what was cut from a long reply (its whole length and digest; NULL when it was kept whole).
const char* const kCutColumns = R"sql(
ALTER TABLE history ADD COLUMN rlt_msg_bytes INTEGER;
ALTER TABLE history ADD COLUMN rlt_msg_sha256 TEXT;
)sql";

// Version 3: an outcome of 2 is a lookup that found nothing ("absent"), no failure; the rows of earlier
// versions that were such lookups are marked so. The words match isAbsentLookup().
const char* const kAbsentOutcome = R"sql(
UPDATE history SET outcome = 2
 WHERE outcome = 0 AND transport_fault = 0 AND op IN ('findPerson', 'findFace')
   AND (lower(rlt_msg) LIKE '%not found%' OR lower(rlt_msg) LIKE '%not exist%' OR lower(rlt_msg) LIKE '%no such%'
        OR rlt_msg LIKE '%不存在%' OR rlt_msg LIKE '%未找到%');
)sql";

// Built once, on first use. The steps stand in version order; a step that adds a column to history
// also needs it in kColumns, in readEntry() and in the INSERT of State::insert() if it is to be
// kept and read.
const StoreSchema& historySchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525648,  // "MRVH"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的操作历史"),
        .steps = {{kSchema}, {kCutColumns}, {kAbsentOutcome}},
        .unstampedTables = {QStringLiteral("history"), QStringLiteral("serials")},
    };
    return schema;
}

// readEntry() reads by position in this list: id is 0, args 6, outcome 7, the cut's length 11 and
// its digest 12. A new column goes at the end, or the indexes there move.
const char* const kColumns = "id, time_ms, source, ip, serial, op, args, outcome, transport_fault, rlt_msg, "
                             "duration_ms, rlt_msg_bytes, rlt_msg_sha256";

// Cuts `text` to at most `limit` bytes of UTF-8 (at a character's start) and says what it was. `known` is
// text's UTF-8 when the caller has it already (else empty).
std::optional<HistoryCut> cutText(QString& text, qsizetype limit, const QByteArray& known = {})
{
    // A UTF-16 unit is at most three bytes of UTF-8: shorter texts need no look at their bytes.
    if (text.size() * 3 <= limit)
        return std::nullopt;
    const QByteArray utf8 = known.isEmpty() ? text.toUtf8() : known;
    if (utf8.size() <= limit)
        return std::nullopt;
    // Example with a limit of 8192: when a three-byte character starts at byte 8191, byte 8192 is
    // a continuation byte, so end steps back to 8191 and the character is left out whole. The text
    // is longer than the limit here, so utf8[end] exists.
    qsizetype end = limit;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;  // a continuation byte: the character began before
    HistoryCut cut{utf8.size(), QString::fromLatin1(HistoryDigest::sha256Hex(utf8))};
    text = QString::fromUtf8(utf8.constData(), end);
    return cut;
}

HistoryEntry readEntry(const SqliteStatement& statement)
{
    HistoryEntry entry;
    entry.id = statement.integer(0);
    entry.timeUtcMs = statement.integer(1);
    entry.source = statement.text(2);
    entry.ip = statement.text(3);
    entry.serial = statement.text(4);
    entry.op = statement.text(5);
    entry.outcome = statement.integer(7) == 1;
    entry.absent = statement.integer(7) == 2;
    entry.transportFault = statement.integer(8) != 0;
    entry.message = statement.text(9);
    entry.durationMs = statement.integer(10);
    if (!statement.isNull(11))
        entry.messageCut = HistoryCut{statement.integer(11), statement.text(12)};
    entry.args = HistoryStore::argsFromJson(statement.text(6), &entry.argCuts);
    return entry;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The serial a successful getDeviceKey reply names: its `data` text.
QString serialFromReply(const QString& message)
{
    // Text that is no JSON object, or a data that is no string, ends as an empty serial, which the
    // caller takes as not answered.
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    return data.isString() ? data.toString() : QString();
}

bool isCloudRoot(const QString& target)
{
    return target.contains(QLatin1String("://"));
}

// Every condition is a bound parameter; an unset one matches everything.
QByteArray selectFor(const HistoryFilter& filter, bool newestFirst)
{
    // Numbered parameters let one bound value be used twice. The values that switch a condition
    // off are the empty text for 1 and 2, a negative number for 3, and NULL for 4 and 5, which is
    // what SQLite takes for a parameter never bound.
    QByteArray sql = QByteArray("SELECT ") + kColumns +
        " FROM history WHERE (?1 = '' OR ip = ?1 OR serial = ?1) AND (?2 = '' OR op = ?2)"
        " AND (?3 < 0 OR outcome = ?3) AND (?4 IS NULL OR time_ms >= ?4) AND (?5 IS NULL OR time_ms <= ?5)";
    // A limit has to keep the newest rows, so it goes with the descending order. Ids grow as rows
    // are added, so this is the order of writing, not of time_ms.
    sql += newestFirst ? " ORDER BY id DESC" : " ORDER BY id";
    if (newestFirst && filter.limit > 0)
        sql += " LIMIT " + QByteArray::number(filter.limit);
    return sql;
}

void bindFilter(SqliteStatement& statement, const HistoryFilter& filter)
{
    statement.bind(1, filter.device);
    statement.bind(2, filter.op);
    // absent wins over outcome: 2 picks the lookups that found nothing, 1 the successes, 0 the
    // failures without those lookups, and -1 switches the condition off.
    statement.bind(3, qint64(filter.absent ? 2 : filter.outcome ? (*filter.outcome ? 1 : 0) : -1));
    if (filter.sinceUtcMs)
        statement.bind(4, *filter.sinceUtcMs);
    if (filter.untilUtcMs)
        statement.bind(5, *filter.untilUtcMs);
}

}  // namespace

struct HistoryStore::State {
    mutable std::mutex mutex;
    SqliteDatabase db;
    QString path;
    FileIdentity identity;  // of a store open for writing

    // After a write: the file at the path is still ours, or it is opened (created) again there and `write`
    // runs again into it, so that what is reported kept is in the file that is there.
    template <typename Write> bool keptAtPath(Write write, QString* error)
    {
        // The usual case. Otherwise the rows just written went into a file that is no longer at
        // the path, such as one deleted while the program runs, and they are written once more
        // into the one opened there; that second write is not checked again.
        if (identity.stillAt(path))
            return true;
        QString reason;
        if (!historySchema().open(db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Normal,
                                  &reason) ||
            !identity.take(path)) {
            setError(error, QStringLiteral("%1: %2").arg(path, reason));
            return false;
        }
        return write();
    }

    QString lastError() const { return db.lastError(); }
    qint64 insert(const HistoryEntry& entry, QString* error);
    qsizetype keptBytes = 8192;  // read once at open
    QString serialFor(const QString& ip) const
    {
        SqliteStatement statement(db, "SELECT serial FROM serials WHERE ip = ?1");
        statement.bind(1, ip);
        return statement.next() ? statement.text(0) : QString();
    }
};

HistoryStore::HistoryStore()
    : m_state(std::make_unique<State>())
{
}

HistoryStore::~HistoryStore()
{
    // Folding the log in costs two flushes to disk, more than a command's whole exchange: a small log waits
    // for the next program that opens the history (or for this one's checkpoints while it runs).
    std::lock_guard lock(m_state->mutex);
    // A missing log has size 0 and counts as small. The setting must be made before db is
    // destroyed with m_state, after this body. At 1048576 bytes or more it is left as it is.
    if (m_state->db.isOpen() && QFileInfo(m_state->path + QStringLiteral("-wal")).size() < kLogKeptAtClose)
        m_state->db.setCheckpointOnClose(false);
}

QString HistoryStore::defaultPath()
{
    return AppSettings::text(QStringLiteral("history_path"));
}

int HistoryStore::retentionDays()
{
    return AppSettings::integer(QStringLiteral("history_retention_days"));
}

bool HistoryStore::open(const QString& path, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    // An earlier store is closed first, so a failed open leaves this object with no database
    // rather than the old one.
    m_state->db.close();
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no history path (the data folder could not be created)"));
        return false;
    }
    QString reason;
    if (!historySchema().open(m_state->db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Normal,
                              &reason)) {
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
        m_state->db.close();
        return false;
    }
    m_state->keptBytes = keptBytes();
    m_state->path = path;
    m_state->identity.take(path);
    return true;
}

bool HistoryStore::openReadOnly(const QString& path, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    m_state->db.close();
    m_state->identity.release();
    QString reason;
    if (!historySchema().openReadOnly(m_state->db, path, SqliteDatabase::Locking::Serialized, &reason)) {
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
        return false;
    }
    m_state->path = path;
    return true;
}

bool HistoryStore::isOpen() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->db.isOpen();
}

int HistoryStore::synchronousLevel() const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen())
        return -1;
    SqliteStatement statement(m_state->db, "PRAGMA synchronous");
    return statement.next() ? static_cast<int>(statement.integer(0)) : -1;
}

QString HistoryStore::path() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

qint64 HistoryStore::append(const HistoryEntry& entry, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    qint64 id = m_state->insert(entry, error);
    // When the file was replaced, the row gets its id from the new file, and that one is returned.
    // An id of 0 means it was not kept.
    if (id != 0 && !m_state->keptAtPath([&] { return (id = m_state->insert(entry, error)) != 0; }, error))
        return 0;
    return id;
}

bool HistoryStore::appendAll(const std::vector<HistoryEntry>& entries, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return false;
    }
    // One commit for the lot: the history is a log, and a commit per row costs more than the exchange it keeps.
    auto write = [&] {
        // Each run begins its own transaction, so keptAtPath() can call write again on the
        // reopened database. A row that fails returns before the commit, so a batch is kept whole
        // or not at all.
        SqliteTransaction transaction(m_state->db, SqliteTransaction::Kind::Immediate, error);
        if (!transaction.begun())
            return false;
        for (const HistoryEntry& entry : entries)
            if (m_state->insert(entry, error) == 0)
                return false;
        return transaction.commit(error);
    };
    return write() && m_state->keptAtPath(write, error);
}

// The callback runs under the mutex, so it must not call this store, which would hang. Rows come
// oldest first and one at a time, without being gathered; a false from the callback ends the walk
// and still counts as success.
bool HistoryStore::forEach(const HistoryFilter& filter, const std::function<bool(const HistoryEntry&)>& entry,
                           QString* error) const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return false;
    }
    SqliteStatement statement(m_state->db, selectFor(filter, false));
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return false;
    }
    bindFilter(statement, filter);
    while (statement.next())
        if (!entry(readEntry(statement)))
            return true;
    if (statement.ok())
        return true;
    setError(error, m_state->lastError());
    return false;
}

qint64 HistoryStore::State::insert(const HistoryEntry& given, QString* error)
{
    if (!db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return 0;
    }
    // A copy, because the caller's entry is used again when keptAtPath() repeats the write, and
    // must still be unmasked and uncut then.
    HistoryEntry entry = given;
    QString serial = entry.serial;
    if (!isCloudRoot(entry.ip)) {
        // Read before masking and cutting, because a reply that was cut no longer parses as JSON.
        // The answered serial replaces both the one kept for the address and the one the entry
        // came with.
        if (entry.op == QLatin1String("getDeviceKey") && entry.outcome) {
            const QString answered = serialFromReply(entry.message);
            if (!answered.isEmpty()) {
                SqliteStatement remember(db,
                                         "INSERT INTO serials(ip, serial, seen_ms) VALUES(?1, ?2, ?3) "
                                         "ON CONFLICT(ip) DO UPDATE SET serial = excluded.serial, "
                                         "seen_ms = excluded.seen_ms");
                remember.bind(1, entry.ip);
                remember.bind(2, answered);
                remember.bind(3, entry.timeUtcMs);
                if (!remember.run()) {
                    setError(error, lastError());
                    return 0;
                }
                serial = answered;
            }
        }
        if (serial.isEmpty())
            serial = serialFor(entry.ip);
    }
    // Masked once, here, then cut to the kept length.
    entry.args = ExchangeMask::maskArgs(entry.args);
    // Masking comes before cutting since it works on the members of a whole JSON text; the cut's
    // length and digest are thus those of the masked text. The test below compares buffers, not
    // characters: an equal text in another buffer only costs a new conversion.
    const QString masked = ExchangeMask::maskReply(entry.op, entry.message);
    // A reply with nothing to mask comes back as the same text: its UTF-8 still holds.
    if (masked.constData() != entry.message.constData() || masked.size() != entry.message.size())
        entry.messageUtf8.clear();
    entry.message = masked;
    const qsizetype limit = keptBytes;
    for (qsizetype i = 0; i < entry.args.size(); ++i)
        if (const std::optional<HistoryCut> cut = cutText(entry.args[i].second, limit))
            entry.argCuts.insert(static_cast<int>(i), *cut);
    if (const std::optional<HistoryCut> cut = cutText(entry.message, limit, entry.messageUtf8))
        entry.messageCut = cut;

    SqliteStatement insert(db,
                           "INSERT INTO history(time_ms, source, ip, serial, op, args, outcome, transport_fault, "
                           "rlt_msg, duration_ms, rlt_msg_bytes, rlt_msg_sha256) "
                           "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    if (!insert.ok()) {
        setError(error, lastError());
        return 0;
    }
    insert.bind(1, entry.timeUtcMs);
    insert.bind(2, entry.source);
    insert.bind(3, entry.ip);
    insert.bind(4, serial);
    insert.bind(5, entry.op);
    insert.bind(6, argsJson(entry.args, entry.argCuts));
    insert.bind(7, qint64(entry.outcome ? 1 : entry.absent ? 2 : 0));
    insert.bind(8, qint64(entry.transportFault ? 1 : 0));
    insert.bind(9, entry.message);
    insert.bind(10, entry.durationMs);
    if (entry.messageCut) {
        insert.bind(11, entry.messageCut->bytes);
        insert.bind(12, entry.messageCut->sha256);
    } else {
        insert.bindNull(11);
        insert.bindNull(12);
    }
    if (!insert.run()) {
        setError(error, lastError());
        return 0;
    }
    // The insert into serials ran earlier, so the last id is that of the history row.
    return db.lastInsertId();
}

std::vector<HistoryEntry> HistoryStore::query(const HistoryFilter& filter, QString* error) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HistoryEntry> rows;
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return rows;
    }
    SqliteStatement statement(m_state->db, selectFor(filter, true));
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return rows;
    }
    bindFilter(statement, filter);
    while (statement.next())
        rows.push_back(readEntry(statement));
    if (!statement.ok())
        setError(error, m_state->lastError());
    // The newest were picked by reading backwards; callers get them oldest first. With ids 1 to 5
    // and a limit of 2, SQL gives 5, 4 and this returns 4, 5.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::optional<HistoryEntry> HistoryStore::entry(qint64 id, QString* error) const
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return std::nullopt;
    }
    SqliteStatement statement(m_state->db, QByteArray("SELECT ") + kColumns + " FROM history WHERE id = ?1");
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return std::nullopt;
    }
    statement.bind(1, id);
    if (!statement.next()) {
        setError(error, QStringLiteral("no history entry %1").arg(id));
        return std::nullopt;
    }
    return readEntry(statement);
}

std::vector<QPair<QString, QString>> HistoryStore::terminals(QString* error) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<QPair<QString, QString>> list;
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return list;
    }
    // Each address once, without empty ones and cloud roots. The LEFT JOIN keeps addresses whose
    // serial was never learnt, with an empty text for it.
    SqliteStatement statement(
        m_state->db,
        "SELECT h.ip, COALESCE(s.serial, '') FROM (SELECT DISTINCT ip FROM history "
        "WHERE ip <> '' AND ip NOT LIKE '%://%') h LEFT JOIN serials s ON s.ip = h.ip ORDER BY h.ip");
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return list;
    }
    while (statement.next())
        list.push_back({statement.text(0), statement.text(1)});
    return list;
}

QString HistoryStore::serialFor(const QString& ip) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->db.isOpen() ? m_state->serialFor(ip) : QString();
}

int HistoryStore::prune(qint64 beforeUtcMs, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return -1;
    }
    // Strictly older: a row at exactly beforeUtcMs stays. The count returned may be 0, so failure
    // is -1.
    SqliteStatement statement(m_state->db, "DELETE FROM history WHERE time_ms < ?1");
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return -1;
    }
    statement.bind(1, beforeUtcMs);
    if (!statement.run()) {
        setError(error, m_state->lastError());
        return -1;
    }
    return m_state->db.changes();
}

int HistoryStore::pruneByRetention(std::optional<qint64> nowUtcMs, QString* error)
{
    // 0 or a negative number keeps rows for good. The mutex is taken in prune(), so it must not be
    // held here.
    const int days = retentionDays();
    if (days <= 0)
        return 0;
    const qint64 now = nowUtcMs.value_or(QDateTime::currentMSecsSinceEpoch());
    return prune(now - days * kDayMs, error);
}

int HistoryStore::keptBytes()
{
    return AppSettings::integer(QStringLiteral("history_reply_bytes"));
}

QString HistoryStore::argsJson(const QList<QPair<QString, QString>>& args, const QMap<int, HistoryCut>& cuts)
{
    // An array of arrays, as an object would lose the order and repeated names. A whole value is
    // [name, value], a cut one [name, value, bytes, digest]; no arguments give [].
    QJsonArray array;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QJsonArray item{args[i].first, args[i].second};
        const auto cut = cuts.constFind(static_cast<int>(i));
        if (cut != cuts.constEnd()) {
            item.append(cut->bytes);
            item.append(cut->sha256);
        }
        array.append(item);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<QPair<QString, QString>> HistoryStore::argsFromJson(const QString& text, QMap<int, HistoryCut>* cuts)
{
    QList<QPair<QString, QString>> args;
    for (const QJsonValue& pair : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray items = pair.toArray();
        // args.size() is read before the append, so it is the index this argument is about to get.
        // Pairs of two items were kept whole. Text that does not parse gives an empty list.
        if (cuts && items.size() >= 4)
            cuts->insert(static_cast<int>(args.size()),
                         HistoryCut{static_cast<qint64>(items.at(2).toDouble()), items.at(3).toString()});
        args.append({items.at(0).toString(), items.at(1).toString()});
    }
    return args;
}

// The same two names stand in kAbsentOutcome; HistoryRecorder asks here before it marks an
// exchange absent.
bool HistoryStore::isLookup(const QString& op)
{
    return op == QLatin1String("findPerson") || op == QLatin1String("findFace");
}

bool HistoryStore::isAbsentLookup(const HistoryEntry& entry)
{
    if (entry.outcome || entry.transportFault || !isLookup(entry.op))
        return false;
    // A kept row has only its text: the terminal's own words are its msg, else the whole text. A refusal of
    // another kind (a wrong password) stays a failure.
    const QJsonObject reply = QJsonDocument::fromJson(entry.message.toUtf8()).object();
    // A reply that is a JSON object is judged by its msg alone, so words in other members do not
    // count; an object without msg passes the empty text on.
    return CallOutcome::saysAbsent(reply.isEmpty() ? entry.message : reply.value(QLatin1String("msg")).toString());
}
