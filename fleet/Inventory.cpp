/*
 * Keeps the devices as rows of one SQLite table and turns each row into a FleetDevice and back.
 * Writes of a device go through check(), which reads the whole list to keep names and tags apart,
 * so that select() can take either in the same place. Recording a run reads the row, changes a few
 * fields and writes it back through update(). open() must succeed first; until then the methods
 * that use the table fail or find nothing.
 */
#include "fleet/Inventory.h"

#include "base/AppSettings.h"
#include "base/Ipv4Address.h"
#include "base/SqliteStatement.h"
#include "base/StoreSchema.h"
#include "fleet/JobReport.h"
#include "fleet/ResultWords.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The table as the first step makes it, without last_end, which the second step adds. With that
// column here as well, the ALTER TABLE would fail on a duplicate column.
const char* const kSchema = "CREATE TABLE IF NOT EXISTS devices ("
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

const StoreSchema& inventorySchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525646,  // "MRVF"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的设备清单"),
        // 2: the last run's end as data, said in each reader's language.
        .steps = {{kSchema}, {"ALTER TABLE devices ADD COLUMN last_end TEXT NOT NULL DEFAULT ''"}},
        .unstampedTables = {QStringLiteral("devices")},
    };
    return schema;
}

// deviceFrom() reads by position in this order, from id at 0 to last_end at 10. A new column goes
// at the end here and takes the next index there.
const char* const kColumns = "id, name, ip, port, serial, tags, note, added_ms, last_seen_ms, last_result, last_end";

QString tagsText(const QStringList& tags)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(tags)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives no tags, because a failed parse yields a null document whose
// array() is empty.
QStringList tagsFrom(const QString& text)
{
    QStringList tags;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        tags << value.toString();
    return tags;
}

FleetDevice deviceFrom(const SqliteStatement& row)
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
    // An empty column does not parse, which gives an empty object: the same "nothing kept" that
    // bindDevice() writes as empty text.
    device.lastEnd = QJsonDocument::fromJson(row.text(10).toUtf8()).object();
    return device;
}

// Fills ?1 to ?10, the order the INSERT and the UPDATE share. The id is left out, since a new
// device has none yet; update() binds it as ?11. Parameters count from 1 and result columns from
// 0, so the numbers match deviceFrom() only because id takes column 0 there.
void bindDevice(SqliteStatement& statement, const FleetDevice& device)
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
    statement.bind(10,
                   device.lastEnd.isEmpty()
                       ? QString()
                       : QString::fromUtf8(QJsonDocument(device.lastEnd).toJson(QJsonDocument::Compact)));
}

// Lets callers pass a null `error`, as list() does by default.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

}  // namespace

Inventory::Inventory() = default;

Inventory::~Inventory() = default;

QString Inventory::defaultPath()
{
    return AppSettings::text(QStringLiteral("fleet_inventory_path"));
}

bool Inventory::open(const QString& path, QString* error)
{
    // An earlier file is closed even when the new path is then refused, so a failed open() does
    // not leave the old list in use.
    m_db.close();
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no place for the device list (the data folder cannot be created)"));
        return false;
    }
    QString reason;
    if (!inventorySchema().open(m_db, path, SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Default,
                                &reason)) {
        setError(error, QStringLiteral("cannot open the device list %1: %2").arg(path, reason));
        return false;
    }
    return true;
}

bool Inventory::add(FleetDevice& device, QString* error)
{
    if (!m_db.isOpen()) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    // A new device has id 0, so check() compares it with every stored row.
    if (!check(device, error))
        return false;
    if (device.addedUtcMs == 0)
        device.addedUtcMs = QDateTime::currentMSecsSinceEpoch();
    SqliteStatement insert(m_db,
                           "INSERT INTO devices (name, ip, port, serial, tags, note, added_ms, last_seen_ms, "
                           "last_result, last_end) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!insert.ok()) {
        setError(error, insert.error());
        return false;
    }
    bindDevice(insert, device);
    if (!insert.run()) {
        setError(error, QStringLiteral("cannot add \"%1\": %2").arg(device.name, insert.error()));
        return false;
    }
    // Read right after the insert on the same connection, before another insert can change it. On
    // a failed insert the caller's id stays as it was.
    device.id = m_db.lastInsertId();
    return true;
}

