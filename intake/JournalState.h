#pragma once

#include "base/FileIdentity.h"
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "intake/DeviceHealthTally.h"
#include "intake/EventJournal.h"
#include "intake/JournalCheckpointer.h"
#include "intake/JournalPending.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// What an open journal holds: the writer thread with its queue and connection (JournalWriter.cpp), the
// reader's connection (JournalReads.cpp) and the checkpointer. The file is opened and closed in
// EventJournal.cpp.
struct EventJournal::State {
    mutable std::mutex mutex;  // guards everything below up to `readMutex` but the writer's own db
    std::condition_variable changed;
    std::deque<JournalPending> queue;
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
    std::optional<SqliteStatement> insert;
    std::optional<SqliteStatement> upsert;
    std::optional<SqliteStatement> saveCursor;
    std::optional<SqliteStatement> forgetCursor;
    FileIdentity identity;
    DeviceHealthTally tally;
    std::chrono::steady_clock::time_point lastPrune;

    mutable std::mutex readMutex;
    SqliteDatabase reader;

    JournalCheckpointer checkpointer;

    QString sourceId;

    bool openFiles(const QString& journalPath, QString* error);
    void closeFiles(bool reopening = false);
    void writerLoop();
    // Saves (or drops) a cursor in the writer's next commit and waits for it.
    bool writeCursor(const SinkCursor& cursor, bool forget, QString* error);
    bool commit(std::deque<JournalPending>& batch, QString* error);
    bool commitChecked(std::deque<JournalPending>& batch, QString* error);
    void notify(const QString& text);
    void startThreads();
    void answer(std::deque<JournalPending>& batch, bool committed, const QString& error);
};

// Runs `start`, which hands its Done to the writer, and waits until the writer called it.
bool waitForJournalDone(const std::function<void(EventJournal::Done)>& start, QString* error);

// The text of a notice, translated.
QString journalText(const char* text);
