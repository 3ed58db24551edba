/*
 * Checks a journal of device events kept in an SQLite file: rows must read back as they were
 * appended, older files must be brought forward on opening, and the health, pruning, log size and
 * JSON lines built on those rows must hold. Small helpers build events or write to files directly,
 * and the fixture gives a test its own journal in a temporary folder. Several tests write through
 * EventJournal and read the same file over a plain SQLite connection, so the stored form is
 * checked apart from the code that reads it back. Others compare a fast path with a slower one,
 * such as copied rows against decoded rows.
 */
#include "intake/EventJournal.h"
#include "client/TimeStamps.h"
#include "intake/DeviceHealthTally.h"
#include "intake/EventExport.h"
#include "intake/JournalSchema.h"

#include "base/SqliteDatabase.h"
#include "base/StoreSchema.h"
#include "base/TimeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Builds an accepted-by-default event with a fixed sender address. The device time is not a
// parameter: it is lifted out of the fields, so a test that passes {"time", "12"} gets deviceTime
// "12" as well as the pair itself.
EventRecord event(const QString& kind, const QString& deviceKey, qint64 receivedUtcMs, QList<EventField> fields = {},
                  const QString& personId = QString())
{
    EventRecord e;
    e.kind = kind;
    e.deviceKey = deviceKey;
    e.personId = personId;
    e.receivedUtcMs = receivedUtcMs;
    e.peer = QStringLiteral("127.0.11.5");
    e.fields = std::move(fields);
    // With several "time" fields the last one wins; with none, deviceTime stays empty.
    for (const EventField& field : e.fields)
        if (field.name == QLatin1String("time"))
            e.deviceTime = field.value;
    return e;
}

// The ip field is the address the terminal reports for itself and may differ from the sender
// address that event() fills in; the health tests rely on telling the two apart. Counts go in as
// decimal text, as field values are strings.
EventRecord heartbeat(const QString& deviceKey, qint64 receivedUtcMs, int persons, int faces, const QString& ip,
                      const QString& time = QStringLiteral("0"))
{
    return event(QStringLiteral("heartbeat"), deviceKey, receivedUtcMs,
                 {{"deviceKey", deviceKey},
                  {"time", time},
                  {"ip", ip},
                  {"personCount", QString::number(persons)},
                  {"faceCount", QString::number(faces)}});
}

// A journal file as an older Miravel made it: the schema's first `steps` steps, no rows.
void writeOlderJournal(const QString& path, int steps)
{
    // Cutting the list on a local copy leaves the current schema alone. The steps must be no more
    // than the schema has, since a larger number would add empty steps instead of dropping any.
    StoreSchema older = journalSchema();
    older.steps.resize(static_cast<size_t>(steps));
    SqliteDatabase db;
    QString error;
    // A failed ASSERT leaves only this helper, not the test that called it; the caller runs on
    // with whatever file there is.
    ASSERT_TRUE(older.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Normal, &error))
        << error.toStdString();
}

// Runs statements on a connection of its own, past the journal's code, so a test can store rows
// that today's writer would not produce.
void execSql(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    // The message is set only when the statement failed, and freeing a null pointer does nothing,
    // so no check is needed.
    sqlite3_free(message);
    sqlite3_close(db);
}

// A fresh instance is made for each test, so no rows carry over and ids in the file start at 1,
// which some tests count on.
class EventJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("events.db"));
        QString error;
        ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    }

    // The order of these members matters: they are destroyed from last to first, so the journal
    // closes its file before the temporary folder is removed.
    QTemporaryDir dir;
    QString path;
    EventJournal journal;
};

}  // namespace

