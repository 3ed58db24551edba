#include "base/StoreSchema.h"
#include "base/SqliteStatement.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

qint64 pragma(const SqliteDatabase& db, const char* sql)
{
    SqliteStatement statement(db, sql);
    return statement.next() ? statement.integer(0) : -1;
}

StoreSchema schemaWith(std::vector<StoreSchema::Step> steps)
{
    return StoreSchema{.applicationId = 0x4D525654,
                       .notOurs = QT_TRANSLATE_NOOP("StoreSchema", "%1 不是 Miravel 的事件日志"),
                       .steps = std::move(steps),
                       .unstampedTables = {QStringLiteral("a")}};
}

TEST(StoreSchemaTest, AnOlderFileRunsOnlyTheStepsItLacksAndFailsWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    const StoreSchema first = schemaWith({{"CREATE TABLE a (x)"}});
    SqliteDatabase db;
    QString error;
    ASSERT_TRUE(first.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Default, &error))
        << error.toStdString();
    ASSERT_TRUE(db.exec("INSERT INTO a VALUES (1)", &error));
    db.close();

    // A broken second step: nothing of the migration stays, the file keeps version 1.
    const StoreSchema broken = schemaWith({{"CREATE TABLE a (x)"}, {"ALTER TABLE a ADD y; ALTER TABLE nowhere ADD z"}});
    EXPECT_FALSE(broken.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Default, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere"))) << error.toStdString();
    ASSERT_TRUE(first.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Default, &error));
    EXPECT_EQ(pragma(db, "PRAGMA user_version"), 1);
    EXPECT_EQ(pragma(db, "SELECT COUNT(*) FROM pragma_table_info('a')"), 1);
    db.close();

    // Step 0 must not run again on a file that has it (it would fail: the table exists).
    const StoreSchema second = schemaWith({{"CREATE TABLE a (x)"}, {"ALTER TABLE a ADD y DEFAULT 7"}});
    ASSERT_TRUE(second.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Default, &error))
        << error.toStdString();
    EXPECT_EQ(pragma(db, "PRAGMA user_version"), 2);
    EXPECT_EQ(pragma(db, "SELECT y FROM a"), 7);
    EXPECT_EQ(db.journalMode(), QStringLiteral("wal"));
}

TEST(StoreSchemaTest, ReadOnlyOpenReadsAFileItCannotWriteAndRefusesAnOlderOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.db"));
    SqliteDatabase db;
    QString error;
    EXPECT_FALSE(schemaWith({{"CREATE TABLE a (x)"}})
                     .openReadOnly(db, path, SqliteDatabase::Locking::SingleThread,
                                   &error));  // missing: not created
    ASSERT_TRUE(schemaWith({{"CREATE TABLE a (x)"}})
                    .open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Default, &error));
    db.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    if (QFile(path).open(QIODevice::ReadWrite))
        GTEST_SKIP() << "running with rights that ignore file modes";
    EXPECT_TRUE(
        schemaWith({{"CREATE TABLE a (x)"}}).openReadOnly(db, path, SqliteDatabase::Locking::SingleThread, &error))
        << error.toStdString();
    EXPECT_EQ(pragma(db, "SELECT COUNT(*) FROM a"), 0);
    db.close();
    EXPECT_FALSE(schemaWith({{"CREATE TABLE a (x)"}, {"ALTER TABLE a ADD y"}})
                     .openReadOnly(db, path, SqliteDatabase::Locking::SingleThread, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

// The tables a store's steps leave behind, as running them on an empty database in memory leaves them.
static QStringList replayedTables(const StoreSchema& schema, int version)
{
    SqliteDatabase db;
    QString error;
    EXPECT_TRUE(db.open(QStringLiteral(":memory:"), SqliteDatabase::Locking::SingleThread, &error));
    for (int step = 0; step < version; ++step)
        EXPECT_TRUE(db.exec(schema.steps[static_cast<size_t>(step)].sql, &error)) << error.toStdString();
    QStringList names;
    SqliteStatement tables(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                           "ORDER BY name");
    while (tables.next())
        names << tables.text(0);
    return names;
}

// A file's tables are checked against those its version's steps make; the steps' SQL is read, not run, and reads
// the same as running it: tables made, made again only if not there, dropped, renamed, views and indexes left out,
// in any case and quoting, several statements to a step.
TEST(StoreSchemaTest, TheTablesOfAVersionAreThoseItsStepsLeave)
{
    const StoreSchema schema = schemaWith({
        {"CREATE TABLE a (x INTEGER); create index a_x on a (x)"},
        {"CREATE TABLE IF NOT EXISTS a (x INTEGER);\n  create table \"b\" (y TEXT);\nCREATE VIEW v AS SELECT x FROM a"},
        {"ALTER TABLE b RENAME TO c; CREATE TEMP TABLE scratch (z); DROP TABLE scratch"},
        {"CREATE TABLE [d] (w); DROP TABLE IF EXISTS a; CREATE TRIGGER t AFTER INSERT ON c BEGIN "
         "INSERT INTO d (w) VALUES (1); END"},
        {"ALTER TABLE c ADD COLUMN q TEXT; CREATE TABLE `e`(v)"},
    });
    for (int version = 0; version <= schema.version(); ++version)
        EXPECT_EQ(schema.tablesAt(version), replayedTables(schema, version)) << version;
    EXPECT_EQ(schema.tablesAt(schema.version()), (QStringList{"c", "d", "e"}));
}
