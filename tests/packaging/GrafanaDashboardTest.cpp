/*
 * Loads two sites' events into a private database and runs the dashboard's own SQL against them,
 * so a query that no longer fits the schema or the event fields fails here. SetUp starts the
 * server and creates the tables, insert() commits one event at a time, and rendered() replaces the
 * macros that Grafana would expand. The test reads the queries from the dashboard's JSON, stores
 * the answers by variable name or panel title, and checks them against the events it put in.
 */
#include "history/SiteWatch.h"
#include "intake/PostgresSchema.h"
#include "tests/support/PostgresServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <map>
#include <pqxx/pqxx>

// Every query of the shipped Grafana dashboard runs against a private PostgreSQL (127.0.42.1) holding the
// forwarded events of two sites: status events as the watch makes them, in the table and view the PostgreSQL
// sink creates, and the answers say what the site's terminals are.
namespace {

TerminalWatch state(const char* terminal, const char* serial, const char* value, qint64 atMs,
                    QList<AcceptanceCheck> checks)
{
    TerminalWatch watch;
    watch.terminal = QString::fromLatin1(terminal);
    watch.serial = QString::fromLatin1(serial);
    watch.ip = QStringLiteral("10.0.0.5");
    watch.state = QString::fromLatin1(value);
    watch.sinceUtcMs = atMs;
    watch.checkedAtUtcMs = atMs;
    watch.checks = std::move(checks);
    return watch;
}

class GrafanaDashboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // init() must come before start(), and the connection is opened once the server runs. A
        // fatal failure here keeps the test body from running, so m_db is set whenever a test
        // begins.
        ASSERT_TRUE(m_server.init(&error)) << error.toStdString();
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        m_db = std::make_unique<pqxx::connection>(m_server.conninfo());
        pqxx::work work(*m_db);
        for (const char* statement : postgresSchema())
            work.exec(statement);
        work.commit();
    }

    // One event as the sink inserts it: its fields as an object, the site beside.
    void insert(const QString& site, const EventRecord& event)
    {
        QJsonObject fields;
        for (const EventField& field : event.fields)
            fields.insert(field.name, field.value);
        pqxx::work work(*m_db);
        // $1 is used twice, so site-a gets the source journal-site-a. Dividing by 1000.0 turns
        // milliseconds into the seconds to_timestamp wants and keeps the fraction, so events less
        // than a second apart stay in order.
        work.exec_params(
            "INSERT INTO miravel_events (source, journal_id, site, received, kind, device_key, status, fields) "
            "VALUES ('journal-' || $1, $2, $1, to_timestamp($3 / 1000.0), $4, $5, 'accepted', $6::jsonb)",
            site.toStdString(), ++m_id, static_cast<double>(event.receivedUtcMs), event.kind.toStdString(),
            event.deviceKey.toStdString(), QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
        work.commit();
    }

    // The query as Grafana sends it for the last two days and both sites.
    static std::string rendered(QString sql)
    {
        // Macros are matched as exact text, so one with another column or interval is left as it
        // stands, and the check for a leftover dollar sign reports it.
        sql.replace(QStringLiteral("$__timeFilter(received)"),
                    QStringLiteral("received BETWEEN now() - interval '2 days' AND now() + interval '1 hour'"));
        // Rounds down to the hour: 7260 s gives floor(2.02) * 3600 = 7200.
        sql.replace(QStringLiteral("$__timeGroupAlias(received, '1h')"),
                    QStringLiteral("floor(extract(epoch from received) / 3600) * 3600 AS \"time\""));
        sql.replace(QStringLiteral("$site"), QStringLiteral("'site-a','site-b'"));
        EXPECT_FALSE(sql.contains(QLatin1Char('$'))) << "a macro the test does not render: " << sql.toStdString();
        return sql.toStdString();
    }

    // Declared before m_db, so the connection closes before the server goes away.
    PostgresServer m_server{QStringLiteral("127.0.42.1")};
    std::unique_ptr<pqxx::connection> m_db;
    long m_id = 0;
};

