#include "base/SqliteDatabase.h"
#include "intake/EventForwarder.h"
#include "intake/EventJournal.h"
#include "intake/SinkUrl.h"
#include "intake/WebhookSink.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ScriptedPeer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

// Forwarding tests bind 127.0.23.x: PostgreSQL on .1, mosquitto on .2, webhooks on .3.

namespace {

EventRecord attendance(int n, qint64 receivedMs = QDateTime::currentMSecsSinceEpoch())
{
    EventRecord event;
    event.receivedUtcMs = receivedMs;
    event.kind = QStringLiteral("attendance");
    event.peer = QStringLiteral("127.0.23.9");
    event.deviceKey = QStringLiteral("K1");
    event.personId = QStringLiteral("P%1").arg(n);
    event.deviceTime = QString::number(1700000000000 + n);
    event.fields = {{"deviceKey", "K1"}, {"personId", event.personId}, {"time", event.deviceTime}, {"flag", {}, false}};
    return event;
}

// Appends `count` attendances from a thread of its own, `pauseEvery` rows at a time with a short rest, so that
// the forwarders see rows arriving while a server goes down and comes back.
class Appender {
public:
    Appender(EventJournal& journal, int count)
        : m_thread([&journal, count, this] {
            for (int i = 0; i < count; ++i) {
                journal.append(attendance(i));
                appended = i + 1;
                if (i % 50 == 49)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        })
    {
    }
    ~Appender() { m_thread.join(); }
    void waitFor(int rows)
    {
        while (appended < rows)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<int> appended{0};

private:
    std::thread m_thread;
};

ForwarderSettings quickSettings()
{
    ForwarderSettings settings;
    settings.batch = 100;
    settings.poll = std::chrono::milliseconds(10);
    settings.retryFirst = std::chrono::milliseconds(50);
    settings.retryMax = std::chrono::milliseconds(400);
    settings.timeout = std::chrono::milliseconds(1500);
    return settings;
}

// Waits (at most a minute) until every sink of `forwarder` has confirmed every row.
bool caughtUp(const EventForwarder& forwarder)
{
    for (int i = 0; i < 6000; ++i) {
        bool all = true;
        for (const SinkStatus& status : forwarder.status())
            all = all && status.lagEvents == 0;
        if (all)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

SinkUrl parsed(const QString& text)
{
    QString error;
    std::optional<SinkUrl> url = SinkUrl::parse(text, &error);
    EXPECT_TRUE(url) << error.toStdString();
    return url.value_or(SinkUrl{});
}

class ForwardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error)) << error.toStdString();
    }

    void addSink(EventForwarder& forwarder, const QString& text, SecretLookup secrets = {})
    {
        const SinkUrl url = parsed(text);
        QString error;
        ASSERT_TRUE(forwarder.addSink(url, EventForwarder::makeSink(url, std::move(secrets), quickSettings()), &error))
            << error.toStdString();
    }

    QTemporaryDir dir;
    EventJournal journal;
};

}  // namespace

TEST(SinkUrlTest, UrlsAreReadMaskedAndRefusedAsTheyShouldBe)
{
    struct Case {
        const char* text;
        bool ok;
        const char* masked;  // or a part of the error
    };
    const Case cases[] = {
        {"postgresql://site@db.example:6543/events", true, "postgresql://site@db.example:6543/events"},
        {"mqtts://broker.example/site/a", true, "mqtts://broker.example/site/a"},
        {"https://hooks.example/in?token=abc", true, "https://hooks.example/in"},
        {"postgresql://site:hunter2@db.example/events", false, "keep it in the keyring"},
        {"mqtt://broker.example/site/#", false, "without + or #"},
        {"postgresql://db.example/", false, "name one database"},
        {"ftp://files.example/x", false, "the scheme is not"},
        {"not a url", false, "is not a URL"},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<SinkUrl> url = SinkUrl::parse(QString::fromUtf8(c.text), &error);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (url)
            EXPECT_EQ(url->masked().toStdString(), c.masked);
        else
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.masked))) << c.text << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("hunter2"))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("token"))) << error.toStdString();
    }
    // A URL that names no host is masked to its scheme and an ellipsis, U+2026 (as UTF-8 on the terminal).
    for (const char* text : {"postgresql://us:pw@/x", "mqtt://:secret@"}) {
        SinkUrl url;
        url.text = QString::fromUtf8(text);
        const QString masked = url.masked();
        EXPECT_EQ(masked, url.text.left(url.text.indexOf("://")) + QString::fromUtf8("://\xE2\x80\xA6")) << text;
        EXPECT_EQ(masked.toUtf8().right(3), QByteArray("\xE2\x80\xA6")) << text;
    }
    // The cursor follows the whole URL (two webhooks differing in their token are two sinks), the secret the
    // destination.
    EXPECT_NE(parsed("https://h.example/in?t=1").cursorKey(), parsed("https://h.example/in?t=2").cursorKey());
    EXPECT_EQ(parsed("https://h.example/in?t=1").secretKey(), "forward/https://h.example:443/in");
}

