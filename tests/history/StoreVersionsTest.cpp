// Every store checks what a file is before it touches it: a table of the four stores, each given foreign, future
// and unstamped files.
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "fleet/Inventory.h"
#include "history/HistoryStore.h"
#include "intake/EventJournal.h"
#include "roster/RosterStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One row per store, passed to each test as its parameter. The tests know a store only through
// this row, so a new store needs a row and an open wrapper but no new test code.
struct StoreCase {
    const char* name;
    qint64 applicationId;
    const char* notOurs;  // what its refusal of a foreign file says
    std::function<bool(const QString& path, QString* error)> open;
    // The tables of the form the store wrote before its files carried a version.
    const char* unstampedSql;
};

// The journal is a local object, so it is gone before the caller reads the file's bytes or opens
// its own connection. The inventory and history wrappers work the same way.
bool openJournal(const QString& path, QString* error)
{
    EventJournal journal;
    return journal.open(path, error);
}

bool openInventory(const QString& path, QString* error)
{
    Inventory inventory;
    return inventory.open(path, error);
}

bool openRoster(const QString& path, QString* error)
{
    // The photo folder's name is built from the store's path, which puts it in the same temporary
    // directory, and it goes away with that directory.
    return RosterStore::open(path, path + QStringLiteral("-photos"), error) != nullptr;
}

bool openHistory(const QString& path, QString* error)
{
    HistoryStore history;
    return history.open(path, error);
}

// Three rules hold for unstampedSql. It begins with "CREATE TABLE name (" because the adoption
// test takes the third word as the table to count. It inserts exactly one row into that first
// table. It ends without a semicolon, because another test appends ";CREATE TABLE extra (x)".
const StoreCase kStores[] = {
    {"journal", 0x4D525645, "不是 Miravel 的事件日志", openJournal,
     "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT NULL, kind TEXT NOT NULL,"
     " peer TEXT, device_key TEXT, person_id TEXT, device_time TEXT, status TEXT NOT NULL, reason TEXT,"
     " fields TEXT NOT NULL);"
     "INSERT INTO events (received_ms, kind, status, fields) VALUES (1, 'heartbeat', 'accepted', '[]')"},
    {"inventory", 0x4D525646, "不是 Miravel 的设备清单", openInventory,
     "CREATE TABLE devices (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, ip TEXT NOT NULL,"
     " port INTEGER NOT NULL DEFAULT 8090, serial TEXT NOT NULL DEFAULT '', tags TEXT NOT NULL DEFAULT '[]',"
     " note TEXT NOT NULL DEFAULT '', added_ms INTEGER NOT NULL DEFAULT 0, last_seen_ms INTEGER NOT NULL DEFAULT 0,"
     " last_result TEXT NOT NULL DEFAULT '');"
     "INSERT INTO devices (name, ip) VALUES ('door', '127.0.0.1')"},
    {"roster", 0x4D525652, "不是 Miravel 的人员名单", openRoster,
     "CREATE TABLE persons (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE, name TEXT NOT NULL,"
     " idcard_num TEXT NOT NULL, passtimes TEXT NOT NULL, validity TEXT NOT NULL, check_state TEXT NOT NULL,"
     " check_reason TEXT NOT NULL);"
     "CREATE TABLE faces (person_id TEXT NOT NULL, position INTEGER NOT NULL, face_id TEXT NOT NULL,"
     " photo_hash TEXT NOT NULL, PRIMARY KEY (person_id, position));"
     "CREATE TABLE synced (terminal TEXT NOT NULL, person_id TEXT NOT NULL, person_hash TEXT NOT NULL,"
     " faces TEXT NOT NULL, passtimes TEXT NOT NULL, validity TEXT NOT NULL, synced_ms INTEGER NOT NULL,"
     " PRIMARY KEY (terminal, person_id));"
     "INSERT INTO persons (id, name, idcard_num, passtimes, validity, check_state, check_reason)"
     " VALUES ('p1', 'x', '', '', '', '', '')"},
    {"history", 0x4D525648, "不是 Miravel 的操作历史", openHistory,
     "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, time_ms INTEGER NOT NULL, source TEXT NOT NULL,"
     " ip TEXT NOT NULL, serial TEXT NOT NULL DEFAULT '', op TEXT NOT NULL, args TEXT NOT NULL,"
     " outcome INTEGER NOT NULL, transport_fault INTEGER NOT NULL, rlt_msg TEXT NOT NULL,"
     " duration_ms INTEGER NOT NULL);"
     "CREATE TABLE serials (ip TEXT PRIMARY KEY, serial TEXT NOT NULL, seen_ms INTEGER NOT NULL);"
     "INSERT INTO history (time_ms, source, ip, op, args, outcome, transport_fault, rlt_msg, duration_ms)"
     " VALUES (1, 'cli', '127.0.0.1', 'getDeviceKey', '{}', 1, 0, '', 1)"},
};

