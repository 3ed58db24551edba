#include "history/HistoryStore.h"

#include "base/AppSettings.h"
#include "base/DataLocation.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/StoreSchema.h"
#include "history/ExchangeMask.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <mutex>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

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

const StoreSchema& historySchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525648,  // "MRVH"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的操作历史"),
        .steps = {{kSchema}},
        .unstampedTables = {QStringLiteral("history"), QStringLiteral("serials")},
    };
    return schema;
}

const char* const kColumns =
    "id, time_ms, source, ip, serial, op, args, outcome, transport_fault, rlt_msg, duration_ms";

HistoryEntry readEntry(const SqliteStatement& statement)
{
    HistoryEntry entry;
    entry.id = statement.integer(0);
    entry.timeUtcMs = statement.integer(1);
    entry.source = statement.text(2);
    entry.ip = statement.text(3);
    entry.serial = statement.text(4);
    entry.op = statement.text(5);
    entry.args = HistoryStore::argsFromJson(statement.text(6));
    entry.outcome = statement.integer(7) != 0;
    entry.transportFault = statement.integer(8) != 0;
    entry.rltMsg = statement.text(9);
    entry.durationMs = statement.integer(10);
    return entry;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The serial a successful getDeviceKey reply names: its `data` text.
QString serialFromReply(const QString& rltMsg)
{
    const QJsonDocument document = QJsonDocument::fromJson(rltMsg.toUtf8());
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    return data.isString() ? data.toString() : QString();
}

bool isCloudRoot(const QString& target)
{
    return target.contains(QLatin1String("://"));
}

}  // namespace

struct HistoryStore::State {
    mutable std::mutex mutex;
    SqliteDatabase db;
    QString path;

    QString lastError() const { return db.lastError(); }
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

HistoryStore::~HistoryStore() = default;

QString HistoryStore::defaultPath()
{
    return AppSettings::text(QStringLiteral("history_path"), DataLocation::file(QStringLiteral("history.db")));
}

int HistoryStore::retentionDays()
{
    return AppSettings::integer(QStringLiteral("history_retention_days"), 365);
}

bool HistoryStore::open(const QString& path, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    m_state->db.close();
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no history path (the data folder could not be created)"));
        return false;
    }
    QString reason;
    if (!historySchema().open(m_state->db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Default,
                              &reason)) {
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
        m_state->db.close();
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

QString HistoryStore::path() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->path;
}

qint64 HistoryStore::append(const HistoryEntry& entry, QString* error)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return 0;
    }
    QString serial = entry.serial;
    if (!isCloudRoot(entry.ip)) {
        if (entry.op == QLatin1String("getDeviceKey") && entry.outcome) {
            const QString answered = serialFromReply(entry.rltMsg);
            if (!answered.isEmpty()) {
                SqliteStatement remember(m_state->db,
                                         "INSERT INTO serials(ip, serial, seen_ms) VALUES(?1, ?2, ?3) "
                                         "ON CONFLICT(ip) DO UPDATE SET serial = excluded.serial, "
                                         "seen_ms = excluded.seen_ms");
                remember.bind(1, entry.ip);
                remember.bind(2, answered);
                remember.bind(3, entry.timeUtcMs);
                if (!remember.run()) {
                    setError(error, m_state->lastError());
                    return 0;
                }
                serial = answered;
            }
        }
        if (serial.isEmpty())
            serial = m_state->serialFor(entry.ip);
    }
    SqliteStatement insert(
        m_state->db,
        "INSERT INTO history(time_ms, source, ip, serial, op, args, outcome, transport_fault, rlt_msg, "
        "duration_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!insert.ok()) {
        setError(error, m_state->lastError());
        return 0;
    }
    insert.bind(1, entry.timeUtcMs);
    insert.bind(2, entry.source);
    insert.bind(3, entry.ip);
    insert.bind(4, serial);
    insert.bind(5, entry.op);
    insert.bind(6, argsJson(ExchangeMask::maskArgs(entry.args)));
    insert.bind(7, qint64(entry.outcome ? 1 : 0));
    insert.bind(8, qint64(entry.transportFault ? 1 : 0));
    insert.bind(9, ExchangeMask::maskReply(entry.op, entry.rltMsg));
    insert.bind(10, entry.durationMs);
    if (!insert.run()) {
        setError(error, m_state->lastError());
        return 0;
    }
    return m_state->db.lastInsertId();
}

std::vector<HistoryEntry> HistoryStore::query(const HistoryFilter& filter, QString* error) const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<HistoryEntry> rows;
    if (!m_state->db.isOpen()) {
        setError(error, QStringLiteral("the history is not open"));
        return rows;
    }
    // Every condition is a bound parameter; an unset one matches everything.
    QByteArray sql = QByteArray("SELECT ") + kColumns +
        " FROM history WHERE (?1 = '' OR ip = ?1 OR serial = ?1) AND (?2 = '' OR op = ?2)"
        " AND (?3 < 0 OR outcome = ?3) AND (?4 IS NULL OR time_ms >= ?4) AND (?5 IS NULL OR time_ms <= ?5)"
        " ORDER BY id DESC";
    if (filter.limit > 0)
        sql += " LIMIT " + QByteArray::number(filter.limit);
    SqliteStatement statement(m_state->db, sql);
    if (!statement.ok()) {
        setError(error, m_state->lastError());
        return rows;
    }
    statement.bind(1, filter.device);
    statement.bind(2, filter.op);
    statement.bind(3, qint64(filter.outcome ? (*filter.outcome ? 1 : 0) : -1));
    if (filter.sinceUtcMs)
        statement.bind(4, *filter.sinceUtcMs);
    if (filter.untilUtcMs)
        statement.bind(5, *filter.untilUtcMs);
    while (statement.next())
        rows.push_back(readEntry(statement));
    if (!statement.ok())
        setError(error, m_state->lastError());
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
    const int days = retentionDays();
    if (days <= 0)
        return 0;
    const qint64 now = nowUtcMs.value_or(QDateTime::currentMSecsSinceEpoch());
    return prune(now - days * kDayMs, error);
}

QString HistoryStore::argsJson(const QList<QPair<QString, QString>>& args)
{
    QJsonArray array;
    for (const auto& [name, value] : args)
        array.append(QJsonArray{name, value});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<QPair<QString, QString>> HistoryStore::argsFromJson(const QString& text)
{
    QList<QPair<QString, QString>> args;
    for (const QJsonValue& pair : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonArray items = pair.toArray();
        args.append({items.at(0).toString(), items.at(1).toString()});
    }
    return args;
}
