#pragma once

#include "base/SqliteDatabase.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Folds the journal's write-ahead log into its file on a thread and a connection of its own, so that a commit
// never waits for a checkpoint. The writer's connection tells it the log's size after each commit (watch()).
class JournalCheckpointer {
public:
    // The log is checkpointed (without blocking commits) once it holds this many pages, and made to start over
    // from its beginning once it holds the second number. Should the checkpointer fall behind a writer faster
    // than it, the writer itself checkpoints at the third, so that the log stays below 32 MB at any rate.
    static constexpr int kCheckpointPages = 1000;
    static constexpr int kRestartPages = 2000;
    static constexpr int kWriterCheckpointPages = 4000;

    JournalCheckpointer() = default;
    ~JournalCheckpointer();
    JournalCheckpointer(const JournalCheckpointer&) = delete;
    JournalCheckpointer& operator=(const JournalCheckpointer&) = delete;

    void start();
    void stop();
    // The connection checkpoints go through (an empty one while the journal is closed).
    void setConnection(SqliteDatabase connection);
    void closeConnection();
    // Hooks the writer's connection: its commits report the log's size here.
    void watch(const SqliteDatabase& writer);
    // The log's size in pages after the last commit, and that it was emptied by someone else.
    int logPages() const { return m_walPages; }
    void logEmptied() { m_walPages = 0; }

private:
    static int onWalCommit(void* context, sqlite3*, const char*, int pages);
    void loop();

    std::mutex m_mutex;  // guards `m_stopping` and `m_wanted`
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_wanted = false;
    std::mutex m_connectionMutex;  // guards `m_db`
    SqliteDatabase m_db;
    std::thread m_thread;
    std::atomic<int> m_walPages{0};
};