// One event goes in with awkward fields and is checked twice, first through query() and then in
// the raw table. The two "type" fields show that the fields are a list and not a map: both must
// survive, in order. A field without a value and one with an empty value must also stay apart.
TEST_F(EventJournalTest, KeepsEveryColumnAndTheFieldsInTheOrderReceived)
{
    EventRecord sent = event(QStringLiteral("attendance"), QStringLiteral("K1"), 1000,
                             {{"deviceKey", "K1"},
                              {"personId", "你好"},
                              {"time", "12"},
                              {"type", "face_0"},
                              {"type", "again"},
                              {"flag", "", false},
                              {"empty", ""},
                              {"odd \"name\"", "back\\slash\nnew\tline\x01"}},
                             QStringLiteral("你好"));
    // The flag is stored as the status text "rejected", which the raw read below checks.
    sent.accepted = false;
    sent.reason = QStringLiteral("why");
    QString error;
    ASSERT_TRUE(journal.append(sent, &error)) << error.toStdString();

    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 1u);
    const EventRecord& got = rows[0].event;
    EXPECT_EQ(got.kind, "attendance");
    EXPECT_EQ(got.deviceKey, "K1");
    EXPECT_EQ(got.personId, "你好");
    EXPECT_EQ(got.deviceTime, "12");
    EXPECT_EQ(got.peer, "127.0.11.5");
    EXPECT_EQ(got.receivedUtcMs, 1000);
    EXPECT_FALSE(got.accepted);
    EXPECT_EQ(got.reason, "why");
    ASSERT_EQ(got.fields.size(), sent.fields.size());
    for (qsizetype i = 0; i < sent.fields.size(); ++i) {
        EXPECT_EQ(got.fields[i].name, sent.fields[i].name) << i;
        EXPECT_EQ(got.fields[i].value, sent.fields[i].value) << i;
        EXPECT_EQ(got.fields[i].hasValue, sent.fields[i].hasValue) << i;
    }

    // The table itself, as other readers see it.
    sqlite3* db = nullptr;
    // A second, read-only connection sees only what is committed, so finding the row here also
    // shows that append() returned after its commit and not before.
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT status, fields FROM events", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "rejected");
    EXPECT_EQ(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))),
              QStringLiteral(
                  // The deviceKey, personId and time pairs are the row's columns: 1, 4 and 2 stand for them.
                  R"([1,4,2,["type","face_0"],)"
                  R"(["type","again"],["flag",null],["empty",""],["odd \"name\"","back\\slash\nnew\tline\u0001"]])"));
    sqlite3_finalize(stmt);
    // WAL mode is recorded in the database file itself, so this other connection reports it too.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST(EventJournalFieldsTest, ControlCharactersAreWrittenAsTheListWritesThemAndOlderRowsStillRead)
{
    // The fields text is the client's compact JSON, which escapes as the list's JSON lines do (\b, \f short).
    const QList<EventField> fields{{"a\bb", "c\fd"}, {"e\x1f", "\"\\\n\r\t"}, {"none", "", false}};
    EXPECT_EQ(EventJournal::fieldsJson(fields),
              QStringLiteral(R"([["a\bb","c\fd"],["e\u001f","\"\\\n\r\t"],["none",null]])"));
    // The UTF-8 writer and the string writer must give the same bytes, or the stored text would
    // depend on which of them was used.
    EXPECT_EQ(EventJournal::fieldsJsonUtf8(fields), EventJournal::fieldsJson(fields).toUtf8());
    // Rows written before escaped U+0008 and U+000C as \u0008 and \u000c: they read back the same.
    for (const QString& stored :
         {EventJournal::fieldsJson(fields),
          QStringLiteral(R"([["a\u0008b","c\u000cd"],["e\u001f","\"\\\n\r\t"],["none",null]])")}) {
        const QList<EventField> read = EventJournal::fieldsFromJson(stored);
        ASSERT_EQ(read.size(), fields.size()) << stored.toStdString();
        for (qsizetype i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(read[i].name, fields[i].name) << i;
            EXPECT_EQ(read[i].value, fields[i].value) << i;
            EXPECT_EQ(read[i].hasValue, fields[i].hasValue) << i;
        }
    }
}

