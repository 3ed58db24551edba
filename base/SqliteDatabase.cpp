/*
 * Owns one SQLite connection handle from open to close. Both ways of opening meet in openWith(),
 * which closes what was open before, picks the locking and sets the busy wait; openWithWal() then
 * adds the sync level and the log. A null handle means closed. Failures come back as false, with
 * SQLite's message in `error` when the caller passed one.
 */
#include "base/SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace {

// The window and miravelctl may hold the same file at once: wait for the other writer instead of failing.
constexpr int kBusyWaitMs = 5000;

}  // namespace

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    if (this != &other) {
        close();
        // Emptying `other` leaves a single owner, so the two destructors cannot close the same
        // handle twice.
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

bool SqliteDatabase::open(const QString& path, Locking locking, QString* error)
{
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, locking, error);
}

bool SqliteDatabase::openReadOnly(const QString& path, Locking locking, QString* error)
{
    return openWith(path, SQLITE_OPEN_READONLY, locking, error);
}

bool SqliteDatabase::openWith(const QString& path, int access, Locking locking, QString* error)
{
    close();
    const int flags = access | (locking == Locking::Serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails: the reason is read from it
        // before it is closed. It is null only when there was no memory for it.
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyWaitMs);
    m_db = db;
    return true;
}

bool SqliteDatabase::openWithWal(const QString& path, Locking locking, Sync sync, QString* error)
{
    if (!open(path, locking, error))
        return false;
    if (!useWal(sync, error)) {
        close();
        return false;
    }
    return true;
}

bool SqliteDatabase::useWal(Sync sync, QString* error) const
{
    // The sync level before the log: switching to it may already write.
    switch (sync) {
    case Sync::Full:
        if (!exec("PRAGMA synchronous=FULL", error))
            return false;
        break;
    case Sync::Normal:
        if (!exec("PRAGMA synchronous=NORMAL", error))
            return false;
        break;
    case Sync::Default:
        break;
    }
    return exec("PRAGMA journal_mode=WAL", error);
}

void SqliteDatabase::setCheckpointOnClose(bool checkpoint)
{
    // SQLite's switch is the negative one, so `checkpoint` true goes in as 0. It belongs to the
    // open connection and has to be set again after a reopen.
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
}

void SqliteDatabase::close()
{
    // Statements on this connection must be finalized first, since sqlite3_close refuses while one
    // remains. A second close() passes null, which SQLite ignores.
    sqlite3_close(std::exchange(m_db, nullptr));
}

bool SqliteDatabase::exec(const char* sql, QString* error) const
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // On a closed connection SQLite leaves no message, so lastError() supplies "the database is
    // not open".
    if (error)
        *error = message ? QString::fromUtf8(message) : lastError();
    sqlite3_free(message);
    return false;
}

QString SqliteDatabase::journalMode() const
{
    // Straight through SQLite: statements are built on connections, not the other way round.
    sqlite3_stmt* mode = nullptr;
    QString taken;
    // The text belongs to the statement and is copied before the finalize. The result stays empty
    // when the mode cannot be read.
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
        sqlite3_step(mode) == SQLITE_ROW)
        taken = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0))).toLower();
    sqlite3_finalize(mode);
    return taken;
}

QString SqliteDatabase::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the database is not open");
}

qint64 SqliteDatabase::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_db);
}
