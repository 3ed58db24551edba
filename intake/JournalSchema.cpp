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

// The rows in their compact form (intake/JournalRowForm.h): numbers for the kind and the verdict, the sender and
// the person once each in a table of their own, the terminal's time as an integer where it is one. The rows keep
// their ids and the id sequence goes on where it was (forwarding's cursors count in ids). `events` stays as a
// view with the columns, texts and order it had, so that any other reader of the file reads it as before, and
// what is inserted into it is stored in the compact form.
//
// The indexes and what they serve (each a row's bytes in a journal of a million attendance records):
// - event_rows_received (received_ms): since/until, retention and heartbeat pruning (17 B);
// - event_rows_source (source): a deviceKey, a device box's parts, a terminal's newest records (11 B);
// - event_rows_person (person), rows with a person only: a person's rows (12 B, none for heartbeats);
// - event_rows_rare (kind, source), imgreg and status rows only: the newest imgreg of a terminal, the watch's
//   status rows (next to nothing: those rows are few). The kind alone (attendance, heartbeat) selects too many
//   rows for an index to be worth its bytes; a scan in id order serves it.
const char* const kCompactRows = R"(
CREATE TABLE event_sources (
  id INTEGER PRIMARY KEY,
  device_key TEXT NOT NULL,
  peer TEXT NOT NULL,
  UNIQUE (device_key, peer)
);
CREATE TABLE event_persons (id INTEGER PRIMARY KEY, person_id TEXT NOT NULL UNIQUE);
CREATE TABLE event_rows (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_ms INTEGER NOT NULL,
  kind NOT NULL,
  source INTEGER,
  person INTEGER,
  device_time,
  status NOT NULL,
  reason TEXT,
  fields TEXT NOT NULL
);
INSERT INTO event_sources (device_key, peer)
  SELECT DISTINCT COALESCE(device_key, ''), COALESCE(peer, '') FROM events
  WHERE COALESCE(device_key, '') <> '' OR COALESCE(peer, '') <> '';
INSERT INTO event_persons (person_id) SELECT DISTINCT person_id FROM events WHERE COALESCE(person_id, '') <> '';
INSERT INTO event_rows (id, received_ms, kind, source, person, device_time, status, reason, fields)
  SELECT e.id, e.received_ms,
    CASE e.kind WHEN 'attendance' THEN 1 WHEN 'heartbeat' THEN 2 WHEN 'imgreg' THEN 3 WHEN 'push' THEN 4
      WHEN 'status' THEN 5 ELSE e.kind END,
    s.id, p.id,
    CASE WHEN e.device_time = '0' OR (length(e.device_time) BETWEEN 1 AND 18 AND e.device_time GLOB '[1-9]*'
      AND e.device_time NOT GLOB '*[^0-9]*') THEN CAST(e.device_time AS INTEGER) ELSE e.device_time END,
    CASE e.status WHEN 'accepted' THEN 1 WHEN 'rejected' THEN 0 ELSE e.status END,
    e.reason, e.fields
  FROM events e
  LEFT JOIN event_sources s ON s.device_key = COALESCE(e.device_key, '') AND s.peer = COALESCE(e.peer, '')
  LEFT JOIN event_persons p ON p.person_id = e.person_id
  ORDER BY e.id;
DELETE FROM sqlite_sequence WHERE name = 'event_rows';
INSERT INTO sqlite_sequence (name, seq) SELECT 'event_rows', seq FROM sqlite_sequence WHERE name = 'events';
DROP TABLE events;
CREATE INDEX event_rows_received ON event_rows(received_ms);
CREATE INDEX event_rows_source ON event_rows(source);
CREATE INDEX event_rows_person ON event_rows(person) WHERE person IS NOT NULL;
CREATE INDEX event_rows_rare ON event_rows(kind, source) WHERE kind = 3 OR kind = 5;
CREATE VIEW events (id, received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields) AS
  SELECT r.id, r.received_ms,
    CASE r.kind WHEN 1 THEN 'attendance' WHEN 2 THEN 'heartbeat' WHEN 3 THEN 'imgreg' WHEN 4 THEN 'push'
      WHEN 5 THEN 'status' ELSE r.kind END,
    s.peer, s.device_key, p.person_id, CAST(r.device_time AS TEXT),
    CASE r.status WHEN 1 THEN 'accepted' WHEN 0 THEN 'rejected' ELSE r.status END,
    r.reason, r.fields
  FROM event_rows r LEFT JOIN event_sources s ON s.id = r.source LEFT JOIN event_persons p ON p.id = r.person;
CREATE TRIGGER events_insert INSTEAD OF INSERT ON events BEGIN
  INSERT OR IGNORE INTO event_sources (device_key, peer)
    SELECT COALESCE(NEW.device_key, ''), COALESCE(NEW.peer, '')
    WHERE COALESCE(NEW.device_key, '') <> '' OR COALESCE(NEW.peer, '') <> '';
  INSERT OR IGNORE INTO event_persons (person_id) SELECT NEW.person_id WHERE COALESCE(NEW.person_id, '') <> '';
  INSERT INTO event_rows (id, received_ms, kind, source, person, device_time, status, reason, fields) VALUES (
    NEW.id, NEW.received_ms,
    CASE NEW.kind WHEN 'attendance' THEN 1 WHEN 'heartbeat' THEN 2 WHEN 'imgreg' THEN 3 WHEN 'push' THEN 4
      WHEN 'status' THEN 5 ELSE NEW.kind END,
    (SELECT id FROM event_sources WHERE device_key = COALESCE(NEW.device_key, '') AND peer = COALESCE(NEW.peer, '')),
    (SELECT id FROM event_persons WHERE person_id = NEW.person_id),
    CASE WHEN NEW.device_time = '0' OR (length(NEW.device_time) BETWEEN 1 AND 18 AND NEW.device_time GLOB '[1-9]*'
      AND NEW.device_time NOT GLOB '*[^0-9]*') THEN CAST(NEW.device_time AS INTEGER) ELSE NEW.device_time END,
    CASE NEW.status WHEN 'accepted' THEN 1 WHEN 'rejected' THEN 0 ELSE NEW.status END,
    NEW.reason, NEW.fields);
END;
)";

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
        .steps = {{kSchema},
                  {kTerminals, fillTerminals},
                  {kForwarding},
                  {kFieldsWithoutColumns, compactFields},
                  {kCompactRows}},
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