// Reads the same rows in two ways: forEach() decodes the fields and jsonLine() writes them again,
// while forEachStored() lets appendJsonLine() work from the stored text. The lines must be equal
// byte for byte, so a change to one writer has to be made in the other.
TEST_F(EventJournalTest, AStoredRowCopiedThroughIsTheJsonLineOfItsDecodedRow)
{
    // Texts that need escapes or are no ASCII, empty and missing values, both verdicts, times at the edges of
    // the fast date (1970 to 9999) and past them; then rows of an older writer and a broken fields text.
    const qint64 times[] = {
        0, 1, 951782400000, 951868799999, 1700000000123, 4102444800000, 253402300799999, -1, 253402300800000};
    int n = 0;
    // The times include both ends of 29 February 2000, the last millisecond of 9999, and one step
    // outside the range on each side: -1 falls in 1969 and 253402300800000 in the year 10000.
    for (const qint64 received : times) {
        EventRecord e = event(QStringLiteral("attendance"), QStringLiteral("K\"\\\x01é"), received,
                              {{"deviceKey", "K"},
                               {"name", "张三\n\t\b\f\x1f"},
                               {"flag", "", false},
                               {"😀", "\"q\""},
                               {"time", "12"},  // the row's time on most rows: a number in its place when stored
                               {"ip", "127.0.11.5"},  // likewise the sender's address
                               {"personId", "P0"}},  // and the first row's person
                              n % 2 ? QString() : QStringLiteral("P%1").arg(n));
        // The remainders of n vary the columns independently. Row 0 is rejected and has neither
        // time nor peer but has person P0; row 1 is accepted and has time and peer but no person.
        e.accepted = n % 3 != 0;
        e.reason = e.accepted ? QString() : QStringLiteral("why \"not\"");
        // Replaces the time event() took from the fields. For n = 0, 4 and 8 the column is empty
        // while the field still says "12", so the pair no longer repeats its column and has to be
        // kept in full.
        e.deviceTime = n % 4 ? QStringLiteral("12") : QString();
        e.peer = n % 5 ? e.peer : QString();
        ASSERT_TRUE(journal.append(e));
        ++n;
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        // These three rows get the ids after the n appended ones. They cover older escapes, an
        // unknown status with text that is no JSON, and an empty fields text.
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO events (received_ms, kind, status, fields) VALUES "
                               "(5, 'heartbeat', 'accepted', '[[\"a\\u0008b\",\"c\\u000cd\"],[\"e\",\"\\u0001\"]]'),"
                               "(6, 'push', 'odd', 'not json'), (7, 'push', 'accepted', '')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::vector<QByteArray> decoded;
    ASSERT_TRUE(journal.forEach({}, [&](const EventRow& row) {
        decoded.push_back(EventExport::jsonLine(row).toUtf8());
        return true;
    }));
    std::vector<QByteArray> copied;
    // The buffer starts with text in it because appendJsonLine() adds to what is there: without
    // the resize below, this text would show up in the first copied line.
    QByteArray line = "left from the line before";
    ASSERT_TRUE(journal.forEachStored({}, [&](const StoredEventRow& row) {
        line.resize(0);
        EventExport::appendJsonLine(line, row);
        copied.push_back(line);
        // The journal's own rows are copied through, never decoded.
        QByteArray fields;
        // The line was pushed just before, so size() is this row's number counted from 1. With n =
        // 9, rows 1 to 9 must report a plain copy and rows 10 to 12 must not, yet their lines
        // still have to match the decoded ones.
        EXPECT_EQ(EventJournal::appendStoredFields(fields, row), copied.size() <= size_t(n)) << copied.size();
        return true;
    }));
    ASSERT_EQ(decoded.size(), size_t(n + 3));
    ASSERT_EQ(copied.size(), decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(copied[i].toStdString(), decoded[i].toStdString()) << i;
    // Pins the first line as literal text, since two writers could agree and both be wrong. The
    // members stand in alphabetical order, and the personId pair, equal to its column here, must
    // come out in full and not as a number.
    EXPECT_TRUE(copied[0].startsWith(
        R"({"deviceKey":"K\"\\\u0001é","fields":[["deviceKey","K"],["name","张三\n\t\b\f\u001f"],)"
        R"(["flag",null],["😀","\"q\""],["time","12"],["ip","127.0.11.5"],["personId","P0"]],"id":1,"kind":"attendance","peer":"","personId":"P0",)"
        R"("reason":"why \"not\"","received":"1970-01-01T00:00:00.000Z","receivedMs":0,)"
        R"("status":"rejected","time":""})"))
        << copied[0].toStdString();
    EXPECT_TRUE(copied[size_t(n)].contains(R"("fields":[["a\bb","c\fd"],["e","\u0001"]])"))
        << copied[size_t(n)].toStdString();
    // Text that cannot be parsed yields an empty list, and the row is still written instead of
    // being dropped or ending the run.
    EXPECT_TRUE(copied[size_t(n) + 1].contains(R"("fields":[],)")) << copied[size_t(n) + 1].toStdString();
}

