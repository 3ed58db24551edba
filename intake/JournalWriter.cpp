// The writer thread: takes every row that is waiting, commits them in one transaction (group commit) together
// with their terminals' state and the sinks' cursors, and answers the group.
#include "base/SqliteTransaction.h"
#include "intake/JournalRetention.h"
#include "intake/JournalState.h"
#include "intake/JournalTerminals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <set>

namespace {

// The longest the writer waits for a group to fill.
constexpr auto kLongestFill = std::chrono::milliseconds(4);
// How often old heartbeat rows are pruned while the writer runs.
constexpr auto kPruneEvery = std::chrono::minutes(10);

}  // namespace

bool waitForJournalDone(const std::function<void(EventJournal::Done)>& start, QString* error)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    bool result = false;
    start([&](bool committed, const QString& reason) {
        std::lock_guard lock(mutex);
        result = committed;
        if (error)
            *error = reason;
        over = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return over; });
    return result;
}

bool EventJournal::State::commit(std::vector<JournalPending>& batch, QString* error)
{
    SqliteTransaction transaction(writer, SqliteTransaction::Kind::Immediate, error);
    if (!transaction.begun())
        return false;
    if (!insert || !*insert)
        insert.emplace(writer);
    insert->beginCommit();
    if (!upsert || !*upsert)
        upsert.emplace(writer, kUpsertTerminal);
    // Cursors go through the writer too: a connection of their own would wait for the write lock, which
    // the writer hardly ever leaves free under load.
    if (!saveCursor || !*saveCursor)
        saveCursor.emplace(writer,
                           "INSERT OR REPLACE INTO forward_cursors (sink, masked_url, confirmed_id, confirmed_ms, "
                           "last_error, error_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!forgetCursor || !*forgetCursor)
        forgetCursor.emplace(writer, "DELETE FROM forward_cursors WHERE sink = ?1");
    if (!forgetTerminal || !*forgetTerminal)
        forgetTerminal.emplace(writer, "DELETE FROM terminals WHERE device_key = ?1");
    bool ok = *insert && *upsert && *saveCursor && *forgetCursor && *forgetTerminal;
    std::map<QString, int> missed;
    std::shared_ptr<const std::set<QString>> knownKeys;
    {
        std::lock_guard lock(mutex);
        missed.swap(notJournaled);
        knownKeys = known;
        if (knownChanged) {
            knownChanged = false;
            indexUnknown(*knownKeys);
        }
    }
    std::set<QString> touched;
    for (auto it = batch.begin(); ok && it != batch.end(); ++it) {
        if (it->forget) {
            forgetCursor->bind(1, it->cursor->sink);
            ok = forgetCursor->run();
            forgetCursor->reset();
            continue;
        }
        if (const std::optional<SinkCursor>& cursor = it->cursor) {
            saveCursor->bind(1, cursor->sink).bind(2, cursor->maskedUrl).bind(3, cursor->confirmedId);
            saveCursor->bind(4, cursor->confirmedAtMs).bindNullable(5, cursor->lastError).bind(6, cursor->errorAtMs);
            ok = saveCursor->run();
            saveCursor->reset();
            continue;
        }
        const QByteArrayView texts[8] = {it->text(0), it->text(1), it->text(2), it->text(3),
                                         it->text(4), it->text(5), it->text(6), it->text(7)};
        ok = insert->insert(it->receivedUtcMs, texts, it->isNull);
        if (it->event.accepted && !it->event.deviceKey.isEmpty()) {
            tally.add(it->event, it->clockOffsetMs);
            touched.insert(it->event.deviceKey);
            heard(it->event.deviceKey, it->receivedUtcMs, *knownKeys);
        }
    }
    for (const auto& [key, count] : missed) {
        tally.device(key).notJournaled += count;
        touched.insert(key);
        heard(key, QDateTime::currentMSecsSinceEpoch(), *knownKeys);
    }
    const std::vector<QString> gone = dropPastLimit();
    for (const QString& key : gone)
        touched.erase(key);
    for (auto key = touched.begin(); ok && key != touched.end(); ++key)
        ok = saveDevice(*upsert, *key, tally.devices().at(*key));
    for (auto key = gone.begin(); ok && key != gone.end(); ++key) {
        forgetTerminal->bind(1, *key);
        ok = forgetTerminal->run();
        forgetTerminal->reset();
    }
    if (ok && transaction.commit(error)) {
        dropped += static_cast<qint64>(gone.size());
        return true;
    }
    if (error && !ok)
        *error = writer.lastError();
    transaction.rollback();
    loadTally(writer, tally);  // back to what the file holds
    indexUnknown(*knownKeys);
    std::lock_guard lock(mutex);
    for (const auto& [key, count] : missed)
        notJournaled[key] += count;
    return false;
}

void EventJournal::State::indexUnknown(const std::set<QString>& knownKeys)
{
    unknownHeard.clear();
    unknownByAge.clear();
    for (const auto& [key, device] : tally.devices()) {
        if (knownKeys.count(key))
            continue;
        const qint64 last = std::max(device.heartbeats.empty() ? 0 : device.heartbeats.back(), device.lastRecordUtcMs);
        unknownHeard.emplace(key, std::make_pair(last, quint64(0)));
        unknownByAge.emplace(std::make_pair(last, quint64(0)), key);
    }
}

void EventJournal::State::heard(const QString& key, qint64 receivedUtcMs, const std::set<QString>& knownKeys)
{
    if (knownKeys.count(key))
        return;
    const quint64 order = ++heardOrder;
    auto [entry, added] = unknownHeard.try_emplace(key, std::make_pair(receivedUtcMs, order));
    if (!added) {
        unknownByAge.erase({entry->second, key});
        entry->second = std::make_pair(std::max(entry->second.first, receivedUtcMs), order);
    }
    unknownByAge.emplace(entry->second, key);
}

std::vector<QString> EventJournal::State::dropPastLimit()
{
    std::vector<QString> gone;
    while (unknownByAge.size() > static_cast<size_t>(std::max(unknownLimit, 0))) {
        const QString key = unknownByAge.begin()->second;
        unknownByAge.erase(unknownByAge.begin());
        unknownHeard.erase(key);
        tally.forget(key);
        gone.push_back(key);
    }
    return gone;
}

bool EventJournal::State::commitChecked(std::vector<JournalPending>& batch, QString* error)
{
    if (!writer) {
        QString reason;
        if (!openFiles(path, &reason)) {
            std::lock_guard lock(mutex);
            opened = false;
            waitingReason = reason;
            if (error)
                *error = reason;
            return false;
        }
    }
    if (!commit(batch, error))
        return false;
    if (identity.stillAt(path))
        return true;
    // Committed into a file that is no longer the journal (removed or replaced): the group goes again into
    // the file at the path, opened or created there, and only that commit counts.
    notify(QCoreApplication::translate("EventJournal", "事件日志文件 %1 已被删除或替换，已在该位置重新打开")
               .arg(QDir::toNativeSeparators(path)));
    closeFiles(true);
    QString reason;
    if (!openFiles(path, &reason)) {
        std::lock_guard lock(mutex);
        opened = false;
        waitingReason = reason;
        if (error)
            *error = reason;
        return false;
    }
    return commit(batch, error) && identity.stillAt(path);
}

void EventJournal::State::fillGroup(std::unique_lock<std::mutex>& lock, size_t everyone,
                                    std::chrono::steady_clock::duration commitTime)
{
    // Committing now takes `commitTime` (the last commit's) for the rows that wait; a few more rows are worth
    // waiting for as long as they keep coming faster than that per row, so that the senders a moment away join
    // this group instead of waiting a whole commit for the next. Everyone expected in, or the arrivals slowing
    // down, or the last commit's time (at most a few milliseconds) gone by: the group goes.
    const auto began = std::chrono::steady_clock::now();
    const auto deadline = began + std::min<std::chrono::steady_clock::duration>(commitTime, kLongestFill);
    while (!stopping && queue.size() < everyone) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const size_t have = queue.size();
        const size_t more = std::max<size_t>(1, have / 4);  // appends wake the writer per few rows, not per row
        wakeAt = std::min(have + more, everyone);
        const std::chrono::steady_clock::duration worth =
            (commitTime + (now - began)) * static_cast<std::int64_t>(more) / static_cast<std::int64_t>(have);
        if (!changed.wait_until(lock, std::min(deadline, now + worth),
                                [&] { return stopping || queue.size() >= wakeAt; }))
            break;
    }
}

