#include "Inventory.h"

#include "AppSettings.h"
#include "DataLocation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <sqlite3.h>

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS devices ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL UNIQUE,"
    " ip TEXT NOT NULL,"
    " port INTEGER NOT NULL DEFAULT 8090,"
    " serial TEXT NOT NULL DEFAULT '',"
    " tags TEXT NOT NULL DEFAULT '[]',"
    " note TEXT NOT NULL DEFAULT '',"
    " added_ms INTEGER NOT NULL DEFAULT 0,"
    " last_seen_ms INTEGER NOT NULL DEFAULT 0,"
    " last_result TEXT NOT NULL DEFAULT '')";

const char* const kColumns = "id, name, ip, port, serial, tags, note, added_ms, last_seen_ms, last_result";

// One prepared statement that finalizes itself; values are always bound, never spliced into the SQL.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_stmt != nullptr; }
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
    int step() { return sqlite3_step(m_stmt); }
    QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

QString tagsText(const QStringList& tags)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

QStringList tagsFrom(const QString& text)
{
    QStringList tags;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        tags << value.toString();
    return tags;
}

FleetDevice deviceFrom(const Statement& row)
{
    FleetDevice device;
    device.id = row.integer(0);
    device.name = row.text(1);
    device.ip = row.text(2);
    device.port = static_cast<int>(row.integer(3));
    device.serial = row.text(4);
    device.tags = tagsFrom(row.text(5));
    device.note = row.text(6);
    device.addedUtcMs = row.integer(7);
    device.lastSeenUtcMs = row.integer(8);
    device.lastResult = row.text(9);
    return device;
}

void bindDevice(Statement& statement, const FleetDevice& device)
{
    statement.bind(1, device.name);
    statement.bind(2, device.ip);
    statement.bind(3, qint64(device.port));
    statement.bind(4, device.serial);
    statement.bind(5, tagsText(device.tags));
    statement.bind(6, device.note);
    statement.bind(7, device.addedUtcMs);
    statement.bind(8, device.lastSeenUtcMs);
    statement.bind(9, device.lastResult);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

Inventory::Inventory() = default;

Inventory::~Inventory()
{
    sqlite3_close(m_db);
}

QString Inventory::defaultPath()
{
    const QString configured = AppSettings::text(QStringLiteral("fleet_inventory_path"));
    return configured.isEmpty() ? DataLocation::file(QStringLiteral("fleet.db")) : configured;
}

bool Inventory::open(const QString& path, QString* error)
{
    sqlite3_close(m_db);
    m_db = nullptr;
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no place for the device list (the data folder cannot be created)"));
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        setError(error, QStringLiteral("cannot open the device list %1: %2")
                            .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
        sqlite3_close(db);
        return false;
    }
    m_db = db;
    // The window and miravelctl may hold the file at once: wait for the other writer instead of failing.
    sqlite3_busy_timeout(m_db, 5000);
    if (!exec("PRAGMA journal_mode=WAL", error) || !exec(kSchema, error)) {
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    return true;
}

bool Inventory::exec(const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    setError(error, QStringLiteral("device list: %1").arg(QString::fromUtf8(message ? message : "error")));
    sqlite3_free(message);
    return false;
}

bool Inventory::add(FleetDevice& device, QString* error)
{
    if (!m_db) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    if (device.name.trimmed().isEmpty() || device.ip.trimmed().isEmpty()) {
        setError(error, QStringLiteral("a device needs a name and an address"));
        return false;
    }
    if (find(device.name)) {
        setError(error, QStringLiteral("there is already a device named \"%1\"").arg(device.name));
        return false;
    }
    if (device.addedUtcMs == 0)
        device.addedUtcMs = QDateTime::currentMSecsSinceEpoch();
    Statement insert(m_db, QStringLiteral("INSERT INTO devices (name, ip, port, serial, tags, note, added_ms, "
                                          "last_seen_ms, last_result) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    if (!insert.ok()) {
        setError(error, insert.error());
        return false;
    }
    bindDevice(insert, device);
    if (insert.step() != SQLITE_DONE) {
        setError(error, QStringLiteral("cannot add \"%1\": %2").arg(device.name, insert.error()));
        return false;
    }
    device.id = sqlite3_last_insert_rowid(m_db);
    return true;
}

bool Inventory::update(const FleetDevice& device, QString* error)
{
    if (!m_db) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    Statement statement(m_db, QStringLiteral("UPDATE devices SET name = ?1, ip = ?2, port = ?3, serial = ?4, "
                                             "tags = ?5, note = ?6, added_ms = ?7, last_seen_ms = ?8, "
                                             "last_result = ?9 WHERE id = ?10"));
    if (!statement.ok()) {
        setError(error, statement.error());
        return false;
    }
    bindDevice(statement, device);
    statement.bind(10, device.id);
    if (statement.step() != SQLITE_DONE) {
        setError(error, QStringLiteral("cannot change \"%1\": %2").arg(device.name, statement.error()));
        return false;
    }
    if (sqlite3_changes(m_db) == 0) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(device.name));
        return false;
    }
    return true;
}

bool Inventory::remove(const QString& name, QString* error)
{
    if (!m_db) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    Statement statement(m_db, QStringLiteral("DELETE FROM devices WHERE name = ?1"));
    statement.bind(1, name);
    if (statement.step() != SQLITE_DONE) {
        setError(error, statement.error());
        return false;
    }
    if (sqlite3_changes(m_db) == 0) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(name));
        return false;
    }
    return true;
}