// Builds a file of the earlier form by hand, opens it through EventJournal and checks both the
// rewritten text and what it decodes to. Rewriting may change how a row is stored but never what
// it reads as.
TEST(EventJournalFieldsTest, RowsOfTheFormBeforeAreBroughtForwardWithoutTheColumnsTheyRepeat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    writeOlderJournal(path, 4);
    // A journal of the version before, with rows as that version wrote them.
    struct Row {
        const char* deviceKey;
        const char* time;
        const char* peer;
        const char* before;
        const char* after;
    };
    const Row rows[] = {
        {"K1", "12", "10.0.0.1", R"([["deviceKey","K1"],["time","12"],["ip","10.0.0.1"],["type","face_0"]])",
         R"([1,2,3,["type","face_0"]])"},
        // A second pair of the same name, a value that is not the column's, an empty one: written out.
        {"K2", "5", "10.0.0.2", R"([["ip","10.0.0.9"],["deviceKey","K2"],["deviceKey","K2"],["time",""],["Time","5"]])",
         R"([["ip","10.0.0.9"],1,["deviceKey","K2"],["time",""],["Time","5"]])"},
        {"", "", "", R"([["deviceKey",""],["time",null]])", R"([["deviceKey",""],["time",null]])"},
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        // The numbered parameters let the binds below follow the order of Row's members, although
        // peer comes first among these columns.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO events (received_ms, kind, peer, device_key, device_time, status, "
                                     "fields) VALUES (1, 'attendance', ?3, ?1, ?2, 'accepted', ?4)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (const Row& row : rows) {
            // A statement that has been stepped must be reset before new values can be bound.
            // SQLITE_STATIC makes no copy, which is fine here because the texts are string
            // literals that outlive the statement.
            sqlite3_reset(insert);
            sqlite3_bind_text(insert, 1, row.deviceKey, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, row.time, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, row.peer, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, row.before, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        }
        // Statements must be finalized before sqlite3_close(), which otherwise refuses with
        // SQLITE_BUSY and leaves the connection open.
        sqlite3_finalize(insert);
        // Puts the stored version at 3, below the four steps the file was built with, so that the
        // open() below takes the rows as the earlier form and rewrites them.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=3", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    const std::vector<EventRow> read = journal.query({});
    ASSERT_EQ(read.size(), std::size(rows));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* select = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT fields FROM events ORDER BY id", -1, &select, nullptr), SQLITE_OK);
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_EQ(sqlite3_step(select), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), rows[i].after) << i;
        // What the row reads as is what it was.
        EXPECT_EQ(EventJournal::fieldsJson(read[i].event.fields), QString::fromUtf8(rows[i].before)) << i;
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

// Eight threads share one journal without a lock of their own, so append() has to order them
// itself. The count is taken from the return values first and from the reopened file afterwards: a
// row reported as committed but lost would make the two differ.
TEST_F(EventJournalTest, ConcurrentAppendsAllCommitAndSurviveReopening)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> committed{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (journal.append(event(QStringLiteral("attendance"), QStringLiteral("K%1").arg(t), i)))
                    ++committed;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(committed.load(), kThreads * kEach);
    // Closing and opening again makes the rows below come from the file and not from anything the
    // journal held in memory.
    journal.close();
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    EXPECT_EQ(journal.query({}).size(), size_t(kThreads * kEach));
    // Received times repeat between the threads, 0 to 49 in each, so the device key is what tells
    // their rows apart: K3 must have exactly the 50 of its own thread.
    EventFilter one;
    one.deviceKey = QStringLiteral("K3");
    EXPECT_EQ(journal.query(one).size(), size_t(kEach));
}

TEST_F(EventJournalTest, FiltersCombine)
{
    ASSERT_TRUE(journal.append(event("attendance", "A", 100, {}, "P1")));
    ASSERT_TRUE(journal.append(event("attendance", "A", 200, {}, "P2")));
    ASSERT_TRUE(journal.append(event("heartbeat", "A", 300)));
    ASSERT_TRUE(journal.append(event("attendance", "B", 400, {}, "P1")));
    ASSERT_TRUE(journal.append(event("push", "B", 500, {}, "P1")));

    struct Case {
        const char* name;
        EventFilter filter;
        std::vector<qint64> received;
    };
    // An empty text or an absent bound puts no condition on that column, so a case names only what
    // it narrows. The bounds are optional because 0 would be a valid time.
    auto filter = [](QString kind, QString device, QString person, std::optional<qint64> since,
                     std::optional<qint64> until) {
        EventFilter f;
        f.kind = kind;
        f.deviceKey = device;
        f.personId = person;
        f.sinceUtcMs = since;
        f.untilUtcMs = until;
        return f;
    };
    // The limit picks from the newest end, but the rows still come back oldest first: of 100 to
    // 500 this gives 400 and then 500, not 500 and then 400.
    EventFilter newest;
    newest.limit = 2;
    EventFilter after;
    // The bound is exclusive: ids run from 1 in this fresh file, so after 3 come ids 4 and 5,
    // received at 400 and 500.
    after.afterId = 3;
    const Case cases[] = {
        {"all", {}, {100, 200, 300, 400, 500}},
        {"kind", filter("attendance", {}, {}, {}, {}), {100, 200, 400}},
        {"device", filter({}, "B", {}, {}, {}), {400, 500}},
        {"person", filter({}, {}, "P1", {}, {}), {100, 400, 500}},
        {"bounds are inclusive", filter({}, {}, {}, 200, 400), {200, 300, 400}},
        {"everything at once", filter("attendance", "A", "P1", 100, 100), {100}},
        {"nothing", filter("imgreg", {}, {}, {}, {}), {}},
        {"newest two", newest, {400, 500}},
        {"after an id", after, {400, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> got;
        for (const EventRow& row : journal.query(c.filter))
            got.push_back(row.event.receivedUtcMs);
        EXPECT_EQ(got, c.received);
    }
}

// Health is worked out per device from two sources: accepted heartbeats give address, interval,
// counts and online state, and accepted events of other kinds give the last record. Device B has
// records only, which shows what is left without a heartbeat.
TEST_F(EventJournalTest, HealthPerDeviceFromItsHeartbeatsAndRecords)
{
    // Heartbeats every 30 s, the last one at 200 000; one older gap of 90 s does not move the median.
    const qint64 beats[] = {20000, 110000, 140000, 170000, 200000};
    for (qint64 at : beats)
        ASSERT_TRUE(journal.append(heartbeat("A", at, 5, 7, "192.168.1.20")));
    ASSERT_TRUE(journal.append(event("attendance", "A", 210000)));
    ASSERT_TRUE(journal.append(event("push", "A", 220000)));
    // The newest event of device A, but a rejected one: it must not move the last record past the
    // push at 220000.
    EventRecord rejected = event("attendance", "A", 230000);
    rejected.accepted = false;
    ASSERT_TRUE(journal.append(rejected));
    ASSERT_TRUE(journal.append(event("attendance", "B", 50000)));

    // An ASSERT cannot be used in a function that returns a value, so a missing device is recorded
    // as a failure and an empty health is returned to let the test go on.
    auto find = [](const std::vector<DeviceHealth>& list, const QString& key) {
        for (const DeviceHealth& d : list)
            if (d.deviceKey == key)
                return d;
        ADD_FAILURE() << key.toStdString();
        return DeviceHealth{};
    };
    // Exactly 90000 ms after the last heartbeat, which is three of the 30000 ms intervals. The
    // limit is inclusive: the device is online here and offline one millisecond later, as the
    // check with 90001 shows.
    const std::vector<DeviceHealth> now = journal.health(200000 + 90000);
    ASSERT_EQ(now.size(), 2u);
    const DeviceHealth a = find(now, "A");
    EXPECT_EQ(a.ip, "192.168.1.20");
    EXPECT_EQ(a.lastHeartbeatUtcMs, 200000);
    // The gaps are 90000, 30000, 30000 and 30000. Their median is 30000, where a mean would give
    // 45000 and stretch the time a silent device counts as online.
    EXPECT_EQ(a.heartbeatIntervalMs, 30000);
    EXPECT_EQ(a.personCount, 5);
    EXPECT_EQ(a.faceCount, 7);
    EXPECT_TRUE(a.online);
    EXPECT_EQ(a.lastRecordUtcMs, 220000);
    EXPECT_FALSE(find(journal.health(200000 + 90001), "A").online);

    const DeviceHealth b = find(now, "B");
    // Zero stands for "no heartbeat yet"; such a device is not online, however recent its records
    // are.
    EXPECT_EQ(b.lastHeartbeatUtcMs, 0);
    EXPECT_FALSE(b.online);
    EXPECT_EQ(b.ip, "127.0.11.5");
    EXPECT_EQ(b.lastRecordUtcMs, 50000);
}

TEST_F(EventJournalTest, ClockOffsetIsTheTerminalTimeMinusOurWallClockAtReceipt)
{
    const qint64 received = QDateTime(QDate(2026, 3, 1), QTime(10, 0)).toMSecsSinceEpoch();
    // The terminal's time is compared with the local date and time at receipt put through
    // DateTimeToUnixMs(), not with the received time itself. With 4500 added to that value, the
    // offset must come out as exactly 4500.
    const qint64 ourWallClock = DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(received));
    ASSERT_TRUE(journal.append(heartbeat("A", received, 1, 1, "I", QString::number(ourWallClock + 4500))));
    ASSERT_TRUE(journal.append(heartbeat("C", received, 1, 1, "I", QStringLiteral("not a number"))));
    const std::vector<DeviceHealth> list = journal.health(received);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].clockOffsetMs.has_value());
    EXPECT_EQ(*list[0].clockOffsetMs, 4500);
    // A time that is no number leaves the offset absent. A 0 would wrongly claim that the clock is
    // exact.
    EXPECT_FALSE(list[1].clockOffsetMs.has_value());
    EXPECT_TRUE(list[0].online);  // seen once: the fallback interval counts
}

