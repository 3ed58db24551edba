#include "base/SqliteDatabase.h"
#include "intake/EventForwarder.h"
#include "intake/EventJournal.h"
#include "intake/SinkUrl.h"
#include "intake/WebhookSink.h"
#include "tests/intake/ForwardFixture.h"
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

// Forwarding tests bind 127.0.23.x: PostgreSQL on .1, mosquitto on .2, webhooks on .3.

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
        // A service keeps its secret in the path: only its first segment is shown.
        {"https://hooks.example/services/T0001/B0002/hunter2", true, "https://hooks.example/services/…"},
        {"postgresql://db.example/events?passfile=/etc/miravel/pgpass", true, "postgresql://db.example/events"},
        {"postgresql://site:hunter2@db.example/events", false, "events forward-secret"},
        {"postgresql://db.example/events?password=hunter2", false, "query item \"password\""},
        {"postgresql://db.example/events?sslmode=require&sslpassword=hunter2", false, "\"sslpassword\""},
        {"postgresql://db.example/events?PassWord=hunter2", false, "keep it in the keyring"},
        {"postgresql://db.example/events?pass%77ord=hunter2", false, "keep it in the keyring"},
        {"mqtt://u:hunter2@broker.example/site", false, "holds a password"},
        {"mqtt://broker.example/site?password=hunter2", false, "holds a password"},
        {"https://hooks.example/in?pwd=hunter2", false, "holds a password"},
        {"https://:hunter2@hooks.example/in", false, "holds a password"},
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
    // Refused by the same rule the listener exits on; the label names scheme, host and port only.
    EXPECT_TRUE(SinkUrl::holdsPassword(QStringLiteral("postgresql://h/db?sslpassword=x")));
    EXPECT_FALSE(SinkUrl::holdsPassword(QStringLiteral("postgresql://u@h/db?sslmode=verify-full")));
    EXPECT_EQ(parsed("https://hooks.example/services/T0001/B0002/tok?x=1").label(), "https://hooks.example:443");
    EXPECT_EQ(parsed("postgresql://site@db.example/events").label(), "postgresql://db.example:5432");
    EXPECT_EQ(parsed("mqtt://[::1]:1884/p").label(), "mqtt://[::1]:1884");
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
                          "extract(epoch from received) * 1000, fields ->> 'personId', jsonb_typeof(fields -> 'flag'), "
                          "extract(epoch from device_at) * 1000 FROM miravel_events WHERE journal_id = $1",
                          rows[7].id);
    EXPECT_EQ(one[0].as<std::string>(), journal.sourceId().toStdString());
    EXPECT_EQ(one[1].as<std::string>(), "P7");
    EXPECT_EQ(one[2].as<std::string>(), rows[7].event.deviceTime.toStdString());
    EXPECT_EQ(one[3].as<std::string>(), "accepted");
    EXPECT_EQ(one[4].as<std::string>(),
              R"({"flag": null, "time": "1700000000007", "personId": "P7", "deviceKey": "K1"})");
    EXPECT_EQ(one[8].as<std::string>(), "P7");
    EXPECT_EQ(one[9].as<std::string>(), "null");
    EXPECT_NEAR(one[10].as<double>(), static_cast<double>(deviceInstantMs(1700000000007)), 1.0);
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
    MqttSubscriber::Message first;
    for (const MqttSubscriber::Message& message : subscriber.messages())
        if (message.topic != "site/miravel/status") {
            first = message;
            break;
        }
    EXPECT_EQ(first.topic, "site/K1/attendance");
    EXPECT_EQ(first.payload.rfind("{\"id\":\"" + prefix.toStdString(), 0), 0u) << first.payload;
}

namespace {

// A broker that takes the connection and every PUBLISH but acknowledges none: what a sink sends before its
// first acknowledgement is what it keeps in flight.
class SilentBroker {
public:
    SilentBroker()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.23.3", &address.sin_addr);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 4) != 0)
            return;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentBroker()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    uint16_t port() const { return m_port; }
    std::atomic<int> published{0};

private:
    void serve()
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_client, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, size_t(n));
            // Whole packets: the type byte, the remaining length (base-128), the rest.
            for (;;) {
                size_t at = 1;
                size_t remaining = 0;
                int shift = 0;
                while (at < buffer.size() && (buffer[at] & 0x80)) {
                    remaining |= size_t(buffer[at++] & 0x7f) << shift;
                    shift += 7;
                }
                if (at >= buffer.size())
                    break;
                remaining |= size_t(buffer[at++] & 0x7f) << shift;
                if (buffer.size() < at + remaining)
                    break;
                const int type = (static_cast<unsigned char>(buffer[0]) >> 4);
                if (type == 1)  // CONNECT: accepted
                    ::send(m_client, "\x20\x02\x00\x00", 4, MSG_NOSIGNAL);
                else if (type == 3)
                    ++published;
                buffer.erase(0, at + remaining);
            }
        }
    }

    int m_listener = -1;
    int m_client = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

}  // namespace