bool Inventory::update(const FleetDevice& device, QString* error)
{
    if (!m_db.isOpen()) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    if (!check(device, error))
        return false;
    SqliteStatement statement(m_db,
                              "UPDATE devices SET name = ?1, ip = ?2, port = ?3, serial = ?4, tags = ?5, "
                              "note = ?6, added_ms = ?7, last_seen_ms = ?8, last_result = ?9, last_end = ?10 "
                              "WHERE id = ?11");
    if (!statement.ok()) {
        setError(error, statement.error());
        return false;
    }
    bindDevice(statement, device);
    statement.bind(11, device.id);
    if (!statement.run()) {
        setError(error, QStringLiteral("cannot change \"%1\": %2").arg(device.name, statement.error()));
        return false;
    }
    // An UPDATE that matches no row is not an SQL error, so the count tells that the id is
    // unknown. SQLite counts matched rows, so writing the same values again still succeeds.
    if (m_db.changes() == 0) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(device.name));
        return false;
    }
    return true;
}

// Tests the device by itself first and reads the list only when that passes. update() and add()
// both call it, so a caller needs it only to learn the answer before doing something else.
bool Inventory::check(const FleetDevice& device, QString* error) const
{
    // A word "select" would read as something else: "all", a list, or empty.
    const auto unselectable = [](const QString& word) {
        // select() cuts its text at commas and trims the parts, so "north,gate" or " gate" could
        // not be found again as one word. "ALL" and "All" are refused along with "all".
        return word.trimmed().isEmpty() || word.trimmed() != word ||
            word.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0 || word.contains(QLatin1Char(','));
    };
    if (unselectable(device.name)) {
        setError(error,
                 QStringLiteral("\"%1\" cannot be a device name: a name is not empty, not \"all\", holds no "
                                "comma and no blanks at its ends")
                     .arg(device.name));
        return false;
    }
    for (const QString& tag : device.tags)
        if (unselectable(tag)) {
            setError(error,
                     QStringLiteral("\"%1\" cannot be a tag: a tag is not empty, not \"all\", holds no comma "
                                    "and no blanks at its ends")
                         .arg(tag));
            return false;
        }
    // select() tries a word as a tag before it tries it as a name. A device "gate" with the tag
    // "gate" would bring in every other device with that tag when only the one was meant.
    if (device.tags.contains(device.name)) {
        setError(error, QStringLiteral("the tag \"%1\" is the device's own name").arg(device.name));
        return false;
    }
    if (!Ipv4Address::isValid(device.ip)) {
        setError(error, Ipv4Address::refusal(device.ip));
        return false;
    }
    if (device.port < 1 || device.port > 65535) {
        setError(error, QStringLiteral("the port %1 is not from 1 to 65535").arg(device.port));
        return false;
    }
    // list() also returns what it read before a failure, so the error text has to be looked at.
    // Checking against a partial list could let a duplicate through.
    QString listError;
    const QList<FleetDevice> all = list(&listError);
    if (!listError.isEmpty()) {
        setError(error, listError);
        return false;
    }
    for (const FleetDevice& other : all) {
        // The device's own stored row is passed over, or an edit that keeps the name would clash
        // with itself. Id 0 means not stored yet, so nothing is passed over then.
        if (other.id == device.id && device.id != 0)
            continue;
        // The comparison is case-sensitive, as the UNIQUE column is by default: "Gate" and "gate"
        // can stand side by side.
        if (other.name == device.name) {
            setError(error, QStringLiteral("there is already a device named \"%1\"").arg(device.name));
            return false;
        }
        if (other.tags.contains(device.name)) {
            setError(error,
                     QStringLiteral("\"%1\" is a tag of %2; a device name cannot be a tag in use")
                         .arg(device.name, other.name));
            return false;
        }
        for (const QString& tag : device.tags)
            if (tag == other.name) {
                setError(error, QStringLiteral("the tag \"%1\" is the name of a device").arg(tag));
                return false;
            }
    }
    return true;
}