TEST(DeviceHealthTallyTest, TheClockOffsetFollowsTheZoneAcrossItsChangesAndWhenTheZoneItselfChanges)
{
    // Around daylight saving changes, in zones off by half and three quarters of an hour, times taken out of
    // order and the zone switched in between: each offset as the local clock at receipt gives it.
    const QByteArray before = qgetenv("TZ");
    // Asked separately because qgetenv() gives an empty result both for an unset variable and for
    // an empty one, and the two are restored differently at the end.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // At these two instants Berlin moves between one and two hours ahead of UTC, so one
    // millisecond to either side needs a different offset. The other zones do not change then but
    // add offsets that are not whole hours.
    const qint64 spring = QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 autumn = QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 times[] = {spring - 1, spring, spring + 1,       spring - 60001,   autumn + 59999,
                            autumn - 1, autumn, spring + 3600000, autumn - 3600000, spring - 1};
    // Berlin comes again at the end, so an offset remembered from its first turn or from the zones
    // between would be found out if it were used for the wrong time.
    for (const char* zone : {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu", "UTC", "Europe/Berlin"}) {
        qputenv("TZ", zone);
        for (const qint64 received : times) {
            EventRecord e;
            e.kind = QStringLiteral("heartbeat");
            e.receivedUtcMs = received;
            const qint64 wall = DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(received, Qt::LocalTime));
            // The terminal runs 777 ms ahead of the local clock in every case, so the expected
            // answer is the same for all zones. A wrong zone offset would show as a far larger
            // error, such as 3600000 ms for a missed change in Berlin.
            e.deviceTime = QString::number(wall + 777);
            const std::optional<qint64> offset = DeviceHealthTally::clockOffsetOf(e);
            ASSERT_TRUE(offset.has_value());
            EXPECT_EQ(*offset, 777) << zone << " " << received;
        }
    }
    // The variable belongs to the whole process, so tests that run later would otherwise work in
    // the last zone set here.
    if (hadZone)
        qputenv("TZ", before);
    else
        qunsetenv("TZ");
}

TEST_F(EventJournalTest, PruneDropsOnlyOlderRows)
{
    for (qint64 at : {100, 200, 300})
        ASSERT_TRUE(journal.append(event("heartbeat", "A", at)));
    // The return value is the number of rows removed: 100 and 200 lie before 250, and 300 stays.
    EXPECT_EQ(journal.prune(250), 2);
    ASSERT_EQ(journal.query({}).size(), 1u);
    EXPECT_EQ(journal.query({})[0].event.receivedUtcMs, 300);
}

