#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class SqliteDatabase;
struct sqlite3;
struct sqlite3_stmt;

// One prepared statement that finalizes itself. Values always go in through bind(), by position from 1; the SQL
// text is fixed by the caller and never carries input.
class SqliteStatement {
public:
    SqliteStatement(const SqliteDatabase& db, const char* sql);
    SqliteStatement(const SqliteDatabase& db, const QByteArray& sql)
        : SqliteStatement(db, sql.constData())
    {
    }
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the SQL did not prepare, or the last step failed.
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_stmt != nullptr; }

    // A text; a null QString goes in as an empty text (most columns are NOT NULL).
    SqliteStatement& bind(int index, const QString& text);
    // A text that goes in as SQL NULL when the QString is null.
    SqliteStatement& bindNullable(int index, const QString& text);
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bindNull(int index);
    // UTF-8 bytes bound without a copy: `utf8` must outlive the next step. NULL when `null`.
    SqliteStatement& bindUtf8View(int index, const QByteArray& utf8, bool null = false);
    SqliteStatement& bindUtf8View(int index, QByteArrayView utf8, bool null = false);

    // One step: true while a row is there. A failure shows as ok() == false afterwards.
    bool next();
    // Runs a statement that returns no rows; true when it went through.
    bool run();
    // Ready for another round of bind() and run() with the same SQL.
    void reset();

    QString text(int column) const;
    // The column's UTF-8 bytes as SQLite holds them, valid until the next step or reset; empty for NULL.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;
    bool isNull(int column) const;
    bool isInteger(int column) const;
    QString error() const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};