QList<FleetDevice> Inventory::list(QString* error) const
{
    QList<FleetDevice> devices;
    if (!m_db) {
        setError(error, QStringLiteral("the device list is not open"));
        return devices;
    }
    Statement statement(m_db, QStringLiteral("SELECT %1 FROM devices ORDER BY name").arg(QLatin1String(kColumns)));
    int rc = SQLITE_DONE;
    while ((rc = statement.step()) == SQLITE_ROW)
        devices << deviceFrom(statement);
    if (rc != SQLITE_DONE)
        setError(error, statement.error());
    return devices;
}

std::optional<FleetDevice> Inventory::find(const QString& name) const
{
    if (!m_db)
        return std::nullopt;
    Statement statement(m_db,
                        QStringLiteral("SELECT %1 FROM devices WHERE name = ?1").arg(QLatin1String(kColumns)));
    statement.bind(1, name);
    if (statement.step() != SQLITE_ROW)
        return std::nullopt;
    return deviceFrom(statement);
}

std::optional<FleetDevice> Inventory::findByAddress(const QString& ip, int port) const
{
    if (!m_db)
        return std::nullopt;
    Statement statement(m_db, QStringLiteral("SELECT %1 FROM devices WHERE ip = ?1 AND port = ?2 ORDER BY name")
                                  .arg(QLatin1String(kColumns)));
    statement.bind(1, ip);
    statement.bind(2, qint64(port));
    if (statement.step() != SQLITE_ROW)
        return std::nullopt;
    return deviceFrom(statement);
}

std::optional<QList<FleetDevice>> Inventory::select(const QString& spec, QString* error) const
{
    QString listError;
    const QList<FleetDevice> all = list(&listError);
    if (!listError.isEmpty()) {
        setError(error, listError);
        return std::nullopt;
    }
    const QString wanted = spec.trimmed();
    if (wanted.isEmpty() || wanted == QLatin1String("all"))
        return all;
    if (!wanted.contains(QLatin1Char(','))) {
        QList<FleetDevice> tagged;
        for (const FleetDevice& device : all)
            if (device.tags.contains(wanted))
                tagged << device;
        if (!tagged.isEmpty())
            return tagged;
    }
    QList<FleetDevice> named;
    for (const QString& part : wanted.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        const auto it = std::find_if(all.begin(), all.end(), [&](const FleetDevice& d) { return d.name == name; });
        if (it == all.end()) {
            setError(error, QStringLiteral("no device or tag \"%1\" in the device list").arg(name));
            return std::nullopt;
        }
        if (!std::any_of(named.begin(), named.end(), [&](const FleetDevice& d) { return d.id == it->id; }))
            named << *it;
    }
    return named;
}

bool Inventory::recordRun(const QString& name, qint64 seenUtcMs, const QString& result, const QString& serial,
                          QString* error)
{
    std::optional<FleetDevice> device = find(name);
    if (!device) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(name));
        return false;
    }
    if (seenUtcMs > 0)
        device->lastSeenUtcMs = seenUtcMs;
    device->lastResult = result;
    if (!serial.isEmpty())
        device->serial = serial;
    return update(*device, error);
}