TEST_F(ForwardTest, PostgresHoldsEachEventExactlyOnceThroughAnOutage)
{
    PostgresServer server(QStringLiteral("127.0.23.1"));
    QString error;
    ASSERT_TRUE(server.init(&error)) << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    {
        EventForwarder forwarder(journal, quickSettings());
        addSink(forwarder, server.url());
        forwarder.start();
        Appender appender(journal, 1000);
        appender.waitFor(300);
        server.stop();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        appender.waitFor(1000);
        ASSERT_TRUE(caughtUp(forwarder));
        EXPECT_GT(forwarder.status().front().failed, 0) << "the outage was not noticed";
    }
    // A confirmation lost on the way (the cursor back at the start) sends everything again: nothing twice.
    const std::vector<SinkCursor> cursors = journal.cursors();
    ASSERT_EQ(cursors.size(), 1u);
    SinkCursor rewound = cursors.front();
    rewound.confirmedId = 0;
    ASSERT_TRUE(journal.saveCursor(rewound));
    {
        EventForwarder forwarder(journal, quickSettings());
        addSink(forwarder, server.url());
        forwarder.start();
        ASSERT_TRUE(caughtUp(forwarder));
    }

    pqxx::connection db(server.conninfo());
    pqxx::work work(db);
    const pqxx::row counts = work.exec1(
        "SELECT count(*), count(DISTINCT journal_id), min(journal_id), max(journal_id), count(DISTINCT source) "
        "FROM miravel_events");
    EXPECT_EQ(counts[0].as<long>(), 1000);
    EXPECT_EQ(counts[1].as<long>(), 1000);
    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 1000u);
    EXPECT_EQ(counts[2].as<long>(), rows.front().id);
    EXPECT_EQ(counts[3].as<long>(), rows.back().id);
    EXPECT_EQ(counts[4].as<long>(), 1);
    // One row read back whole: the journal's own id, the pairs in their order, a piece without a value.
    const pqxx::row one =
        work.exec_params1("SELECT source, person_id, device_time, status, fields::text, kind, device_key, "
                          "extract(epoch from received) * 1000 FROM miravel_events WHERE journal_id = $1",
                          rows[7].id);
    EXPECT_EQ(one[0].as<std::string>(), journal.sourceId().toStdString());
    EXPECT_EQ(one[1].as<std::string>(), "P7");
    EXPECT_EQ(one[2].as<std::string>(), rows[7].event.deviceTime.toStdString());
    EXPECT_EQ(one[3].as<std::string>(), "accepted");
    EXPECT_EQ(one[4].as<std::string>(),
              R"([["deviceKey", "K1"], ["personId", "P7"], ["time", "1700000000007"], )"
              R"(["flag", null]])");
    EXPECT_EQ(one[5].as<std::string>(), "attendance");
    EXPECT_NEAR(one[7].as<double>(), static_cast<double>(rows[7].event.receivedUtcMs), 1.0);

    // A URL that asks for TLS gets it or nothing: this server has none, so nothing is confirmed.
    std::mutex mutex;
    std::condition_variable told;
    QString fault;
    EventForwarder strict(journal, quickSettings());
    strict.setFaultReporter([&](const QString&, const QString& error) {
        std::lock_guard lock(mutex);
        fault = error;
        told.notify_all();
    });
    addSink(strict, server.url() + QStringLiteral("?sslmode=require"));
    strict.start();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(20), [&] { return !fault.isEmpty(); }));
    EXPECT_TRUE(fault.contains(QStringLiteral("SSL"))) << fault.toStdString();
    EXPECT_EQ(strict.status().front().cursor, 0);
}

