/*
 * Wraps one prepared statement through its life: prepare, bind, step, read columns, and reset for
 * another round. A failed prepare leaves the statement null, and m_ok then stays false, so next()
 * and run() report failure without stepping. The connection must stay open for as long as the
 * statement is in use.
 */
#include "base/SqliteStatement.h"

#include "base/SqliteDatabase.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(const SqliteDatabase& db, const char* sql)
    : m_db(db.handle())
{
    if (m_db && sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_ok = m_stmt != nullptr;
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement& SqliteStatement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // `utf8` dies on return, so SQLite is told to take its own copy.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bindNullable(int index, const QString& text)
{
    // QString() goes in as NULL, while an empty but non-null text stays an empty text.
    return text.isNull() ? bindNull(index) : bind(index, text);
}

SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

SqliteStatement& SqliteStatement::bindUtf8View(int index, const QByteArray& utf8, bool null)
{
    if (null)
        return bindNull(index);
    // SQLite keeps only the pointer here, so the caller's bytes must stay unchanged as well as
    // alive.
    sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
    return *this;
}

SqliteStatement& SqliteStatement::bindUtf8View(int index, QByteArrayView utf8, bool null)
{
    if (null)
        return bindNull(index);
    // A null pointer would bind SQL NULL; an empty view without data has to go in as empty text.
    sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "", static_cast<int>(utf8.size()), SQLITE_STATIC);
    return *this;
}

bool SqliteStatement::next()
{
    if (!m_ok)
        return false;
    const int rc = sqlite3_step(m_stmt);
    // Running out of rows is no failure: next() returns false with m_ok still true. After an error
    // m_ok blocks further steps until reset().
    m_ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

bool SqliteStatement::run()
{
    next();
    return m_ok;
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // Clears an earlier step's failure, but not a failed prepare. The bound values survive a
    // reset, so only those that change need binding again.
    m_ok = m_stmt != nullptr;
}

QString SqliteStatement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size.
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)) : QString();
}

QByteArrayView SqliteStatement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return data ? QByteArrayView(data, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool SqliteStatement::isInteger(int column) const
{
    // Ask before text() or utf8() on the same column: once those convert a value, SQLite no longer
    // defines its reported type.
    return sqlite3_column_type(m_stmt, column) == SQLITE_INTEGER;
}

QString SqliteStatement::error() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("the database is not open");
}