void EventJournal::State::writerLoop()
{
    // A group's senders come back with their next records soon after their answers, and the rows that came in
    // while it committed wait already: together they are the next group, which fillGroup() waits for while they
    // keep coming, instead of committing the first comers alone and the rest a whole commit after them.
    size_t lastGroup = 0;
    std::chrono::steady_clock::duration lastCommit{};
    for (;;) {
        // The batch and the queue trade storage each round, so neither is allocated again once grown.
        std::vector<JournalPending>& batch = spare;
        bool waiting = false;
        {
            std::unique_lock lock(mutex);
            if (opened) {
                const size_t everyone = lastGroup + queue.size();
                // Appends wake the writer only at these counts, not once per row.
                wakeAt = 1;
                changed.wait(lock, [this] { return stopping || !queue.empty(); });
                fillGroup(lock, everyone, lastCommit);
                wakeAt = std::numeric_limits<size_t>::max();  // committing: it looks at the queue itself next
            } else {
                changed.wait_for(lock, retryInterval, [this] { return stopping; });
            }
            if (stopping && queue.empty())
                return;
            batch.swap(queue);
            waiting = !opened;
        }
        if (waiting) {
            QString reason;
            if (openFiles(path, &reason)) {
                notify(QCoreApplication::translate("EventJournal", "事件日志 %1 已打开")
                           .arg(QDir::toNativeSeparators(path)));
            } else {
                std::lock_guard lock(mutex);
                waitingReason = reason;
            }
            if (batch.empty())
                continue;
        }
        QString error;
        const auto began = std::chrono::steady_clock::now();
        const bool committed = commitChecked(batch, &error);
        lastCommit = std::chrono::steady_clock::now() - began;
        lastGroup = batch.size();
        if (committed) {
            committedGroups.fetch_add(1, std::memory_order_relaxed);
            committedRows.fetch_add(static_cast<qint64>(batch.size()), std::memory_order_relaxed);
        }
        answer(batch, committed, error);
        batch.clear();  // the records and their runners go now; the room stays
        if (committed && checkpointer.logPages() >= JournalCheckpointer::kWriterCheckpointPages &&
            sqlite3_wal_checkpoint_v2(writer.handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) ==
                SQLITE_OK)
            checkpointer.logEmptied();
        if (committed && std::chrono::steady_clock::now() - lastPrune > kPruneEvery) {
            lastPrune = std::chrono::steady_clock::now();
            const int hours = heartbeatRetentionHours();
            if (hours > 0) {
                SqliteStatement remove(writer, kDeleteHeartbeatsBefore);
                remove.bind(1, QDateTime::currentMSecsSinceEpoch() - qint64(hours) * 3600 * 1000).run();
            }
        }
    }
}