TEST_F(ForwardTest, AnMqttSinkKeepsHundredsInFlightAndConfirmsOnlyWhatWasAcknowledged)
{
    SilentBroker broker;
    ASSERT_NE(broker.port(), 0);
    for (int i = 0; i < 600; ++i)
        ASSERT_TRUE(journal.append(attendance(i)));
    ForwarderSettings settings = quickSettings();
    settings.batch = 200;
    settings.timeout = std::chrono::milliseconds(60000);
    EventForwarder forwarder(journal, settings);
    addSink(forwarder, QStringLiteral("mqtt://127.0.23.3:%1/site").arg(broker.port()), {}, settings);
    forwarder.start();
    // libmosquitto's own limit would stop at 20 unacknowledged; every batch goes out before any answer.
    for (int i = 0; i < 6000 && broker.published < 601; ++i)  // the service's "online" and the 600 events
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(broker.published, 601);
    const SinkStatus status = forwarder.status().front();
    EXPECT_EQ(status.cursor, 0);  // nothing acknowledged, nothing confirmed
    EXPECT_EQ(status.delivered, 0);
    EXPECT_EQ(status.lagEvents, 600);
}

TEST_F(ForwardTest, EachTerminalsStatusIsKeptRetainedAndTheServiceSaysOnlineAndOffline)
{
    MosquittoServer broker(QStringLiteral("127.0.23.2"));
    QString error;
    ASSERT_TRUE(broker.start(&error)) << error.toStdString();
    ForwarderSettings settings = quickSettings();
    settings.site = QStringLiteral("north");
    EventRecord withNul = attendance(1);
    withNul.fields.append({QStringLiteral("note"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")});
    ASSERT_TRUE(journal.append(withNul));
    ASSERT_TRUE(journal.append(statusEvent(QStringLiteral("K9"), QStringLiteral("ok"), "2026-12-21T09:00:00Z")));
    ASSERT_TRUE(journal.append(statusEvent(QStringLiteral("K9"), QStringLiteral("down"), "2026-12-21T09:01:00Z")));
    const QString url = QStringLiteral("mqtt://127.0.23.2:%1/site").arg(broker.port());
    auto retained = [&](const std::string& topic, std::string* payload) {
        // A subscriber that comes after reads what the broker keeps.
        MqttSubscriber late;
        std::string why;
        EXPECT_TRUE(late.start("127.0.23.2", broker.port(), topic, &why)) << why;
        const bool found =
            late.waitFor([](const auto& messages) { return !messages.empty(); }, std::chrono::seconds(20));
        if (found) {
            EXPECT_TRUE(late.messages().front().retained) << topic;
            *payload = late.messages().front().payload;
        }
        return found;
    };
    MqttSubscriber live;
    std::string why;
    ASSERT_TRUE(live.start("127.0.23.2", broker.port(), "site/+/attendance", &why)) << why;
    {
        EventForwarder forwarder(journal, settings);
        addSink(forwarder, url, {}, settings);
        forwarder.start();
        ASSERT_TRUE(caughtUp(forwarder));
        std::string service;
        ASSERT_TRUE(retained("site/miravel/status", &service));
        EXPECT_EQ(service, "online");
    }
    std::string service;
    ASSERT_TRUE(retained("site/miravel/status", &service));
    EXPECT_EQ(service, "offline");  // said on the clean stop

    // The newest state, whole, with its checks parsed.
    std::string state;
    ASSERT_TRUE(retained("site/K9/status", &state));
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(state)).object();
    EXPECT_EQ(object.keys(),
              (QStringList{"checkedAt", "checks", "ip", "serial", "since", "site", "state", "terminal"}));
    EXPECT_EQ(object.value("site").toString(), "north");
    EXPECT_EQ(object.value("state").toString(), "down");
    EXPECT_EQ(object.value("terminal").toString(), "Gate K9");
    EXPECT_EQ(object.value("serial").toString(), "SN-K9");
    EXPECT_EQ(object.value("ip").toString(), "127.0.23.50");
    EXPECT_EQ(object.value("since").toString(), "2026-12-21T08:00:00Z");
    EXPECT_EQ(object.value("checkedAt").toString(), "2026-12-21T09:01:00Z");
    const QJsonArray checks = object.value("checks").toArray();
    ASSERT_EQ(checks.size(), 2);
    EXPECT_EQ(checks[0].toObject().value("check").toString(), "reachable");
    EXPECT_FALSE(checks[0].toObject().value("ok").toBool(true));
    EXPECT_EQ(checks[1].toObject().value("detail").toString(), "+0.2 s");

    // An event keeps its exact text (NUL included) and carries the site.
    ASSERT_TRUE(live.waitFor([](const auto& messages) { return !messages.empty(); }, std::chrono::seconds(20)));
    const QJsonObject event =
        QJsonDocument::fromJson(QByteArray::fromStdString(live.messages().front().payload)).object();
    EXPECT_EQ(event.value("site").toString(), "north");
    EXPECT_NE(live.messages().front().payload.find(R"(["note","a\u0000b"])"), std::string::npos)
        << live.messages().front().payload;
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
    ForwarderSettings settings = quickSettings();
    settings.site = QStringLiteral("east");
    EventForwarder forwarder(journal, settings);
    addSink(forwarder, url, secrets, settings);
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
        EXPECT_TRUE(errors.first().contains(QStringLiteral("没有签名密钥"))) << errors.first().toStdString();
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
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(taken[i].toObject().value("id").toString(),
                  journal.sourceId() + QLatin1Char(':') + QString::number(rows[size_t(i)].id));
        EXPECT_EQ(taken[i].toObject().value("site").toString(), "east");
    }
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