TEST(EventJournalOpenTest, AJournalThatCannotBeOpenedSaysWhyAndRefusesAppends)
{
    QTemporaryDir dir;
    EventJournal journal;
    QString error;
    // A folder where the file should be, and a file where a folder should be.
    EXPECT_FALSE(journal.open(dir.path(), &error));
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.path()))) << error.toStdString();
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // "plain" is a file, so no database can be made beneath it. After the failure the journal must
    // stay closed, refuse an append with false and answer a query with no rows.
    EXPECT_FALSE(journal.open(dir.filePath(QStringLiteral("plain/events.db")), &error));
    EXPECT_FALSE(journal.isOpen());
    EXPECT_FALSE(journal.append(event("attendance", "A", 1), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(journal.query({}, &error).empty());
}

TEST_F(EventJournalTest, HealthOutlivesTheHeartbeatRowsItCameFrom)
{
    for (qint64 at : {100000, 130000, 160000})
        ASSERT_TRUE(journal.append(heartbeat("A", at, 5, 7, "192.168.1.20")));
    ASSERT_TRUE(journal.append(heartbeat("B", 150000, 2, 3, "192.168.1.21")));
    ASSERT_TRUE(journal.append(event("attendance", "A", 170000, {}, "P")));
    const std::vector<DeviceHealth> before = journal.health(170000);

    // The limit lies after all rows, so age spares nothing and only the kind decides: three
    // heartbeats of A and one of B go, and the attendance stays.
    EXPECT_EQ(journal.pruneHeartbeats(1000000), 4);
    EventFilter heartbeats;
    heartbeats.kind = QStringLiteral("heartbeat");
    EXPECT_TRUE(journal.query(heartbeats).empty());
    EXPECT_EQ(journal.query({}).size(), 1u);  // the record stays

    // With the heartbeat rows gone, these values can only come from state kept apart from the
    // events. Comparing them with the health taken before the pruning shows that nothing was
    // worked out again from the rows that are left.
    const std::vector<DeviceHealth> after = journal.health(170000);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(after[i].deviceKey.toStdString());
        EXPECT_EQ(after[i].deviceKey, before[i].deviceKey);
        EXPECT_EQ(after[i].lastHeartbeatUtcMs, before[i].lastHeartbeatUtcMs);
        EXPECT_EQ(after[i].ip, before[i].ip);
        EXPECT_EQ(after[i].heartbeatIntervalMs, before[i].heartbeatIntervalMs);
        EXPECT_EQ(after[i].personCount, before[i].personCount);
    }
    EXPECT_EQ(after[0].lastHeartbeatUtcMs, 160000);
    EXPECT_EQ(after[0].heartbeatIntervalMs, 30000);
    EXPECT_EQ(after[0].lastRecordUtcMs, 170000);
    // And after reopening: the state is in the file, not in this process.
    journal.close();
    // A new object opened read-only has no memory of the appends and cannot fill in state by
    // writing, so B's heartbeat at 150000 has to be in the file already.
    EventJournal reader;
    ASSERT_TRUE(reader.openReadOnly(path, nullptr));
    EXPECT_EQ(reader.health(170000).at(1).lastHeartbeatUtcMs, 150000);
}

TEST_F(EventJournalTest, HealthAndALiveViewReadByIndexOrStateNeverByScanningTheEvents)
{
    // SQLite's plan text says SCAN for a walk through a table and SEARCH for a lookup. A scan
    // would give right answers but grow slower with the journal, which no check of results would
    // notice.
    for (const QString& plan : journal.readPlans()) {
        SCOPED_TRACE(plan.toStdString());
        // Needed beside the checks below: an empty plan contains no SCAN either and would pass
        // them.
        EXPECT_FALSE(plan.isEmpty());
        for (const char* table : {"SCAN events", "SCAN event_rows", "SCAN r"})
            EXPECT_FALSE(plan.contains(QLatin1String(table))) << table;
    }
}

TEST_F(EventJournalTest, AJournalFromBeforeTheTerminalStateGetsItFilledFromItsRows)
{
    // The fixture has already made a current journal at this path. It is closed first so that the
    // file can be removed and a clean close takes its log files along; a log left behind would not
    // belong to the new database.
    journal.close();
    QFile::remove(path);
    // The first form (no state table, none of the later steps' tables), its rows as that version wrote them.
    writeOlderJournal(path, 1);
    execSql(path,
            "INSERT INTO events (received_ms, kind, peer, device_key, person_id, device_time, status, reason, fields) "
            "VALUES (100000, 'heartbeat', '127.0.11.5', 'A', NULL, '0', 'accepted', NULL, "
            "'[[\"deviceKey\",\"A\"],[\"time\",\"0\"],[\"ip\",\"192.168.1.20\"],[\"personCount\",\"5\"],"
            "[\"faceCount\",\"7\"]]'), "
            "(130000, 'heartbeat', '127.0.11.5', 'A', NULL, '0', 'accepted', NULL, "
            "'[[\"deviceKey\",\"A\"],[\"time\",\"0\"],[\"ip\",\"192.168.1.20\"],[\"personCount\",\"5\"],"
            "[\"faceCount\",\"7\"]]'), "
            "(140000, 'attendance', '127.0.11.5', 'A', NULL, NULL, 'accepted', NULL, '[]')");
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    // The first form had no state table, so open() has to derive it from the rows: the heartbeats
    // at 100000 and 130000 give the interval of 30000, and the attendance at 140000 gives the last
    // record.
    const std::vector<DeviceHealth> health = journal.health(140000);
    ASSERT_EQ(health.size(), 1u);
    EXPECT_EQ(health[0].lastHeartbeatUtcMs, 130000);
    EXPECT_EQ(health[0].heartbeatIntervalMs, 30000);
    EXPECT_EQ(health[0].personCount, 5);
    EXPECT_EQ(health[0].lastRecordUtcMs, 140000);
}