void EventJournal::State::answer(std::vector<JournalPending>& batch, bool committed, const QString& error)
{
    // One hand-off per runner for the whole group, not one per record: the writer takes the next group at once.
    // The batch keeps each runner (and its owner) until every call is over.
    std::vector<std::pair<const Runner*, std::vector<Done>>> byRunner;
    for (JournalPending& pending : batch) {
        if (!pending.done)
            continue;
        if (!pending.runner) {
            pending.done(committed, error);
            continue;
        }
        auto group = std::find_if(byRunner.begin(), byRunner.end(),
                                  [&](const auto& entry) { return entry.first == pending.runner.get(); });
        if (group == byRunner.end()) {
            byRunner.emplace_back(pending.runner.get(), std::vector<Done>());
            group = std::prev(byRunner.end());
            group->second.reserve(batch.size());
        }
        group->second.push_back(std::move(pending.done));
    }
    for (auto& [runner, dones] : byRunner)
        (*runner)([dones = std::move(dones), committed, error] {
            for (const Done& done : dones)
                done(committed, error);
        });
}

bool EventJournal::State::writeCursor(const SinkCursor& cursor, bool forget, QString* error)
{
    return waitForJournalDone(
        [&](Done done) {
            {
                std::lock_guard lock(mutex);
                if (writer && !stopping) {
                    JournalPending pending;
                    pending.cursor = cursor;
                    pending.forget = forget;
                    pending.done = std::move(done);
                    queue.push_back(std::move(pending));
                    changed.notify_one();
                    return;
                }
            }
            done(false, QStringLiteral("the event journal is not open"));
        },
        error);
}

qint64 EventJournal::committedGroups() const
{
    return m_state->committedGroups.load(std::memory_order_relaxed);
}

qint64 EventJournal::committedGroupRows() const
{
    return m_state->committedRows.load(std::memory_order_relaxed);
}
