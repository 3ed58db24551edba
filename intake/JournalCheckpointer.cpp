#include "intake/JournalCheckpointer.h"

#include "base/SqliteStatement.h"

#include <sqlite3.h>

#include <chrono>

namespace {

// Without a commit for this long, the log is emptied and cut to nothing.
constexpr auto kQuiet = std::chrono::milliseconds(2000);

}  // namespace

JournalCheckpointer::~JournalCheckpointer()
{
    stop();
}

void JournalCheckpointer::start()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_wanted = false;
    }
    m_thread = std::thread([this] { loop(); });
}

void JournalCheckpointer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void JournalCheckpointer::setConnection(SqliteDatabase connection)
{
    std::lock_guard lock(m_connectionMutex);
    m_db = std::move(connection);
}

void JournalCheckpointer::closeConnection()
{
    std::lock_guard lock(m_connectionMutex);
    m_db.close();
}

void JournalCheckpointer::watch(const SqliteDatabase& writer)
{
    sqlite3_wal_autocheckpoint(writer.handle(), 0);
    sqlite3_wal_hook(writer.handle(), onWalCommit, this);
}

// Called by SQLite after each commit with the write-ahead log's size in pages.
int JournalCheckpointer::onWalCommit(void* context, sqlite3*, const char*, int pages)
{
    auto* checkpointer = static_cast<JournalCheckpointer*>(context);
    checkpointer->m_walPages = pages;
    if (pages >= kCheckpointPages) {
        std::lock_guard lock(checkpointer->m_mutex);
        checkpointer->m_wanted = true;
        checkpointer->m_changed.notify_one();
    }
    return SQLITE_OK;
}

void JournalCheckpointer::loop()
{
    bool hasRead = false;
    for (;;) {
        bool wanted = false;
        {
            std::unique_lock lock(m_mutex);
            wanted = m_changed.wait_for(lock, kQuiet, [this] { return m_stopping || m_wanted; });
            if (m_stopping)
                return;
            m_wanted = false;
        }
        std::lock_guard connectionLock(m_connectionMutex);
        if (!m_db) {
            hasRead = false;
            continue;
        }
        if (!hasRead) {
            // A connection that has never read the database has no view of the log: its checkpoints do nothing.
            SqliteStatement look(m_db, "SELECT COUNT(*) FROM sqlite_master");
            hasRead = look.next();
        }
        if (!wanted) {
            // Quiet: empty the log and cut the file to nothing.
            if (m_walPages > 0 &&
                sqlite3_wal_checkpoint_v2(m_db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
                    SQLITE_OK)
                m_walPages = 0;
            continue;
        }
        // Passive copies what no reader needs any more and never blocks the writer; past the second mark the
        // log is made to start over (a short wait for the writer) so that it cannot keep growing.
        int logPages = 0;
        int copied = 0;
        sqlite3_wal_checkpoint_v2(m_db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
        if (logPages >= kRestartPages)
            sqlite3_wal_checkpoint_v2(m_db.handle(), nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    }
}