TEST_F(ForwardTest, AnMqttSubscriberReceivesEachEventThroughAFrozenBroker)
{
    MosquittoServer broker(QStringLiteral("127.0.23.2"));
    QString error;
    ASSERT_TRUE(broker.start(&error)) << error.toStdString();
    MqttSubscriber subscriber;
    std::string why;
    ASSERT_TRUE(subscriber.start("127.0.23.2", broker.port(), "site/#", &why)) << why;

    EventForwarder forwarder(journal, quickSettings());
    addSink(forwarder, QStringLiteral("mqtt://127.0.23.2:%1/site").arg(broker.port()));
    forwarder.start();
    {
        Appender appender(journal, 1000);
        appender.waitFor(300);
        broker.pause();  // holds every connection and answers nothing
        std::this_thread::sleep_for(std::chrono::seconds(3));
        broker.resume();
    }
    ASSERT_TRUE(caughtUp(forwarder));
    EXPECT_GT(forwarder.status().front().failed, 0) << "the outage was not noticed";

    const QString prefix = journal.sourceId() + QLatin1Char(':');
    auto distinctIds = [&](const std::vector<MqttSubscriber::Message>& messages) {
        std::set<QString> ids;
        for (const auto& message : messages)
            ids.insert(QJsonDocument::fromJson(QByteArray::fromStdString(message.payload))
                           .object()
                           .value(QStringLiteral("id"))
                           .toString());
        return ids;
    };
    ASSERT_TRUE(subscriber.waitFor([&](const auto& messages) { return distinctIds(messages).size() >= 1000; },
                                   std::chrono::seconds(60)));
    const std::set<QString> ids = distinctIds(subscriber.messages());
    for (const EventRow& row : journal.query({}))
        EXPECT_TRUE(ids.count(prefix + QString::number(row.id))) << row.id;
    const MqttSubscriber::Message first = subscriber.messages().front();
    EXPECT_EQ(first.topic, "site/K1/attendance");
    EXPECT_EQ(first.payload.rfind("{\"id\":\"" + prefix.toStdString(), 0), 0u) << first.payload;
}

TEST_F(ForwardTest, AWebhookConfirmsOnlyWithA2xxAndEveryBodyIsSigned)
{
    ScriptedPeer hook("127.0.23.3");
    // Refusals, a redirect (never followed) and a connection closed without an answer come first.
    for (const int status : {500, 302, 404, 401})
        hook.queueReply(ScriptedReply{status, "No", "", {{"Location", "http://127.0.23.3:1/elsewhere"}}});
    hook.queueReply(ScriptedReply{.closeAfter = true, .raw = "HTTP/1.1 20"});
    hook.setDefaultReply(ScriptedReply{204, "No Content", ""});
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(journal.append(attendance(i)));
    const QString url = QStringLiteral("http://127.0.23.3:%1/in?site=7").arg(hook.port());
    const QString key = parsed(url).secretKey();
    std::atomic<bool> secretKnown{false};
    const SecretLookup secrets = [&](const QString& asked) -> std::optional<QString> {
        if (!secretKnown || asked != key)
            return std::nullopt;
        return QStringLiteral("s3cret");
    };
    // Before the forwarder: its threads may still report while it goes, and must find these alive.
    std::mutex mutex;
    std::condition_variable told;
    QStringList errors;
    EventForwarder forwarder(journal, quickSettings());
    addSink(forwarder, url, secrets);
    forwarder.setFaultReporter([&](const QString& sink, const QString& error) {
        std::lock_guard lock(mutex);
        errors.append(sink + QStringLiteral(": ") + error);
        told.notify_all();
    });
    forwarder.start();
    {
        // Without its secret the sink sends nothing and says why.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(20), [&] { return !errors.isEmpty(); }));
        EXPECT_TRUE(errors.first().contains(QStringLiteral("no signing secret"))) << errors.first().toStdString();
        EXPECT_FALSE(errors.first().contains(QStringLiteral("site=7"))) << errors.first().toStdString();
    }
    EXPECT_EQ(hook.requests().size(), 0u);
    EXPECT_EQ(forwarder.status().front().cursor, 0);
    secretKnown = true;
    ASSERT_TRUE(caughtUp(forwarder));

    const std::vector<RecordedRequest> requests = hook.requests();
    ASSERT_GE(requests.size(), 6u);
    for (const RecordedRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/in?site=7");
        EXPECT_EQ(request.header(WebhookSink::kSignatureHeader),
                  WebhookSink::signature("s3cret", QByteArray::fromStdString(request.body)).toStdString());
    }
    // Each refused batch was sent again whole; the one that was taken holds every row once, in order.
    const QJsonArray taken = QJsonDocument::fromJson(QByteArray::fromStdString(requests.back().body)).array();
    ASSERT_EQ(taken.size(), 10);
    const std::vector<EventRow> rows = journal.query({});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(taken[i].toObject().value("id").toString(),
                  journal.sourceId() + QLatin1Char(':') + QString::number(rows[size_t(i)].id));
    EXPECT_EQ(forwarder.status().front().cursor, rows.back().id);
    EXPECT_EQ(forwarder.status().front().delivered, 10);
}

