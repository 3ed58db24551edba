#include "intake/JournalSchema.h"

#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/StoreSchema.h"
#include "intake/EventJournal.h"
#include "intake/JournalTerminals.h"

#include <QCoreApplication>
#include <QUuid>

#include <utility>
#include <vector>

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

// The fields no longer repeat what is a column already (EventJournal::storedFieldsUtf8): no new table, the rows
// written before are rewritten in that form, a few thousand at a time in id order.
const char* const kFieldsWithoutColumns = "";

bool compactFields(const SqliteDatabase& db, QString* error)
{
    SqliteStatement select(
        db,
        "SELECT id, fields, device_key, device_time, peer, person_id FROM events WHERE id > ?1 ORDER BY id "
        "LIMIT 5000");
    SqliteStatement update(db, "UPDATE events SET fields = ?2 WHERE id = ?1");
    if (!select || !update) {
        *error = db.lastError();
        return false;
    }
    qint64 after = 0;
    for (;;) {
        std::vector<std::pair<qint64, QByteArray>> rewritten;
        select.reset();
        select.bind(1, after);
        bool any = false;
        while (select.next()) {
            any = true;
            after = select.integer(0);
            EventRecord event;
            event.deviceKey = select.text(2);
            event.deviceTime = select.text(3);
            event.peer = select.text(4);
            event.personId = select.text(5);
            const QString stored = select.text(1);
            event.fields =
                EventJournal::storedFieldsFrom(stored, event.deviceKey, event.deviceTime, event.peer, event.personId);
            QByteArray compact = EventJournal::storedFieldsUtf8(event);
            if (compact != stored.toUtf8())
                rewritten.emplace_back(after, std::move(compact));
        }
        if (!select.ok()) {
            *error = db.lastError();
            return false;
        }
        for (const auto& [id, fields] : rewritten) {
            update.reset();
            update.bind(1, id).bindUtf8View(2, fields);
            if (!update.run()) {
                *error = db.lastError();
                return false;
            }
        }
        if (!any)
            return true;
    }
}

}  // namespace

const StoreSchema& journalSchema()
{
    static const StoreSchema schema{
        .applicationId = 0x4D525645,  // "MRVE"
        .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的事件日志"),
        .steps = {{kSchema}, {kTerminals, fillTerminals}, {kForwarding}, {kFieldsWithoutColumns, compactFields}},
        .unstampedTables = {QStringLiteral("events")},
    };
    return schema;
}

QString journalSourceId(const SqliteDatabase& db, bool make, QString* error)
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
        *error = select ? QCoreApplication::translate("EventJournal", "事件日志没有来源标识") : db.lastError();
        return QString();
    }
    return select.text(0);
}
