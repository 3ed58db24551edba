#include "intake/EventForwarder.h"
#include "intake/EventJournal.h"
#include "tests/intake/ForwardFixture.h"
#include "tests/support/PostgresServer.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

// The PostgreSQL sink against a real server on 127.0.23.11: a frozen server, the table of the older form
// brought up in place, the status view, NUL in a field.

namespace {

// The query the README gives for "today's recognitions per person".
const char* const kTodayPerPerson =
    "SELECT person_id, count(*) AS recognitions FROM miravel_events "
    "WHERE kind = 'attendance' AND device_at >= date_trunc('day', now()) GROUP BY person_id ORDER BY person_id";

// What the fault reporter was told, in order, for a test to wait on.
class Faults {
public:
    std::function<void(const QString&, const QString&)> reporter()
    {
        return [this](const QString&, const QString& error) {
            std::lock_guard lock(m_mutex);
            m_told.append(error);
            m_changed.notify_all();
        };
    }
    // Waits (a minute at most) until some report holds `part` (an empty `part`: a report of "works again").
    bool waitFor(const QString& part)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const QString& told : m_told)
                if (part.isEmpty() ? told.isEmpty() : told.contains(part))
                    return true;
            return false;
        });
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_told.clear();
    }
    QStringList told() const
    {
        std::lock_guard lock(m_mutex);
        return m_told;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_told;
};

class ForwardPostgresTest : public ForwardTest {
protected:
    void SetUp() override
    {
        ForwardTest::SetUp();
        QString error;
        ASSERT_TRUE(server.init(&error)) << error.toStdString();
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
    }

    PostgresServer server{QStringLiteral("127.0.23.11")};
};

}  // namespace

