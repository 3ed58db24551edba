// Retention: old rows go once every forwarding sink has confirmed them.
#include "intake/JournalRetention.h"

#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "intake/EventJournal.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

const char* const kCountBefore = "SELECT COUNT(*) FROM event_rows WHERE received_ms < ?1";
// The senders and persons no row points at any more (rows of a made-up deviceKey go, and their sender with them).
const char* const kDropUnused =
    "DELETE FROM event_persons WHERE NOT EXISTS (SELECT 1 FROM event_rows WHERE person = event_persons.id); "
    "DELETE FROM event_sources WHERE NOT EXISTS (SELECT 1 FROM event_rows WHERE source = event_sources.id);";

// Through the writer thread's connection would race its commits; a connection of its own waits its turn.
// `heldBack` (when given) gets how many rows before `beforeUtcMs` are left.
int removeBefore(const QString& journalPath, const char* sql, qint64 beforeUtcMs, QString* error,
                 qint64* heldBack = nullptr)
{
    if (journalPath.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("EventJournal", "事件日志未打开");
        return -1;
    }
    SqliteDatabase db;
    if (!db.open(journalPath, SqliteDatabase::Locking::SingleThread, error))
        return -1;
    SqliteStatement remove(db, sql);
    remove.bind(1, beforeUtcMs);
    if (remove.run()) {
        const int removed = db.changes();
        if (removed > 0 && !db.exec(kDropUnused, error))
            return -1;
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
