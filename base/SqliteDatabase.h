#pragma once

#include <QString>

struct sqlite3;

// One SQLite connection that closes itself. Every store opens its file through here, so that all of them wait
// for another writer the same way, use write-ahead logging and report failures in SQLite's own words.
class SqliteDatabase {
public:
    // Serialized: the connection may be used from several threads. SingleThread: from one at a time only.
    enum class Locking { Serialized, SingleThread };
    // Full: a commit is on disk when it returns. Normal: a crash of the machine may lose the last commits, never
    // the file. Default: what SQLite does without asking.
    enum class Sync { Default, Normal, Full };

    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (creating if need be) the file; `error` gets SQLite's reason on failure.
    bool open(const QString& path, Locking locking, QString* error);
    // Opens an existing file for reading only; it is never created or changed.
    bool openReadOnly(const QString& path, Locking locking, QString* error);
    // Turns on the write-ahead log and the sync level of an open connection.
    bool useWal(Sync sync, QString* error) const;
    // open() and then the write-ahead log and the sync level; the connection is closed again when they fail.
    bool openWithWal(const QString& path, Locking locking, Sync sync, QString* error);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    explicit operator bool() const { return m_db != nullptr; }

    // Runs fixed SQL text (schema, pragmas, transaction words), never text built from input.
    bool exec(const char* sql, QString* error) const;
    // The journal mode the file really took, lower case ("wal" unless the file system has no shared memory).
    QString journalMode() const;
    QString lastError() const;
    qint64 lastInsertId() const;
    int changes() const;
    // Whether closing the last connection folds the write-ahead log into the file (SQLite's default: yes). A
    // log left behind is folded in by the next connection that opens the file.
    void setCheckpointOnClose(bool checkpoint);
    sqlite3* handle() const { return m_db; }

private:
    bool openWith(const QString& path, int access, Locking locking, QString* error);

    sqlite3* m_db = nullptr;
};
