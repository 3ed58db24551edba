#pragma once

#include <QString>

class SqliteDatabase;

// A transaction that rolls back unless commit() went through, so that no early return leaves one open.
class SqliteTransaction {
public:
    // Immediate takes the write lock at once (for writers); Deferred only when first needed (for readers).
    enum class Kind { Deferred, Immediate };

    SqliteTransaction(const SqliteDatabase& db, Kind kind, QString* error = nullptr);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool begun() const { return m_open; }
    bool commit(QString* error = nullptr);
    void rollback();

private:
    const SqliteDatabase& m_db;
    bool m_open = false;
};