TEST_F(ForwardPostgresTest, AFrozenDatabaseIsToldWithinTheLimitAndGetsEachRowOnceAfterItThaws)
{
    ForwarderSettings settings = quickSettings();
    settings.timeout = std::chrono::milliseconds(1200);
    Faults faults;
    EventForwarder forwarder(journal, settings);
    forwarder.setFaultReporter(faults.reporter());
    addSink(forwarder, server.url(), {}, settings);
    forwarder.start();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(journal.append(attendance(i)));
    ASSERT_TRUE(caughtUp(forwarder));

    // Frozen with the sink's connection open: the next delivery waits on a server that holds the connection
    // and answers nothing, as does every connection attempt after it.
    server.pause();
    {
        Appender appender(journal, 400);
        ASSERT_TRUE(faults.waitFor(QStringLiteral("在 1200 毫秒内没有回应")))
            << faults.told().join(QLatin1Char('|')).toStdString();
        appender.waitFor(400);
    }
    // forward-status reads it from the journal while the server is still frozen.
    QString error;
    const std::vector<SinkStatus> frozen =
        EventForwarder::journalStatus(journal, QDateTime::currentMSecsSinceEpoch(), &error);
    ASSERT_EQ(frozen.size(), 1u) << error.toStdString();
    EXPECT_TRUE(frozen.front().lastError.contains(QStringLiteral("没有回应")))
        << frozen.front().lastError.toStdString();
    EXPECT_GT(frozen.front().lagEvents, 0);
    // Reconnecting while frozen is bounded too: more than one failure is counted while it lasts.
    while (forwarder.status().front().failed < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    faults.clear();
    server.resume();
    ASSERT_TRUE(caughtUp(forwarder));
    ASSERT_TRUE(faults.waitFor(QString()));  // "works again"
    EXPECT_TRUE(forwarder.status().front().lastError.isEmpty());

    pqxx::connection db(server.conninfo());
    pqxx::work work(db);
    const pqxx::row counts =
        work.exec1("SELECT count(*), count(DISTINCT journal_id), min(journal_id), max(journal_id) FROM miravel_events");
    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(counts[0].as<long>(), 500);
    EXPECT_EQ(counts[1].as<long>(), 500);
    EXPECT_EQ(counts[2].as<long>(), rows.front().id);
    EXPECT_EQ(counts[3].as<long>(), rows.back().id);
}

TEST_F(ForwardPostgresTest, AnOlderTableIsMigratedInPlaceAndAnswersTheUsualQueries)
{
    {
        pqxx::connection db(server.conninfo());
        pqxx::work work(db);
        // The table as the sink made it before: fields as [name, value] pairs, the device time as text only.
        work.exec0(R"(CREATE TABLE miravel_events (source text NOT NULL, journal_id bigint NOT NULL,
          received timestamptz NOT NULL, kind text NOT NULL, device_key text, person_id text, device_time text,
          status text NOT NULL, reason text, fields jsonb NOT NULL, PRIMARY KEY (source, journal_id)))");
        work.exec0(R"(INSERT INTO miravel_events VALUES
          ('old', 1, now(), 'attendance', 'K1', 'P1', '1700000000123', 'accepted', NULL,
           '[["deviceKey","K1"],["personId","P1"],["card","A"],["card","B"],["flag",null],["card","C"]]'),
          ('old', 2, now(), 'push', 'K1', 'P2', '2026-12-21 08:00:00', 'accepted', NULL, '[["showTime","x"]]'),
          ('old', 3, now(), 'heartbeat', 'K2', NULL, '', 'rejected', 'no time', '[]'))");
        work.commit();
    }
    // Today's rows: a recognition now (with a NUL in one field), two states of one terminal and one of another.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const QDateTime local = QDateTime::currentDateTime();
    EventRecord today = attendance(1);
    today.deviceTime = QString::number(DateTimeToUnixMs(local));
    today.fields.append({QStringLiteral("note"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")});
    ASSERT_TRUE(journal.append(today));
    ASSERT_TRUE(journal.append(statusEvent(QStringLiteral("K9"), QStringLiteral("ok"), "2026-12-21T09:00:00Z")));
    ASSERT_TRUE(journal.append(statusEvent(QStringLiteral("K9"), QStringLiteral("down"), "2026-12-21T09:01:00Z")));
    ASSERT_TRUE(journal.append(statusEvent(QStringLiteral("K8"), QStringLiteral("degraded"), "2026-12-21T09:02:00Z")));

    ForwarderSettings settings = quickSettings();
    settings.site = QStringLiteral("north");
    EventForwarder forwarder(journal, settings);
    addSink(forwarder, server.url(), {}, settings);
    forwarder.start();
    ASSERT_TRUE(caughtUp(forwarder));
    EXPECT_EQ(forwarder.status().front().altered, 1);

    pqxx::connection db(server.conninfo());
    pqxx::work work(db);
    // The older rows, converted: a repeated name keeps all its values in order, a name alone stays a value.
    const pqxx::row first =
        work.exec1("SELECT fields ->> 'personId', fields -> 'card', jsonb_typeof(fields -> 'flag'), site, "
                   "extract(epoch from device_at) * 1000 FROM miravel_events WHERE source = 'old' AND journal_id = 1");
    EXPECT_EQ(first[0].as<std::string>(), "P1");
    EXPECT_EQ(first[1].as<std::string>(), R"(["A", "B", "C"])");
    EXPECT_EQ(first[2].as<std::string>(), "null");
    EXPECT_EQ(first[3].as<std::string>(), "");
    EXPECT_NEAR(first[4].as<double>(), static_cast<double>(deviceInstantMs(1700000000123)), 1.0);
    const pqxx::row push = work.exec1(
        "SELECT fields ->> 'showTime', device_at IS NULL FROM miravel_events WHERE source = 'old' AND journal_id = 2");
    EXPECT_EQ(push[0].as<std::string>(), "x");
    EXPECT_TRUE(push[1].as<bool>());  // a push's time is text to show, not milliseconds
    EXPECT_EQ(work.exec1("SELECT fields::text FROM miravel_events WHERE journal_id = 3 AND source = 'old'")[0]
                  .as<std::string>(),
              "{}");

    // Today's rows: the site, the typed time, NUL as U+FFFD there while the journal keeps the exact text.
    const pqxx::row now =
        work.exec_params1("SELECT site, fields ->> 'note', extract(epoch from device_at) * 1000 FROM miravel_events "
                          "WHERE source = $1 AND kind = 'attendance'",
                          journal.sourceId().toStdString());
    EXPECT_EQ(now[0].as<std::string>(), "north");
    EXPECT_EQ(QString::fromStdString(now[1].as<std::string>()), QStringLiteral("a\uFFFDb"));
    EXPECT_NEAR(now[2].as<double>(), static_cast<double>(local.toMSecsSinceEpoch()), 1000.0);
    EXPECT_NEAR(now[2].as<double>(), static_cast<double>(nowMs), 1000.0);
    EXPECT_EQ(journal.query({}).front().event.fields.back().value,
              QStringLiteral("a") + QChar(0) + QStringLiteral("b"));

    // The README's query, and the indexes for the usual ones.
    const pqxx::result perPerson = work.exec(kTodayPerPerson);
    ASSERT_EQ(perPerson.size(), 1u);
    EXPECT_EQ(perPerson[0][0].as<std::string>(), "P1");
    EXPECT_EQ(perPerson[0][1].as<long>(), 1);
    std::set<std::string> indexes;
    for (const auto& row : work.exec("SELECT indexdef FROM pg_indexes WHERE tablename = 'miravel_events'"))
        indexes.insert(row[0].as<std::string>());
    auto indexed = [&](const std::string& columns) {
        for (const std::string& definition : indexes)
            if (definition.find("(" + columns + ")") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(indexed("device_key, device_at"));
    EXPECT_TRUE(indexed("person_id, device_at"));

    // Each terminal's newest state, with its checks as JSON.
    const pqxx::result states = work.exec(
        "SELECT device_key, state, terminal, serial, ip, checks -> 1 ->> 'check', (checks -> 0 ->> 'ok')::boolean, "
        "checked_at, site FROM miravel_terminal_status ORDER BY device_key");
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0][0].as<std::string>(), "K8");
    EXPECT_EQ(states[0][1].as<std::string>(), "degraded");
    EXPECT_EQ(states[1][0].as<std::string>(), "K9");
    EXPECT_EQ(states[1][1].as<std::string>(), "down");
    EXPECT_EQ(states[1][2].as<std::string>(), "Gate K9");
    EXPECT_EQ(states[1][3].as<std::string>(), "SN-K9");
    EXPECT_EQ(states[1][4].as<std::string>(), "127.0.23.50");
    EXPECT_EQ(states[1][5].as<std::string>(), "clock");
    EXPECT_FALSE(states[1][6].as<bool>());
    EXPECT_EQ(states[1][7].as<std::string>(), "2026-12-21T09:01:00Z");
    EXPECT_EQ(states[1][8].as<std::string>(), "north");
    work.commit();

    // A second sink on the same table (another site's listener) finds it current and changes nothing.
    forwarder.stop();
    EventForwarder again(journal, settings);
    addSink(again, server.url() + QStringLiteral("?application_name=x"), {}, settings);
    again.start();
    ASSERT_TRUE(caughtUp(again));
    pqxx::work check(db);
    EXPECT_EQ(check.exec1("SELECT count(*) FROM miravel_events")[0].as<long>(), 7);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
