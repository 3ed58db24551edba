#pragma once

#include "base/FileIdentity.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "intake/DeviceHealthTally.h"
#include "intake/EventJournal.h"
#include "intake/JournalCheckpointer.h"
#include "intake/JournalPending.h"
#include "intake/JournalRowForm.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

// What an open journal holds: the writer thread with its queue and connection (JournalWriter.cpp), the
// reader's connection (JournalReads.cpp) and the checkpointer. The file is opened and closed in
// EventJournal.cpp.
struct EventJournal::State {
    mutable std::mutex mutex;  // guards everything below up to `readMutex` but the writer's own db
    std::condition_variable changed;
    std::vector<JournalPending> queue;
    std::vector<JournalPending> spare;  // the writer's: the group being committed
    size_t wakeAt = 1;  // the queue's size at which an append wakes the writer
    bool stopping = false;
    bool running = false;  // the threads are there
    bool opened = false;  // the writer's connection is there
    bool readOnly = false;
    QString path;
    QString waitingReason;
    std::chrono::milliseconds retryInterval{3000};
    std::function<void(const QString&)> notifier;
    std::map<QString, int> notJournaled;
    std::thread writerThread;

    // The writer thread's own (and open()'s and close()'s while it is not running).
    SqliteDatabase writer;
    // Prepared once per connection rather than once per group: a group only binds and steps them.
    std::optional<JournalRowWriter> insert;
    std::optional<SqliteStatement> upsert;
    std::optional<SqliteStatement> saveCursor;
    std::optional<SqliteStatement> forgetCursor;
    FileIdentity identity;
    DeviceHealthTally tally;
    // The bound on terminals outside the device list: each one's last event (received time, then the order
    // the writer saw them in), oldest first. Under `mutex`: `known`, `knownChanged`.
    std::shared_ptr<const std::set<QString>> known = std::make_shared<const std::set<QString>>();
    bool knownChanged = true;
    int unknownLimit = 1000;
    std::map<QString, std::pair<qint64, quint64>> unknownHeard;
    std::set<std::pair<std::pair<qint64, quint64>, QString>> unknownByAge;
    quint64 heardOrder = 0;
    std::atomic<qint64> dropped{0};
    std::atomic<qint64> committedGroups{0};  // transactions of the writer that committed
    std::atomic<qint64> committedRows{0};  // the rows (and cursors) in them
    std::optional<SqliteStatement> forgetTerminal;
    std::chrono::steady_clock::time_point lastPrune;

    mutable std::mutex readMutex;
    SqliteDatabase reader;

    JournalCheckpointer checkpointer;

    QString sourceId;

    bool openFiles(const QString& journalPath, QString* error);
    void closeFiles(bool reopening = false);
    void writerLoop();
    // Waits (under `lock`) while the next group is still filling: up to `everyone` rows, while they keep coming.
    void fillGroup(std::unique_lock<std::mutex>& lock, size_t everyone, std::chrono::steady_clock::duration commitTime);
    // Saves (or drops) a cursor in the writer's next commit and waits for it.
    bool writeCursor(const SinkCursor& cursor, bool forget, QString* error);
    bool commit(std::vector<JournalPending>& batch, QString* error);
    bool commitChecked(std::vector<JournalPending>& batch, QString* error);
    void notify(const QString& text);
    void startThreads();
    void answer(std::vector<JournalPending>& batch, bool committed, const QString& error);
    // The unknown terminals' order made again from the tally (after a load or a new device list).
    void indexUnknown(const std::set<QString>& knownKeys);
    // `key` was heard at `receivedUtcMs`: its place in the order, unless the device list knows it.
    void heard(const QString& key, qint64 receivedUtcMs, const std::set<QString>& knownKeys);
    // Drops the state of the unknown terminals heard longest ago until the limit holds; returns their keys.
    std::vector<QString> dropPastLimit();
};

// Runs `start`, which hands its Done to the writer, and waits until the writer called it.
bool waitForJournalDone(const std::function<void(EventJournal::Done)>& start, QString* error);

// The text of a notice, translated.
