/*
 * Runs the SQLite wrapper classes against a real database file in a temporary folder. The fixture
 * opens the file and creates table t before a test body starts, so row ids begin at 1 and no test
 * sees another's rows. Statements are prepared on the one shared connection, and failures come
 * back as false plus an error text.
 */
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/SqliteTransaction.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SqliteStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a store
        // that did not open.
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        ASSERT_TRUE(m_db.openWithWal(path(), SqliteDatabase::Locking::Serialized, SqliteDatabase::Sync::Full, &error))
            << error.toStdString();
        ASSERT_TRUE(m_db.exec("CREATE TABLE t (name TEXT, note TEXT NOT NULL DEFAULT '', n INTEGER)", &error))
            << error.toStdString();
    }
    QString path() const { return m_dir.filePath(QStringLiteral("store.db")); }
    qint64 count()
    {
        // COUNT(*) yields a row even for an empty table, so -1 can only mean that the query itself
        // failed.
        SqliteStatement select(m_db, "SELECT COUNT(*) FROM t");
        return select.next() ? select.integer(0) : -1;
    }

    // Declared before m_db so that it is destroyed after it: the database object goes first, then
    // the folder with its files.
    QTemporaryDir m_dir;
    SqliteDatabase m_db;
};

TEST_F(SqliteStoreTest, OpensInWriteAheadModeAndSaysWhyWhenItCannot)
{
    EXPECT_EQ(m_db.journalMode(), QStringLiteral("wal"));
    SqliteDatabase other;
    QString error;
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("folder"))));
    EXPECT_FALSE(other.openWithWal(m_dir.filePath(QStringLiteral("folder")), SqliteDatabase::Locking::SingleThread,
                                   SqliteDatabase::Sync::Default, &error));
    EXPECT_FALSE(other.isOpen());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SqliteStoreTest, BoundTextStaysDataAndNullIsKeptApartFromEmpty)
{
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    SqliteStatement insert(m_db, "INSERT INTO t (name, n) VALUES (?1, ?2)");
    ASSERT_TRUE(insert.bind(1, hostile).bind(2, qint64(7)).run()) << insert.error().toStdString();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
    ASSERT_TRUE(insert.bindNullable(1, QString()).bind(2, qint64(8)).run());
    insert.reset();
    ASSERT_TRUE(insert.bind(1, QString()).bind(2, qint64(9)).run());
    // Counts the rows of the latest INSERT only, so it is 1 after three inserts, while the row id
    // has reached 3.
    EXPECT_EQ(m_db.changes(), 1);
    EXPECT_EQ(m_db.lastInsertId(), 3);

    SqliteStatement select(m_db, "SELECT name, name IS NULL, n FROM t ORDER BY n");
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.text(0), hostile);
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.integer(1), 1);  // bindNullable: NULL
    ASSERT_TRUE(select.next());
    EXPECT_EQ(select.integer(1), 0);  // bind: an empty text
    EXPECT_EQ(select.integer(2), 9);
    EXPECT_FALSE(select.next());
    // next() is false at the end of the rows; ok() tells that end apart from an error.
    EXPECT_TRUE(select.ok());
}

TEST_F(SqliteStoreTest, AStatementThatFailsSaysSo)
{
    SqliteStatement broken(m_db, "SELECT name FROM nowhere");
    EXPECT_FALSE(broken);
    EXPECT_FALSE(broken.run());
    EXPECT_TRUE(broken.error().contains(QStringLiteral("nowhere"))) << broken.error().toStdString();

    // Prepares without error, since NOT NULL is checked only when the row is written. An explicit
    // NULL does not fall back to the column's DEFAULT ''.
    SqliteStatement violating(m_db, "INSERT INTO t (note) VALUES (NULL)");
    ASSERT_TRUE(violating);
    EXPECT_FALSE(violating.run());
    EXPECT_FALSE(violating.ok());
}

TEST_F(SqliteStoreTest, ATransactionLeftWithoutCommitLeavesNothing)
{
    {
        SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Immediate);
        ASSERT_TRUE(transaction.begun());
        SqliteStatement insert(m_db, "INSERT INTO t (name) VALUES ('gone')");
        ASSERT_TRUE(insert.run());
    }
    // Read on the same connection, which would see its own uncommitted row, so 0 shows that
    // leaving the block rolled the insert back.
    EXPECT_EQ(count(), 0);
    {
        SqliteTransaction transaction(m_db, SqliteTransaction::Kind::Immediate);
        SqliteStatement insert(m_db, "INSERT INTO t (name) VALUES ('kept')");
        ASSERT_TRUE(insert.run());
        QString error;
        ASSERT_TRUE(transaction.commit(&error)) << error.toStdString();
    }
    EXPECT_EQ(count(), 1);
}

}  // namespace
