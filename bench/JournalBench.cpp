// The event journal's figures, without the network:
//   limit DIR ROWS_PER_COMMIT SECONDS  what this SQLite build commits per second on DIR's disk with the journal's
//                                      table, pragmas (WAL, synchronous=FULL) and rows, ROWS_PER_COMMIT a commit
//   siteday DIR                        a simulated site day through the journal: 50 terminals heartbeating every
//                                      5 s and 5,000 records, with the heartbeat retention pruning each hour;
//                                      prints the journal's size and how long health takes on it
//   fill DIR ROWS                      ROWS attendance records of 50 terminals into DIR/events.db as the listener
//                                      journals them; prints the rows, the file's bytes and the records' payload
//                                      (their form bodies as posted), each per row
// Run by bench/listener.sh, bench/siteday.sh and bench/events.sh.
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"
#include "intake/EventJournal.h"
#include "intake/JournalRowForm.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

EventRecord attendance(qint64 at, int terminal, int n)
{
    EventRecord event;
    event.receivedUtcMs = at;
    event.kind = QStringLiteral("attendance");
    event.peer = QStringLiteral("127.0.11.%1").arg(terminal + 1);
    event.deviceKey = QStringLiteral("84E0F42A3B6C%1").arg(terminal, 4, 10, QLatin1Char('0'));
    event.personId = QStringLiteral("3F9C2B7A1E0D4C6B8A5F2E1D0C9B%1").arg(n, 4, 16, QLatin1Char('0'));
    event.deviceTime = QString::number(at);
    event.fields = {{"deviceKey", event.deviceKey},   {"personId", event.personId},
                    {"time", event.deviceTime},       {"type", "face_0"},
                    {"path", "/sdcard/record/1.jpg"}, {"ip", event.peer}};
    return event;
}

// Uses the same peer and key pattern as attendance(), so both kinds of event from one terminal
// number belong to the same device key. siteDay() relies on this when it expects health to list
// exactly 50 terminals.
EventRecord heartbeat(qint64 at, int terminal)
{
    EventRecord event;
    event.receivedUtcMs = at;
    event.kind = QStringLiteral("heartbeat");
    event.peer = QStringLiteral("127.0.11.%1").arg(terminal + 1);
    event.deviceKey = QStringLiteral("84E0F42A3B6C%1").arg(terminal, 4, 10, QLatin1Char('0'));
    event.deviceTime = QString::number(at);
    event.fields = {{"deviceKey", event.deviceKey},
                    {"time", event.deviceTime},
                    {"ip", event.peer},
                    {"personCount", "120"},
                    {"faceCount", "118"}};
    return event;
}