TEST_F(ForwardTest, RetentionKeepsEveryRowASinkHasNotConfirmed)
{
    const qint64 old = QDateTime::currentMSecsSinceEpoch() - qint64(400) * 24 * 3600 * 1000;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(journal.append(attendance(i, old + i)));
    const std::vector<EventRow> rows = journal.query({});
    SinkCursor slow{.sink = "a", .maskedUrl = "mqtt://a/x", .confirmedId = rows[3].id};
    SinkCursor fast{.sink = "b", .maskedUrl = "mqtt://b/x", .confirmedId = rows[8].id};
    ASSERT_TRUE(journal.saveCursor(slow));
    ASSERT_TRUE(journal.saveCursor(fast));

    qint64 heldBack = -1;
    EXPECT_EQ(journal.prune(QDateTime::currentMSecsSinceEpoch(), nullptr, &heldBack), 4);
    EXPECT_EQ(heldBack, 6);
    std::vector<EventRow> left = journal.query({});
    ASSERT_EQ(left.size(), 6u);
    EXPECT_EQ(left.front().id, rows[4].id);

    // The slow sink is dropped: the fast one alone holds what it has not confirmed.
    ASSERT_TRUE(journal.forgetCursor(slow.sink));
    EXPECT_FALSE(journal.forgetCursor(slow.sink));
    EXPECT_EQ(journal.prune(QDateTime::currentMSecsSinceEpoch(), nullptr, &heldBack), 5);
    EXPECT_EQ(heldBack, 1);
    fast.confirmedId = rows[9].id;
    ASSERT_TRUE(journal.saveCursor(fast));
    EXPECT_EQ(journal.prune(QDateTime::currentMSecsSinceEpoch(), nullptr, &heldBack), 1);
    EXPECT_EQ(heldBack, 0);
    // Rows newer than the retention stay whatever the cursors say.
    ASSERT_TRUE(journal.append(attendance(11)));
    EXPECT_EQ(journal.prune(old, nullptr, &heldBack), 0);
    EXPECT_EQ(journal.query({}).size(), 1u);
}

TEST_F(ForwardTest, TheSourceIdStaysWithTheFile)
{
    const QString first = journal.sourceId();
    EXPECT_FALSE(QUuid::fromString(first).isNull()) << first.toStdString();
    journal.close();
    QString error;
    ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error));
    EXPECT_EQ(journal.sourceId(), first);
    EventJournal other;
    ASSERT_TRUE(other.open(dir.filePath(QStringLiteral("other.db")), &error));
    EXPECT_NE(other.sourceId(), first);
}

TEST(ForwardJournalTest, AJournalFromBeforeForwardingKeepsItsRowsAndGainsCursorsAndAnId)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("events.db"));
    {
        SqliteDatabase db;
        QString error;
        ASSERT_TRUE(db.open(path, SqliteDatabase::Locking::SingleThread, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, received_ms INTEGER NOT "
                            "NULL, kind TEXT NOT NULL, peer TEXT, device_key TEXT, person_id TEXT, device_time TEXT, "
                            "status TEXT NOT NULL, reason TEXT, fields TEXT NOT NULL);"
                            "INSERT INTO events (received_ms, kind, status, fields) VALUES (1, 'heartbeat', "
                            "'accepted', '[]');"
                            "PRAGMA application_id=1297241669; PRAGMA user_version=1",
                            &error))
            << error.toStdString();
    }
    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(path, &error)) << error.toStdString();
    EXPECT_EQ(journal.query({}).size(), 1u);
    EXPECT_FALSE(journal.sourceId().isEmpty());
    ASSERT_TRUE(journal.saveCursor({.sink = "s", .maskedUrl = "mqtt://h/p", .confirmedId = 1}, &error))
        << error.toStdString();
    EXPECT_EQ(journal.backlogAfter(1).events, 0);
    EXPECT_EQ(journal.backlogAfter(0).events, 1);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