bool Inventory::remove(const QString& name, QString* error)
{
    if (!m_db.isOpen()) {
        setError(error, QStringLiteral("the device list is not open"));
        return false;
    }
    SqliteStatement statement(m_db, "DELETE FROM devices WHERE name = ?1");
    statement.bind(1, name);
    if (!statement.run()) {
        setError(error, statement.error());
        return false;
    }
    // As in update(), a statement that matched nothing succeeds, and only the count shows it.
    if (m_db.changes() == 0) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(name));
        return false;
    }
    return true;
}

// An empty result can mean an empty table or a failure, and only `error` tells them apart. It is
// not cleared on success, so pass in an empty string.
QList<FleetDevice> Inventory::list(QString* error) const
{
    QList<FleetDevice> devices;
    if (!m_db.isOpen()) {
        setError(error, QStringLiteral("the device list is not open"));
        return devices;
    }
    SqliteStatement statement(m_db, QByteArray("SELECT ") + kColumns + " FROM devices ORDER BY name");
    while (statement.next())
        devices << deviceFrom(statement);
    if (!statement.ok())
        setError(error, statement.error());
    return devices;
}

// No such device, a list that is not open and a failed read all give nullopt; a caller that must
// tell them apart uses list().
std::optional<FleetDevice> Inventory::find(const QString& name) const
{
    if (!m_db.isOpen())
        return std::nullopt;
    SqliteStatement statement(m_db, QByteArray("SELECT ") + kColumns + " FROM devices WHERE name = ?1");
    statement.bind(1, name);
    if (!statement.next())
        return std::nullopt;
    return deviceFrom(statement);
}

std::optional<FleetDevice> Inventory::findByAddress(const QString& ip, int port) const
{
    if (!m_db.isOpen())
        return std::nullopt;
    // The table does not keep addresses unique. When two devices share an address and port, the
    // first by name is returned.
    SqliteStatement statement(
        m_db, QByteArray("SELECT ") + kColumns + " FROM devices WHERE ip = ?1 AND port = ?2 ORDER BY name");
    statement.bind(1, ip);
    statement.bind(2, qint64(port));
    if (!statement.next())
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
    // Only the lower-case word is taken here. "ALL" goes on to be looked up and ends as an error,
    // since check() lets no device or tag have it.
    if (wanted.isEmpty() || wanted == QLatin1String("all"))
        return all;
    // A tag is tried only when the text has no comma. In "north,gate" both words must be device
    // names, even if "north" is a tag in use. A single word that no device has as a tag is looked
    // up as a name below.
    if (!wanted.contains(QLatin1Char(','))) {
        QList<FleetDevice> tagged;
        for (const FleetDevice& device : all)
            if (device.tags.contains(wanted))
                tagged << device;
        if (!tagged.isEmpty())
            return tagged;
    }
    // The result follows the order of the text, not the alphabet. "b, a,,b" gives b and then a:
    // the blank before a is trimmed, the empty part is dropped and the second b is left out. One
    // unknown name refuses the whole selection.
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
                          QString* error, const QJsonObject& end)
{
    // The row is read whole because update() rewrites every column; fields not touched here must
    // go back as they were. The row passes check() again on the way.
    std::optional<FleetDevice> device = find(name);
    if (!device) {
        setError(error, QStringLiteral("there is no device \"%1\"").arg(name));
        return false;
    }
    if (seenUtcMs > 0)
        device->lastSeenUtcMs = seenUtcMs;
    // The result line and the end data are replaced even by empty values, so the two keep
    // describing the same run.
    device->lastResult = result;
    device->lastEnd = end;
    if (!serial.isEmpty())
        device->serial = serial;
    return update(*device, error);
}

bool Inventory::recordReport(const JobReport& report, QString* error)
{
    bool ok = true;
    for (const TerminalSummary& summary : report.terminals) {
        // A skipped terminal keeps the result of its earlier run.
        if (summary.outcome == TerminalOutcome::Skipped)
            continue;
        QString reason;
        // recordRun() stands before `ok` in the condition so that it is called for each terminal.
        // The other way round, && would stop the calls after the first failure.
        if (!recordRun(summary.terminal, summary.answeredUtcMs, summary.resultLine(), summary.serial, &reason,
                       ResultWords::endData(summary)) &&
            ok) {
            setError(error, reason);
            ok = false;
        }
    }
    return ok;
}