// The journal's own rows committed `rowsPerCommit` at a time for `seconds`, one writer as in the listener.
int limit(const QString& dir, int rowsPerCommit, double seconds)
{
    // The journal is opened first to create the schema and goes out of scope before the same file
    // is opened directly, so the timed loop has its own single connection.
    const QString path = QDir(dir).filePath(QStringLiteral("limit.db"));
    {
        EventJournal journal;  // the table, indexes and pragmas the listener's journal has
        QString error;
        if (!journal.open(path, &error)) {
            std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
            return 1;
        }
    }
    SqliteDatabase db;
    QString error;
    if (!db.openWithWal(path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Full, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    const QByteArray fields = EventJournal::storedFieldsUtf8(attendance(0, 0, 0));
    QElapsedTimer timer;
    timer.start();
    qint64 rows = 0;
    // The rows in the table's own form, as the journal's writer stores them (its sender and person found or added).
    QByteArray person;
    // These are views, not copies: the literals, `fields` and `person` must outlive the insert
    // calls. Slot 3 is filled per row, and slot 6 is the one stored as null.
    QByteArrayView texts[8] = {"attendance", "127.0.11.1", "84E0F42A3B6C0001", {}, "1700000000000", "accepted",
                               {},           fields};
    const bool isNull[8] = {false, false, false, false, false, false, true, false};
    // The clock is read between commits, so the last commit may run past SECONDS. The rate divides
    // by the time really taken, which keeps that overrun from inflating it.
    while (timer.elapsed() < seconds * 1000) {
        SqliteTransaction transaction(db, SqliteTransaction::Kind::Immediate);
        JournalRowWriter insert(db);
        insert.beginCommit();
        for (int i = 0; i < rowsPerCommit; ++i) {
            // A new number per row gives each row of this run a different person. Assigning to
            // `person` may move its bytes, so the view in slot 3 has to be set again afterwards.
            person = QByteArray::number(rows + i);
            texts[3] = person;
            insert.insert(rows + i, texts, isNull);
        }
        if (!transaction.commit(&error)) {
            std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
            return 1;
        }
        // Rows count once their commit has succeeded, so the printed figure covers committed rows
        // alone.
        rows += rowsPerCommit;
    }
    std::printf("%.0f\n", rows * 1000.0 / timer.elapsed());
    return 0;
}

int siteDay(const QString& dir)
{
    constexpr int kTerminals = 50;
    constexpr qint64 kBeatMs = 5000;
    constexpr qint64 kDayMs = 24LL * 3600 * 1000;
    constexpr int kRecords = 5000;
    const QString path = QDir(dir).filePath(QStringLiteral("events.db"));
    EventJournal journal;
    QString error;
    if (!journal.open(path, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    // The simulated day ends at the present moment, so its timestamps are plausible past times for
    // the journal.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - kDayMs;  // the day that just ended
    const qint64 retentionMs = qint64(EventJournal::heartbeatRetentionHours()) * 3600 * 1000;
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<qint64> inFlight{0};
    std::atomic<qint64> failed{0};
    // Completion callback for each append. The count drops outside the mutex, but the notification
    // is sent while holding it: a waiter that has just found the count too high is then already
    // asleep and can't miss the wake-up.
    auto done = [&](bool ok, const QString&) {
        if (!ok)
            ++failed;
        if (--inFlight < 20000) {
            std::lock_guard lock(mutex);
            idle.notify_all();
        }
    };
    // Limits the queue so that feeding doesn't fill memory. At 40000 unfinished appends the feeder
    // stops, and it goes on once fewer than 20000 remain; the gap avoids a stop and start at each
    // completion. The count is raised before appendAsync, as the callback lowers it.
    auto append = [&](EventRecord event) {
        if (inFlight >= 40000) {
            std::unique_lock lock(mutex);
            idle.wait(lock, [&] { return inFlight < 20000; });
        }
        ++inFlight;
        journal.appendAsync(std::move(event), done);
    };
    QElapsedTimer timer;
    timer.start();
    qint64 beats = 0;
    int records = 0;
    // 86,400,000 ms over 5000 records is one record each 17,280 ms.
    const qint64 recordEveryMs = kDayMs / kRecords;
    // The day has 17,280 steps of 5 s, which makes 864,000 heartbeats for 50 terminals. The offset
    // of 97 ms per terminal spreads them within a step: the last one, 49, beats 4753 ms in, before
    // the next step begins.
    for (qint64 at = start; at < start + kDayMs; at += kBeatMs) {
        for (int t = 0; t < kTerminals; ++t) {
            append(heartbeat(at + t * 97, t));
            ++beats;
        }
        // Adds the records that have fallen due since the previous step. Record 1 is due at 17,280
        // ms and so goes in at the 20,000 ms step. The last, 4999, is due at 86,382,720 ms, before
        // the final step at 86,395,000, so all 5000 get in.
        for (; records < kRecords && start + records * recordEveryMs <= at; ++records)
            append(attendance(at + 13, records % kTerminals, records));
        // An hour is a whole number of 5 s steps, so each full hour is hit exactly. Until the day
        // is longer than the retention there is nothing to prune; with a retention of 2 h the
        // first prune comes at hour 3 and cuts at hour 1. A retention of 0 turns pruning off.
        if ((at - start) % (3600 * 1000) == 0 && retentionMs > 0 && at - start > retentionMs)
            journal.pruneHeartbeats(at - retentionMs);
    }
    {
        // Waits for the last callback, so that the feed time and the failure count cover all
        // appends.
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return inFlight == 0; });
    }
    const double feedSeconds = timer.elapsed() / 1000.0;
    journal.close();
    // Rows may still sit in the write-ahead log, so its size is added; a missing log counts as 0.
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();

    EventJournal reader;
    if (!reader.openReadOnly(path, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    QElapsedTimer healthTimer;
    healthTimer.start();
    // Health is asked as of the end of the simulated day, not the current clock, which has moved
    // on during the feed.
    const std::vector<DeviceHealth> health = reader.health(start + kDayMs);
    const double healthMs = healthTimer.nsecsElapsed() / 1e6;
    std::printf("site day: %d terminals, %lld heartbeats, %d records fed in %.1f s (%lld failed)\n", kTerminals,
                static_cast<long long>(beats), records, feedSeconds, static_cast<long long>(failed.load()));
    std::printf("journal: %.1f MB (%s), heartbeat retention %d h\n", bytes / 1e6, path.toUtf8().constData(),
                EventJournal::heartbeatRetentionHours());
    std::printf("health: %zu terminals in %.2f ms\n", health.size(), healthMs);
    return failed == 0 && health.size() == kTerminals ? 0 : 1;
}

// The form body a terminal posts for `event` (what the journal keeps, as it arrives).
qint64 payloadBytes(const EventRecord& event)
{
    qint64 bytes = 0;
    for (const EventField& field : event.fields)
        bytes += (bytes > 0 ? 1 : 0) + QUrl::toPercentEncoding(field.name).size() + 1 +
            QUrl::toPercentEncoding(field.value).size();
    return bytes;
}

int fill(const QString& dir, qint64 rows)
{
    const QString path = QDir(dir).filePath(QStringLiteral("events.db"));
    EventJournal journal;
    QString error;
    if (!journal.open(path, &error)) {
        std::fprintf(stderr, "bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::mutex mutex;
    std::condition_variable idle;
    std::atomic<qint64> inFlight{0};
    std::atomic<qint64> failed{0};
    auto done = [&](bool ok, const QString&) {
        if (!ok)
            ++failed;
        if (--inFlight < 20000) {
            std::lock_guard lock(mutex);
            idle.notify_all();
        }
    };
    // Rows lie 50 ms apart and end about now: 1,000,000 rows reach back 50,000 s, nearly 14 hours.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - rows * 50;
    qint64 payload = 0;
    for (qint64 n = 0; n < rows; ++n) {
        // Terminals take turns, and person numbers start again after 65,536 rows so that the
        // suffix keeps its four digits.
        EventRecord event = attendance(start + n * 50, static_cast<int>(n % 50), static_cast<int>(n % 65536));
        // The payload is measured before the event is moved into the journal, which leaves it
        // unspecified.
        payload += payloadBytes(event);
        // Same queue limits as in siteDay(): stop at 40000, go on below 20000.
        if (inFlight >= 40000) {
            std::unique_lock lock(mutex);
            idle.wait(lock, [&] { return inFlight < 20000; });
        }
        ++inFlight;
        journal.appendAsync(std::move(event), done);
    }
    {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return inFlight == 0; });
    }
    journal.close();
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    std::printf("%lld %.1f %.1f\n", static_cast<long long>(rows), double(bytes) / double(rows),
                double(payload) / double(rows));
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("limit"))
        return limit(args[2], args[3].toInt(), args[4].toDouble());
    if (args.size() == 3 && args[1] == QLatin1String("siteday"))
        return siteDay(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("fill"))
        return fill(args[2], args[3].toLongLong());
    std::fprintf(stderr,
                 "usage: miravel-journal-bench limit DIR ROWS_PER_COMMIT SECONDS | siteday DIR | fill DIR ROWS\n");
    return 2;
}