// Appends in rounds of 1000 and waits for a round's answers before starting the next, looking at
// the size of the write-ahead log in between. The log has to be folded back into the database
// during the burst, not only at its end.
TEST_F(EventJournalTest, ABurstKeepsTheLogSmallAndACleanCloseLeavesNone)
{
    const QString wal = path + QStringLiteral("-wal");
    const QString bulky(400, QLatin1Char('x'));
    qint64 largest = 0;
    std::atomic<int> failed{0};
    // Far more than the bound without checkpoints: 200 000 rows of about half a kilobyte.
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> left{1000};
        std::mutex mutex;
        std::condition_variable done;
        for (int i = 0; i < 1000; ++i)
            journal.appendAsync(event("attendance", "A", round * 1000 + i, {{"note", bulky}}),
                                [&](bool ok, const QString&) {
                                    if (!ok)
                                        ++failed;
                                    if (--left == 0) {
                                        std::lock_guard lock(mutex);
                                        done.notify_all();
                                    }
                                });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return left == 0; });
        // Taken after each round and kept as a maximum, so a log that grows and then shrinks again
        // is still noticed.
        largest = std::max(largest, QFileInfo(wal).size());
    }
    EXPECT_EQ(failed.load(), 0);
    // The notes alone come to 200000 times 400 bytes, or 80 million, so the log could stay below
    // 32 MiB only if checkpoints kept up with the writing.
    EXPECT_LT(largest, 32LL * 1024 * 1024);
    // When the last connection to a WAL database closes cleanly, SQLite moves the log into the
    // database and deletes both side files. One left behind would mean a connection still open or
    // a checkpoint that failed.
    journal.close();
    EXPECT_FALSE(QFile::exists(wal));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
}

// Sends 300 records alternately through two runners and checks three things: an answer arrives
// through the runner given with its record, it arrives after its row is committed, and a group
// makes one call per runner instead of one per record.
TEST_F(EventJournalTest, ARunnerGetsOnlyItsOwnAnswersAndEachOnlyOnceItsRowIsInTheFile)
{
    // Two runners that only queue what they are given; this thread runs it, knowing whose queue it came from.
    struct Queue {
        std::vector<std::function<void()>> calls;
    };
    std::mutex mutex;
    std::condition_variable handed;
    Queue queues[2];
    std::vector<std::shared_ptr<const EventJournal::Runner>> runners;
    // The lambda keeps a reference to its own queue, which stays valid because the queues are a
    // fixed array that does not move. The mutex covers both queues, as the runners are called from
    // another thread than the one that empties them.
    for (Queue& queue : queues)
        runners.push_back(
            std::make_shared<const EventJournal::Runner>([&mutex, &handed, &queue](std::function<void()> answers) {
                std::lock_guard lock(mutex);
                queue.calls.push_back(std::move(answers));
                handed.notify_all();
            }));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* find = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM events WHERE person_id = ?1", -1, &find, nullptr),
              SQLITE_OK);
    // Asks over the separate read-only connection, which cannot see a row before its commit.
    auto inFile = [&](const QByteArray& person) {
        // Resetting first ends the read that the last call left open on its row. Otherwise the
        // bind would be refused, and the connection would go on seeing the database as it was at
        // that earlier moment.
        sqlite3_reset(find);
        sqlite3_bind_text(find, 1, person.constData(), int(person.size()), SQLITE_TRANSIENT);
        return sqlite3_step(find) == SQLITE_ROW && sqlite3_column_int(find, 0) == 1;
    };

    // A first record whose answer holds the writer until all the others wait: they make one group.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool held = true;
    bool holding = false;
    // Given no runner, so the answer runs on the writer itself and blocks it there while "held" is
    // true.
    journal.appendAsync(event(QStringLiteral("attendance"), QStringLiteral("K"), 999), [&](bool, const QString&) {
        std::unique_lock lock(holdMutex);
        holding = true;
        holdChanged.notify_all();
        holdChanged.wait(lock, [&] { return !held; });
    });
    {
        std::unique_lock lock(holdMutex);
        // The records below may be queued only once the writer is known to be stopped in this
        // answer. Queued earlier, some could join the first record's group and the counts at the
        // end would differ.
        holdChanged.wait(lock, [&] { return holding; });
    }

    constexpr int kRecords = 300;
    // Plain variables are enough for these: the runners only queue the answers, and this thread
    // alone runs them.
    int running = -1;  // the runner whose answers this thread runs now
    int answered = 0;
    std::vector<std::string> faults;
    for (int i = 0; i < kRecords; ++i) {
        const int mine = i % 2;
        const QString person = QStringLiteral("P%1").arg(i);
        journal.appendAsync(
            event(QStringLiteral("attendance"), QStringLiteral("K%1").arg(mine), 1000 + i, {}, person),
            [&, mine, person](bool committed, const QString& error) {
                ++answered;
                if (!committed)
                    faults.push_back("not committed: " + error.toStdString());
                if (running != mine)
                    faults.push_back(person.toStdString() + " answered through the other runner");
                if (!inFile(person.toUtf8()))
                    faults.push_back(person.toStdString() + " answered before its row was in the file");
            },
            runners[mine]);
    }
    {
        // Lets the writer go on only now that all 300 records are waiting, so it finds them
        // together and can commit them as one group.
        std::lock_guard lock(holdMutex);
        held = false;
        holdChanged.notify_all();
    }
    int calls = 0;
    while (answered < kRecords) {
        std::vector<std::function<void()>> taken[2];
        {
            std::unique_lock lock(mutex);
            // Waiting for either queue is enough, because the outer loop comes back until all 300
            // answers have run. The calls are swapped out under the lock and run after it is
            // released, so a runner is not held up by the answers.
            handed.wait(lock, [&] { return !queues[0].calls.empty() || !queues[1].calls.empty(); });
            for (int r = 0; r < 2; ++r)
                taken[r].swap(queues[r].calls);
        }
        for (int r = 0; r < 2; ++r)
            for (const auto& call : taken[r]) {
                // Set before the call so that the answers inside it can compare it with the runner
                // they were sent with.
                running = r;
                call();
                ++calls;
            }
    }
    sqlite3_finalize(find);
    sqlite3_close(db);
    EXPECT_EQ(answered, kRecords);
    // The message after the check is evaluated only when it fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();
    // One group, one call per runner, however many records each had in it.
    EXPECT_EQ(calls, 2);
    // The first record alone, then the rest together: what the mean group is read from.
    EXPECT_EQ(journal.committedGroups(), 2);
    // 301 rows in 2 groups, which makes a mean of 150.5 rows per group.
    EXPECT_EQ(journal.committedGroupRows(), kRecords + 1);
}

