/*
 * Begins a transaction on construction and tracks in m_open whether it still has to be ended. The
 * database object is held by reference and must outlive it.
 */
#include "base/SqliteTransaction.h"

#include "base/SqliteDatabase.h"

SqliteTransaction::SqliteTransaction(const SqliteDatabase& db, Kind kind, QString* error)
    : m_db(db)
{
    m_open = m_db.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN", error);
}

SqliteTransaction::~SqliteTransaction()
{
    rollback();
}

bool SqliteTransaction::commit(QString* error)
{
    if (!m_open)
        return false;
    if (!m_db.exec("COMMIT", error))
        return false;  // still open: the destructor rolls it back
    m_open = false;
    return true;
}

void SqliteTransaction::rollback()
{
    // After a failed BEGIN or a finished COMMIT there is nothing to undo.
    if (m_open)
        m_db.exec("ROLLBACK", nullptr);
    m_open = false;
}
