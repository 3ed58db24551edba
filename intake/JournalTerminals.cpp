/*
 * Turns each terminal's health between its in-memory tally and its row in the terminals table. The
 * writer saves the devices a group touched through saveDevice() inside its transaction, and after
 * a rollback loadTally() replaces the tally with what the table holds. For a journal whose events
 * predate the table, fillTerminals() replays a few deciding events per terminal through a fresh
 * tally and saves the result with the same saveDevice().
 */
#include "intake/JournalTerminals.h"

#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "intake/EventJournal.h"

#include <QStringList>

namespace {

// Keeps the deque's order, which loadTally() restores and indexUnknown() relies on when it takes
// back() as the latest: 1000 and 2000 become "1000,2000".
QString heartbeatsText(const std::deque<qint64>& heartbeats)
{
    QStringList parts;
    for (const qint64 ms : heartbeats)
        parts << QString::number(ms);
    return parts.join(QLatin1Char(','));
}

}  // namespace

void loadTally(const SqliteDatabase& db, DeviceHealthTally& tally)
{
    tally = DeviceHealthTally();
    SqliteStatement select(db, kSelectTerminals);
    while (select.next()) {
        DeviceHealthTally::Device& device = tally.device(select.text(0));
        device.ip = select.text(1);
        device.peer = select.text(2);
        // Skipping empty parts makes an empty column load as no heartbeats instead of a single one
        // at 0.
        for (const QString& part : select.text(3).split(QLatin1Char(','), Qt::SkipEmptyParts))
            device.heartbeats.push_back(part.toLongLong());
        device.personCount = static_cast<int>(select.integer(4));
        device.faceCount = static_cast<int>(select.integer(5));
        // NULL leaves the optional unset, so an unknown offset stays distinct from a measured 0.
        if (!select.isNull(6))
            device.clockOffsetMs = select.integer(6);
        device.lastRecordUtcMs = select.integer(7);
        device.notJournaled = static_cast<int>(select.integer(8));
    }
}

bool saveDevice(SqliteStatement& upsert, const QString& key, const DeviceHealthTally::Device& device)
{
    // The statement is reused for one device after another, so it is reset before new values are
    // bound.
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

bool fillTerminals(const SqliteDatabase& db, QString* error)
{
    SqliteStatement keys(db,
                         "SELECT DISTINCT device_key FROM events WHERE status = 'accepted' AND device_key <> '' "
                         "ORDER BY device_key");
    // The conditions are joined by OR over one table, so an event meeting several, such as a
    // newest event that is also a heartbeat, is tallied once. The outer order replays them by
    // ascending id, though the heartbeats are picked newest first.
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
                event.fields =
                    EventJournal::storedFieldsFrom(rows.text(5), key, event.deviceTime, event.peer, QString());
            tally.add(event);
        }
    }
    for (const auto& [key, device] : tally.devices())
        if (!saveDevice(upsert, key, device)) {
            if (error)
                *error = db.lastError();
            return false;
        }
    // The loop over the keys also ends when a step fails, so ok() tells that from the end of the
    // rows.
    return keys.ok();
}