// A terminal's health line is written straight into a buffer: byte for byte the line Qt's JSON writer makes of
// the same members, for empty, absent, negative, large and hostile values.
TEST(EventExportTest, AHealthLineIsQtsJsonOfTheSameMembers)
{
    // The reference line. QJsonObject sorts its members by name, so the order written here does
    // not matter, but healthJsonLine() has to write them in that sorted order. Times of 0 and an
    // absent clock offset become null.
    const auto qtLine = [](const DeviceHealth& d) {
        const QJsonObject object{
            {"deviceKey", d.deviceKey},
            {"ip", d.ip},
            {"lastHeartbeat",
             d.lastHeartbeatUtcMs > 0 ? QJsonValue(TimeText::isoUtc(d.lastHeartbeatUtcMs)) : QJsonValue()},
            {"heartbeatIntervalMs", d.heartbeatIntervalMs},
            {"personCount", d.personCount},
            {"faceCount", d.faceCount},
            {"online", d.online},
            {"clockOffsetMs", d.clockOffsetMs ? QJsonValue(*d.clockOffsetMs) : QJsonValue()},
            {"lastRecord", d.lastRecordUtcMs > 0 ? QJsonValue(TimeText::isoUtc(d.lastRecordUtcMs)) : QJsonValue()},
            {"notJournaled", d.notJournaled}};
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    // All defaults: the times are 0 and the offset is absent, which covers the null members and
    // the empty texts.
    DeviceHealth none;
    // Covers text outside ASCII, the largest 32-bit count, a negative offset and a last record of
    // 1, the smallest time that is written as a date and not as null.
    DeviceHealth full{.deviceKey = QStringLiteral("门禁-1"),
                      .ip = QStringLiteral("10.0.0.9"),
                      .lastHeartbeatUtcMs = 1767225600123,
                      .heartbeatIntervalMs = 30000,
                      .personCount = 2147483647,
                      .faceCount = 3,
                      .online = true,
                      .clockOffsetMs = -86400000,
                      .lastRecordUtcMs = 1,
                      .notJournaled = 7};
    // The texts mix characters that JSON must escape with ones that only look as if they need it,
    // such as the slash, 0x7f and U+2028; the line has to treat them as Qt does. The offset of 0
    // must be written as 0 and not as null, and the two times lie on either side of the end of the
    // year 9999.
    DeviceHealth hostile{.deviceKey = QString::fromUtf8("k\"\\\n\t\x01\x7f/\xe2\x80\xa8"),
                         .ip = QStringLiteral("</script>"),
                         .lastHeartbeatUtcMs = 253402300799999,
                         .clockOffsetMs = 0,
                         .lastRecordUtcMs = 253402300800000};
    for (const DeviceHealth& d : {none, full, hostile})
        EXPECT_EQ(EventExport::healthJsonLine(d).toStdString(), qtLine(d).toStdString());
}
