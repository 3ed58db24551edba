// The journal's stored row form: a journal of the form before it is brought forward in place and reads as it
// did, other readers and writers of the table `events` keep working, and retention takes the senders and persons
// no row needs along.
#include "base/SqliteDatabase.h"
#include "base/SqliteStatement.h"
#include "base/StoreSchema.h"
#include "intake/EventExport.h"
#include "intake/EventJournal.h"
#include "intake/JournalRowForm.h"
#include "intake/JournalSchema.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <vector>

namespace {

// Runs `sql` on the file, and hands back the first column of each row as text ("NULL" for a null).
std::vector<std::string> sqlOn(const QString& path, const char* sql)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = sql;
    while (tail && *tail) {
        EXPECT_EQ(sqlite3_prepare_v2(db, tail, -1, &stmt, &tail), SQLITE_OK) << sqlite3_errmsg(db) << " in " << tail;
        if (!stmt)
            break;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            out.push_back(sqlite3_column_type(stmt, 0) == SQLITE_NULL
                              ? "NULL"
                              : reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    sqlite3_close(db);
    return out;
}

// A row as the form before held it; nullptr for NULL.
struct OldRow {
    qint64 id;
    const char* kind;
    const char* peer;
    const char* deviceKey;
    const char* personId;
    const char* deviceTime;
    const char* status;
    const char* reason;
    const char* fields;
};

QString orEmpty(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

TEST(JournalFormTest, AJournalOfTheFormBeforeIsBroughtForwardInPlaceAndReadsAsItDid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        StoreSchema before = journalSchema();
        before.steps.resize(4);
        SqliteDatabase db;
        QString error;
        ASSERT_TRUE(before.open(db, path, SqliteDatabase::Locking::SingleThread, SqliteDatabase::Sync::Normal, &error))
            << error.toStdString();
    }
    // Every kind (and one the list does not know), both verdicts and an odd one, terminal times that are plain
    // integers and ones that only look like them, missing and empty texts, a sender with two addresses.
    const OldRow rows[] = {
        {3, "attendance", "10.0.0.1", "K1", "P1", "1700000000123", "accepted", nullptr, R"([1,4,2,["type","face_0"]])"},
        {4, "heartbeat", "10.0.0.1", "K1", nullptr, "0", "accepted", nullptr, R"([1,2,["personCount","5"]])"},
        {5, "imgreg", "10.0.0.2", "K1", "P2", "0012", "rejected", "why", "[]"},
        {7, "push", "", "", "", "", "accepted", nullptr, "[]"},
        {8, "status", nullptr, nullptr, nullptr, nullptr, "accepted", nullptr, R"([["repair","x"]])"},
        {9, "newkind", "10.0.0.3", "K2", "P1", "-5", "odd", "", "[]"},
        {10, "attendance", "10.0.0.3", "K2", "P1", "1234567890123456789", "accepted", nullptr, "[]"},
        {11, "attendance", "10.0.0.3", "K2", "P1", "2026-03-01 10:00:00", "accepted", nullptr, "[]"},
        {12, "attendance", "10.0.0.3", "K2", "你好", "+1", "accepted", nullptr, "[]"},
    };
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO events (id, received_ms, kind, peer, device_key, person_id, "
                                     "device_time, status, reason, fields) VALUES (?1, ?1 * 1000, ?2, ?3, ?4, ?5, ?6, "
                                     "?7, ?8, ?9)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (const OldRow& row : rows) {
            sqlite3_reset(insert);
            sqlite3_bind_int64(insert, 1, row.id);
            const char* texts[] = {row.kind,       row.peer,   row.deviceKey, row.personId,
                                   row.deviceTime, row.status, row.reason,    row.fields};
            for (int i = 0; i < 8; ++i)
                if (texts[i])
                    sqlite3_bind_text(insert, i + 2, texts[i], -1, SQLITE_STATIC);
                else
                    sqlite3_bind_null(insert, i + 2);
            ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        }
        sqlite3_finalize(insert);
        // The newest rows were removed: their ids stay used.
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO events (id, received_ms, kind, status, fields) VALUES (20, 1, 'push', "
                               "'accepted', '[]'); DELETE FROM events WHERE id = 20",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    const std::vector<EventRow> read = journal.query({});
    ASSERT_EQ(read.size(), std::size(rows));
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        const OldRow& row = rows[i];
        const EventRecord& got = read[i].event;
        EXPECT_EQ(read[i].id, row.id);
        EXPECT_EQ(got.receivedUtcMs, row.id * 1000);
        EXPECT_EQ(got.kind, orEmpty(row.kind));
        EXPECT_EQ(got.peer, orEmpty(row.peer));
        EXPECT_EQ(got.deviceKey, orEmpty(row.deviceKey));
        EXPECT_EQ(got.personId, orEmpty(row.personId));
        EXPECT_EQ(got.deviceTime, orEmpty(row.deviceTime));
        EXPECT_EQ(got.accepted, QByteArrayView(row.status) == "accepted");
        EXPECT_EQ(got.reason, orEmpty(row.reason));
    }
    // What other readers see in `events`: the same texts as before, in the same columns.
    EXPECT_EQ(
        sqlOn(path,
              "SELECT kind || '|' || status || '|' || quote(device_time) || '|' || "
              "COALESCE(person_id, '-') FROM events ORDER BY id"),
        (std::vector<std::string>{"attendance|accepted|'1700000000123'|P1", "heartbeat|accepted|'0'|-",
                                  "imgreg|rejected|'0012'|P2", "push|accepted|''|-", "status|accepted|NULL|-",
                                  "newkind|odd|'-5'|P1", "attendance|accepted|'1234567890123456789'|P1",
                                  "attendance|accepted|'2026-03-01 10:00:00'|P1", "attendance|accepted|'+1'|你好"}))
        << "device_time must come back as text";
    // Each stored line is the line of its decoded row, as before.
    std::vector<QByteArray> lines;
    ASSERT_TRUE(journal.forEachStored({}, [&](const StoredEventRow& row) {
        QByteArray line;
        EventExport::appendJsonLine(line, row);
        lines.push_back(line);
        return true;
    }));
    ASSERT_EQ(lines.size(), read.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(lines[i].toStdString(), EventExport::jsonLine(read[i]).toUtf8().toStdString()) << i;

    // The filters find the rows brought forward.
    struct Case {
        const char* name;
        EventFilter filter;
        std::vector<qint64> ids;
    };
    auto filter = [](const char* kind, const char* device, const char* person, QStringList parts = {}) {
        EventFilter f;
        f.kind = QString::fromUtf8(kind);
        f.deviceKey = QString::fromUtf8(device);
        f.personId = QString::fromUtf8(person);
        f.deviceParts = parts;
        return f;
    };
    EventFilter since;
    since.sinceUtcMs = 9000;
    since.untilUtcMs = 11000;
    const Case cases[] = {
        {"kind", filter("attendance", "", ""), {3, 10, 11, 12}},
        {"a kind without a number", filter("newkind", "", ""), {9}},
        {"rare kind", filter("imgreg", "K1", ""), {5}},
        {"device over two addresses", filter("", "K1", ""), {3, 4, 5}},
        {"person", filter("", "", "P1"), {3, 9, 10, 11}},
        {"device box: part of a key or an address", filter("", "", "", {"k2", "10.0.0.2"}), {5, 9, 10, 11, 12}},
        {"time range", since, {9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qint64> got;
        for (const EventRow& row : journal.query(c.filter))
            got.push_back(row.id);
        EXPECT_EQ(got, c.ids);
    }

    // A new row takes an id past every id used before, and reads back whole.
    EventRecord next;
    next.kind = QStringLiteral("attendance");
    next.deviceKey = QStringLiteral("K1");
    next.peer = QStringLiteral("10.0.0.1");
    next.personId = QStringLiteral("P2");
    next.deviceTime = QStringLiteral("0012");
    next.receivedUtcMs = 50000;
    ASSERT_TRUE(journal.append(next, &error)) << error.toStdString();
    const std::vector<EventRow> after = journal.query(filter("", "", "P2"));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].id, 21);
    EXPECT_EQ(after[1].event.deviceTime, "0012");
    EXPECT_EQ(sqlOn(path, "SELECT COUNT(*) FROM event_sources; SELECT COUNT(*) FROM event_persons"),
              (std::vector<std::string>{"3", "3"}));  // no sender for rows without a key and an address
}

TEST(JournalFormTest, RetentionTakesUnusedSendersAndPersonsAlongAndTheWriterAddsThemAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    auto record = [](qint64 at, const char* key, const char* person) {
        EventRecord e;
        e.kind = QStringLiteral("attendance");
        e.deviceKey = QString::fromUtf8(key);
        e.peer = QStringLiteral("127.0.11.9");
        e.personId = QString::fromUtf8(person);
        e.receivedUtcMs = at;
        return e;
    };
    ASSERT_TRUE(journal.append(record(100, "GONE", "P-gone")));
    ASSERT_TRUE(journal.append(record(200, "KEPT", "P-kept")));
    EXPECT_EQ(journal.prune(150, &error), 1) << error.toStdString();
    EXPECT_EQ(sqlOn(path, "SELECT device_key FROM event_sources; SELECT person_id FROM event_persons"),
              (std::vector<std::string>{"KEPT", "P-kept"}));
    // The writer found those ids in an earlier commit: a row of the same sender and person after the pruning
    // gets them anew instead of pointing at nothing.
    ASSERT_TRUE(journal.append(record(300, "GONE", "P-gone")));
    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].event.deviceKey, "GONE");
    EXPECT_EQ(rows[1].event.personId, "P-gone");
    EXPECT_EQ(rows[1].event.peer, "127.0.11.9");
}

TEST(JournalFormTest, AnIntegerIsStoredAsOneOnlyWhenItsTextComesBackTheSame)
{
    struct Case {
        const char* text;
        std::optional<qint64> value;
    };
    const Case cases[] = {{"0", 0},
                          {"7", 7},
                          {"1700000000123", 1700000000123},
                          {"999999999999999999", 999999999999999999},
                          {"1234567890123456789", std::nullopt},
                          {"00", std::nullopt},
                          {"012", std::nullopt},
                          {"-1", std::nullopt},
                          {"+1", std::nullopt},
                          {" 1", std::nullopt},
                          {"1e3", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(JournalRowForm::plainInteger(QByteArrayView(c.text)), c.value) << c.text;
}

// The journal's files are checked against the tables its steps make, read off the steps' SQL: the same as
// running every step on an empty database.
TEST(JournalFormTest, TheTablesOfEachVersionAreThoseItsStepsMake)
{
    const StoreSchema& schema = journalSchema();
    for (int version = 0; version <= schema.version(); ++version) {
        SqliteDatabase db;
        QString error;
        ASSERT_TRUE(db.open(QStringLiteral(":memory:"), SqliteDatabase::Locking::SingleThread, &error));
        for (int step = 0; step < version; ++step)
            ASSERT_TRUE(db.exec(schema.steps[static_cast<size_t>(step)].sql, &error)) << error.toStdString();
        QStringList made;
        SqliteStatement tables(db,
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                               "'sqlite%' ORDER BY name");
        while (tables.next())
            made << tables.text(0);
        EXPECT_EQ(schema.tablesAt(version), made) << version;
    }
}