TEST_F(GrafanaDashboardTest, EveryQueryRunsAndTellsEachSitesTerminals)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto check = [](const char* name, std::optional<bool> ok, const char* code, QStringList values = {}) {
        return AcceptanceCheck::of(QString::fromLatin1(name), ok, QString::fromLatin1(code), values);
    };
    // gate-1 is ok an hour ago and down a minute ago, so a query for the current state must pick
    // the later event.
    insert("site-a",
           state("gate-1", "SER1", "ok", now - 3600000, {check("reachable", true, "answers", {"8090"})}).statusEvent());
    insert("site-a",
           state("gate-1", "SER1", "down", now - 60000,
                 {check("reachable", false, "closed", {"10.0.0.5", "8090", "5000", "refused"})})
               .statusEvent());
    TerminalWatch clock =
        state("gate-2", "SER2", "degraded", now - 120000,
              {check("reachable", true, "answers", {"8090"}), check("clock", false, "off", {"10000", "2000"})});
    // Two events of the same terminal, the second naming a repair: the terminal counts once in the
    // current state but twice among the changes.
    insert("site-a", clock.statusEvent());
    insert("site-a", clock.statusEvent(QStringLiteral("clock"), QStringLiteral("done")));
    insert("site-b",
           state("hall-1", "SER9", "ok", now - 30000, {check("reachable", true, "answers", {"8090"})}).statusEvent());
    for (int i = 0; i < 3; ++i) {
        EventRecord record;
        record.kind = QStringLiteral("attendance");
        record.receivedUtcMs = now - 1000 * i;
        record.deviceKey = QStringLiteral("SER2");
        record.fields = {{QStringLiteral("personId"), QStringLiteral("p1")}};
        insert("site-a", record);
    }

    QFile file(QStringLiteral(DASHBOARD_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject dashboard = QJsonDocument::fromJson(file.readAll()).object();
    ASSERT_FALSE(dashboard.isEmpty());

    std::map<QString, pqxx::result> results;
    // A pqxx connection allows one transaction at a time, so all inserts must be finished before
    // this one opens.
    pqxx::work work(*m_db);
    for (const QJsonValue& variable : dashboard.value("templating").toObject().value("list").toArray())
        results[QStringLiteral("variable ") + variable.toObject().value("name").toString()] =
            work.exec(rendered(variable.toObject().value("query").toString()));
    for (const QJsonValue& panel : dashboard.value("panels").toArray())
        for (const QJsonValue& target : panel.toObject().value("targets").toArray()) {
            const std::string sql = rendered(target.toObject().value("rawSql").toString());
            try {
                // Answers are stored by title, so titles must differ. After a failed query
                // PostgreSQL refuses the rest of the transaction, so the first failure reported is
                // the one to look at.
                results[panel.toObject().value("title").toString()] = work.exec(sql);
            } catch (const std::exception& e) {
                ADD_FAILURE() << panel.toObject().value("title").toString().toStdString() << ": " << e.what();
            }
        }
    // One variable and five panels. Checked first, because at() below throws for a missing title.
    ASSERT_EQ(results.size(), 6u);

    const pqxx::result& sites = results.at("variable site");
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0][0].as<std::string>(), "site-a");
    EXPECT_EQ(sites[1][0].as<std::string>(), "site-b");

    // The newest state of each terminal, the ones down first, with what failed.
    const pqxx::result& now_ = results.at("Terminals now");
    ASSERT_EQ(now_.size(), 3u);
    EXPECT_EQ(now_[0]["terminal"].as<std::string>(), "gate-1");
    EXPECT_EQ(now_[0]["state"].as<std::string>(), "down");
    // The sentence is built from the check's values in their order: address, port, limit and
    // reason.
    EXPECT_EQ(now_[0]["failing"].as<std::string>(), "reachable: 10.0.0.5:8090 did not answer within 5000 ms (refused)");
    EXPECT_EQ(now_[1]["terminal"].as<std::string>(), "gate-2");
    EXPECT_EQ(now_[1]["failing"].as<std::string>(), "clock: clock off by 10000 ms (tolerance 2000 ms)");
    EXPECT_EQ(now_[2]["terminal"].as<std::string>(), "hall-1");
    // A terminal with nothing wrong gives NULL, not an empty text.
    EXPECT_TRUE(now_[2]["failing"].is_null());

    std::map<std::string, long> byState;
    for (const pqxx::row& row : results.at("Terminals by state"))
        byState[row["metric"].as<std::string>()] = row["value"].as<long>();
    EXPECT_EQ(byState, (std::map<std::string, long>{{"degraded", 1}, {"down", 1}, {"ok", 1}}));

    const pqxx::result& perSite = results.at("Sites");
    ASSERT_EQ(perSite.size(), 2u);
    EXPECT_EQ(perSite[0]["site"].as<std::string>(), "site-a");
    EXPECT_EQ(perSite[0]["down"].as<long>(), 1);
    // gate-1's earlier ok event must not count here.
    EXPECT_EQ(perSite[0]["ok"].as<long>(), 0);
    EXPECT_EQ(perSite[1]["ok"].as<long>(), 1);

    const pqxx::result& changes = results.at("Changes of state");
    // Five status events went in: two for gate-1, two for gate-2 and one for hall-1.
    ASSERT_EQ(changes.size(), 5u);
    int repairs = 0;
    // The null test comes first, since converting a null field to a string throws.
    for (const pqxx::row& row : changes)
        repairs += !row["repair"].is_null() && row["repair"].as<std::string>() == "clock";
    EXPECT_EQ(repairs, 1);

    const pqxx::result& recognitions = results.at("Recognitions per hour");
    // The three events are one second apart and can fall into two different hours, so the buckets
    // are added up.
    long counted = 0;
    for (const pqxx::row& row : recognitions)
        counted += row["value"].as<long>();
    EXPECT_EQ(counted, 3);
}

}  // namespace