// Each test runs once per row of kStores, with a new temporary directory each time, so no file
// passes from one store's run to another's.
class StoreVersionsTest : public ::testing::TestWithParam<StoreCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Only names the file and does not create it, so a test that opens a store first gives it a
    // path where nothing exists yet.
    QString path() const { return m_dir.filePath(QStringLiteral("store.db")); }

    // Writes a plain SQLite file (rollback journal, as most programs leave theirs).
    void writeFile(const char* sql, qint64 applicationId = 0, int userVersion = 0)
    {
        SqliteDatabase db;
        QString error;
        ASSERT_TRUE(db.open(path(), SqliteDatabase::Locking::SingleThread, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec(sql, &error)) << error.toStdString();
        const QByteArray stamp = "PRAGMA application_id=" + QByteArray::number(applicationId) +
            ";PRAGMA user_version=" + QByteArray::number(userVersion);
        ASSERT_TRUE(db.exec(stamp.constData(), &error)) << error.toStdString();
    }
    // An empty result means the file could not be opened. A file of zero length still gives a
    // 32-byte hash, so the two cases stay distinct.
    QByteArray digest() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    }
    // Returns application_id first and user_version second, read over a separate connection. A
    // value that can't be read becomes -1, which fails the callers' checks. The open is checked
    // with EXPECT because ASSERT needs a function that returns void.
    std::pair<qint64, qint64> stamps() const
    {
        SqliteDatabase db;
        QString error;
        EXPECT_TRUE(db.open(path(), SqliteDatabase::Locking::SingleThread, &error));
        SqliteStatement id(db, "PRAGMA application_id");
        SqliteStatement version(db, "PRAGMA user_version");
        return {id.next() ? id.integer(0) : -1, version.next() ? version.integer(0) : -1};
    }
    // The hash is taken before the store sees the file and compared after the refusal. The message
    // must contain both the given phrase and the path, so that a user can tell which file was
    // refused.
    void expectRefusedUntouched(const QString& mustSay)
    {
        const QByteArray before = digest();
        // Without this check, a file that can't be read would give two empty hashes, and the
        // comparison below would pass without proving anything.
        ASSERT_FALSE(before.isEmpty());
        QString error;
        EXPECT_FALSE(GetParam().open(path(), &error));
        EXPECT_TRUE(error.contains(mustSay)) << error.toStdString();
        EXPECT_TRUE(error.contains(path())) << error.toStdString();
        EXPECT_EQ(digest(), before);
        // The hash covers the main file only, so a write-ahead log left beside it has to be looked
        // for separately.
        EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
    }

    QTemporaryDir m_dir;
};

TEST_P(StoreVersionsTest, ANewFileIsCreatedStampedAndOpensAgain)
{
    QString error;
    ASSERT_TRUE(GetParam().open(path(), &error)) << error.toStdString();
    const auto [applicationId, version] = stamps();
    EXPECT_EQ(applicationId, GetParam().applicationId);
    EXPECT_GE(version, 1);
    ASSERT_TRUE(GetParam().open(path(), &error)) << error.toStdString();
    // Opening a file that is already stamped must leave its version number as it was.
    EXPECT_EQ(stamps().second, version);
}

TEST_P(StoreVersionsTest, AnotherProgramsFileIsRefusedByteForByteUnchanged)
{
    // The first file has no stamp and a table no store uses. The second has exactly the right
    // tables under another application id, so matching tables alone must not be enough.
    const char* const foreign[] = {
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('keep me')",
        GetParam().unstampedSql,  // our tables, but another program's stamp
    };
    writeFile(foreign[0]);
    expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
    // writeFile adds to whatever file is there. Without the removal, the second case would still
    // hold the notes table and could be refused for that instead of for its stamp.
    QFile::remove(path());
    writeFile(foreign[1], 0x12345678);
    expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
}

TEST_P(StoreVersionsTest, AnotherStoresFileIsRefused)
{
    for (const StoreCase& other : kStores) {
        if (other.applicationId == GetParam().applicationId)
            continue;
        QFile::remove(path());
        QString error;
        // The file is made by the other store's own code, so it is a valid, stamped file that
        // merely belongs elsewhere. With four rows and the store's own one skipped, each run tries
        // three such files.
        ASSERT_TRUE(other.open(path(), &error)) << error.toStdString();
        expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
    }
}

TEST_P(StoreVersionsTest, TodaysUnstampedFormIsAdoptedWithItsRows)
{
    // Both stamps are 0 here and the tables are exactly the known ones. This is the one unstamped
    // form that these tests expect to be accepted.
    writeFile(GetParam().unstampedSql);
    QString error;
    ASSERT_TRUE(GetParam().open(path(), &error)) << error.toStdString();
    const auto [applicationId, version] = stamps();
    EXPECT_EQ(applicationId, GetParam().applicationId);
    EXPECT_GE(version, 1);

    SqliteDatabase db;
    ASSERT_TRUE(db.open(path(), SqliteDatabase::Locking::SingleThread, &error));
    // A table name can't be bound, so it is cut out of the SQL: "CREATE TABLE events (id ..."
    // split at spaces gives CREATE, TABLE, events, and index 2 is the name.
    SqliteStatement kept(db,
                         std::string("SELECT COUNT(*) FROM ")
                             .append(QByteArray(GetParam().unstampedSql).split(' ').at(2).constData())
                             .c_str());
    // COUNT(*) gives a row even for an empty table, so a failure here means the query itself
    // failed, for example because the table is gone.
    ASSERT_TRUE(kept.next()) << db.lastError().toStdString();
    EXPECT_EQ(kept.integer(0), 1);
}

TEST_P(StoreVersionsTest, TodaysFormWithATableWeDoNotKnowIsRefused)
{
    // All of the store's tables are present, plus one more. Adoption must therefore ask for an
    // exact match, not just for its own tables to be there.
    writeFile((std::string(GetParam().unstampedSql) + ";CREATE TABLE extra (x)").c_str());
    expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
}

TEST_P(StoreVersionsTest, AStampedFileWithATableWeDoNotKnowIsRefusedUntouched)
{
    // Made by the store itself, then given a table of someone else's: at the current version, and at the first
    // version (an older file would be brought forward otherwise).
    for (const bool older : {false, true}) {
        QFile::remove(path());
        QString error;
        ASSERT_TRUE(GetParam().open(path(), &error)) << error.toStdString();
        {
            SqliteDatabase db;
            ASSERT_TRUE(db.open(path(), SqliteDatabase::Locking::SingleThread, &error));
            ASSERT_TRUE(db.exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')", &error));
            // Only a version above 1 is lowered. For a store whose current version is 1, the
            // second pass repeats the first.
            if (older && stamps().second > 1) {
                ASSERT_TRUE(db.exec("PRAGMA user_version=1", &error));
            }
            // Leaving write-ahead mode moves all content into the main file and removes the log,
            // which the hash and the "-wal" check in expectRefusedUntouched both rely on. SQLite
            // needs the file to itself for this switch, so the connection inside stamps() must be
            // finished by now.
            ASSERT_TRUE(db.exec("PRAGMA journal_mode=DELETE", &error)) << error.toStdString();
        }
        expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
    }
}

TEST_P(StoreVersionsTest, AFolderGivenAsTheStoreIsCalledAFolder)
{
    // Makes a directory with the store's file name. expectRefusedUntouched can't be used for it,
    // since a directory has no readable bytes to hash.
    ASSERT_TRUE(QDir().mkpath(path()));
    QString error;
    EXPECT_FALSE(GetParam().open(path(), &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(path()) + QStringLiteral(" 是文件夹，不是文件")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("disk I/O error"))) << error.toStdString();
    // The refusal must not leave anything inside the folder either.
    EXPECT_TRUE(QDir(path()).isEmpty());
}

TEST_P(StoreVersionsTest, AFileOfANewerVersionIsRefusedWithItsVersion)
{
    QString error;
    ASSERT_TRUE(GetParam().open(path(), &error)) << error.toStdString();
    {
        SqliteDatabase db;
        ASSERT_TRUE(db.open(path(), SqliteDatabase::Locking::SingleThread, &error));
        // 99 stands for a version later than the store knows. The journal mode is changed for the
        // same reason as above, so that the main file holds everything.
        ASSERT_TRUE(db.exec("PRAGMA user_version=99; PRAGMA journal_mode=DELETE", &error)) << error.toStdString();
    }
    expectRefusedUntouched(QStringLiteral("99"));
    QString refusal;
    // The helper looks for one phrase per call, so a second open fetches the message again to
    // check the other phrase.
    EXPECT_FALSE(GetParam().open(path(), &refusal));
    EXPECT_TRUE(refusal.contains(QStringLiteral("更新版本"))) << refusal.toStdString();
}

TEST_P(StoreVersionsTest, AFileThatIsNoDatabaseIsRefusedUntouched)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content must not be empty, because SQLite takes a zero-length file for a new database.
    // These bytes lack the header every SQLite file starts with.
    file.write(QByteArray(8192, 'x'));
    file.close();
    expectRefusedUntouched(QString::fromUtf8(GetParam().notOurs));
}

// The row's name becomes the end of the test name, so it must be unique and made of letters,
// digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Stores, StoreVersionsTest, ::testing::ValuesIn(kStores),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

}  // namespace
