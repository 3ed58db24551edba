#include "intake/EventJournal.h"
#include "intake/WebhookSink.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScriptedPeer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

#include <csignal>
#include <mutex>
#include <set>
#include <thread>

// miravelctl listen --forward end to end; PostgreSQL on 127.0.23.4, the listener on 127.0.23.5.

namespace {

const std::string kRecordReply = R"({"result":1,"success":true})";

std::string attendanceBody(const QString& person)
{
    return "deviceKey=K1&personId=" + person.toStdString() + "&time=1700000000000";
}

long rowsIn(const PostgresServer& server)
{
    try {
        pqxx::connection db(server.conninfo());
        pqxx::work work(db);
        return work.exec1("SELECT count(*) FROM miravel_events")[0].as<long>();
    } catch (const std::exception&) {
        return 0;  // not made yet
    }
}

class ForwardCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        journalPath = dir.filePath(QStringLiteral("events.db"));
        environment.insert(QStringLiteral("MIRAVEL_DATA_DIR"), dir.path());
        environment.insert(QStringLiteral("MIRAVEL_SETTINGS"), dir.filePath(QStringLiteral("none.ini")));
        environment.insert(QStringLiteral("MIRAVEL_LANGUAGE"), QStringLiteral("en"));  // the messages read below
        environment.insert(QStringLiteral("MIRAVEL_EVENT_FORWARD_RETRY_MS"), QStringLiteral("50"));
        environment.insert(QStringLiteral("MIRAVEL_EVENT_FORWARD_RETRY_MAX_MS"), QStringLiteral("300"));
        environment.insert(QStringLiteral("MIRAVEL_EVENT_FORWARD_TIMEOUT_MS"), QStringLiteral("2000"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));  // no keyring unless a test starts one
    }

    void startListener(QProcess& ctl, const QStringList& forward)
    {
        QStringList arguments{"listen", "--host", "127.0.23.5", "--port", "0", "--journal", journalPath};
        for (const QString& url : forward)
            arguments << QStringLiteral("--forward") << url;
        ctl.setProcessEnvironment(environment);
        ctl.start(QStringLiteral(MIRAVELCTL_PATH), arguments);
        port = listenPort(ctl);
        ASSERT_NE(port, 0) << ctl.readAllStandardError().toStdString();
    }

    std::vector<QJsonObject> forwardStatus()
    {
        const ProgramRun run = runProgram(QStringLiteral(MIRAVELCTL_PATH),
                                          {"events", "forward-status", "--journal", journalPath}, environment);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        std::vector<QJsonObject> sinks;
        for (const QByteArray& line : run.out.split('\n'))
            if (!line.isEmpty())
                sinks.push_back(QJsonDocument::fromJson(line).object());
        return sinks;
    }

    QTemporaryDir dir;
    QString journalPath;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    uint16_t port = 0;
};

}  // namespace

TEST_F(ForwardCommandsTest, AListenerKilledMidForwardResumesFromItsCursorWithNothingLost)
{
    PostgresServer server(QStringLiteral("127.0.23.4"));
    QString error;
    ASSERT_TRUE(server.init(&error)) << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    QProcess ctl;
    startListener(ctl, {server.url()});
    std::mutex mutex;
    std::set<QString> acknowledged;
    std::atomic<bool> killed{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; !killed && i < 3000; ++i) {
                const QString person = QStringLiteral("P%1-%2").arg(t).arg(i);
                const RawReply reply = rawExchange(port, formPost("/attendance", attendanceBody(person)), "127.0.23.5");
                if (!reply.complete)
                    return;
                if (reply.body == kRecordReply) {
                    std::lock_guard lock(mutex);
                    acknowledged.insert(person);
                }
            }
        });
    // Killed while rows are flowing into the database and records still arrive.
    while (rowsIn(server) < 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(static_cast<pid_t>(ctl.processId()), SIGKILL);
    killed = true;
    ASSERT_TRUE(ctl.waitForFinished(20000));
    for (std::thread& sender : senders)
        sender.join();
    const std::vector<QJsonObject> behind = forwardStatus();
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_EQ(behind[0].value("sink").toString(), server.url());
    EXPECT_GT(behind[0].value("lagEvents").toInteger(), 0) << "the kill came after forwarding had caught up";

    QProcess again;
    startListener(again, {server.url()});
    EventJournal journal;
    ASSERT_TRUE(journal.open(journalPath, &error)) << error.toStdString();
    const qint64 journaled = static_cast<qint64>(journal.query({}).size());
    for (int i = 0; i < 3000 && forwardStatus().front().value("lagEvents").toInteger() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const QJsonObject status = forwardStatus().front();
    EXPECT_EQ(status.value("lagEvents").toInteger(), 0);
    EXPECT_TRUE(status.value("lastError").isNull()) << status.value("lastError").toString().toStdString();

    // Every journaled row is in the database exactly once, and with it every acknowledged record.
    pqxx::connection db(server.conninfo());
    pqxx::work work(db);
    EXPECT_EQ(work.exec1("SELECT count(*) FROM miravel_events")[0].as<long>(), journaled);
    std::set<QString> stored;
    for (const auto& row : work.exec("SELECT person_id FROM miravel_events"))
        stored.insert(QString::fromStdString(row[0].as<std::string>()));
    size_t missing = 0;
    for (const QString& person : acknowledged)
        missing += stored.count(person) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged";

    // The restarted listener's metrics tell what it delivered.
    const RawReply metrics =
        rawExchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.23.5");
    const QRegularExpressionMatch delivered =
        QRegularExpression(QStringLiteral("^miravel_forward_delivered_total\\{sink=\"%1\"\\} (\\d+)$")
                               .arg(QRegularExpression::escape(
                                   QStringLiteral("postgresql://%1:%2").arg(server.host()).arg(server.port()))),
                           QRegularExpression::MultilineOption)
            .match(QString::fromStdString(metrics.body));
    ASSERT_TRUE(delivered.hasMatch()) << metrics.body;
    // The sink is named by scheme, host and port: neither the database user nor the database.
    EXPECT_EQ(metrics.body.find("postgres@"), std::string::npos) << metrics.body;
    EXPECT_EQ(delivered.captured(1).toLongLong(), journaled - behind[0].value("cursor").toInteger());
    again.terminate();
    EXPECT_TRUE(again.waitForFinished(20000));
}

TEST_F(ForwardCommandsTest, AFrozenDatabaseIsToldOnStderrAndInForwardStatusThenGetsEachRowOnce)
{
    PostgresServer server(QStringLiteral("127.0.23.4"));
    QString error;
    ASSERT_TRUE(server.init(&error)) << error.toStdString();
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QProcess ctl;
    startListener(ctl, {server.url()});
    auto post = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_EQ(
                rawExchange(port, formPost("/attendance", attendanceBody(QStringLiteral("P%1").arg(i))), "127.0.23.5")
                    .body,
                kRecordReply);
    };
    post(0, 20);
    while (rowsIn(server) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.pause();
    post(20, 40);  // the terminals' answers never wait for the sink
    QByteArray err;
    ctl.setReadChannel(QProcess::StandardError);
    while (!err.contains("did not answer within 2000 ms") && ctl.waitForReadyRead(30000))
        err += ctl.readAllStandardError();
    EXPECT_TRUE(err.contains("miravelctl: forwarding to " + server.url().toUtf8() +
                             " fails, retrying: PostgreSQL "
                             "did not answer within 2000 ms"))
        << err.toStdString();
    const QJsonObject frozen = forwardStatus().front();
    EXPECT_TRUE(frozen.value("lastError").toString().contains("did not answer"))
        << frozen.value("lastError").toString().toStdString();
    EXPECT_EQ(frozen.value("lagEvents").toInteger(), 20);
    server.resume();
    while (!err.contains("works again") && ctl.waitForReadyRead(30000))
        err += ctl.readAllStandardError();
    for (int i = 0; i < 3000 && forwardStatus().front().value("lagEvents").toInteger() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(forwardStatus().front().value("lastError").isNull());
    pqxx::connection db(server.conninfo());
    pqxx::work work(db);
    const pqxx::row counts = work.exec1("SELECT count(*), count(DISTINCT person_id) FROM miravel_events");
    EXPECT_EQ(counts[0].as<long>(), 40);
    EXPECT_EQ(counts[1].as<long>(), 40);
    ctl.terminate();
    EXPECT_TRUE(ctl.waitForFinished(20000));
}

TEST_F(ForwardCommandsTest, AWrongSinkUrlIsToldPlainlyAndIntakeGoesOn)
{
    QProcess ctl;
    startListener(ctl, {"ftp://127.0.23.6/x", "postgresql://postgres@127.0.23.6:1/nowhere"});
    for (int i = 0; i < 20; ++i) {
        const RawReply reply =
            rawExchange(port, formPost("/attendance", attendanceBody(QStringLiteral("P%1").arg(i))), "127.0.23.5");
        ASSERT_EQ(reply.body, kRecordReply);
    }
    QByteArray err;
    while (!err.contains("forwarding to postgresql://postgres@127.0.23.6:1/nowhere fails, retrying:") &&
           ctl.waitForReadyRead(20000))
        err += ctl.readAllStandardError();
    ctl.terminate();
    ASSERT_TRUE(ctl.waitForFinished(20000));
    err += ctl.readAllStandardError();
    EXPECT_EQ(ctl.exitCode(), 0);
    EXPECT_TRUE(err.contains("not forwarding to ftp://127.0.23.6/x: the scheme is not")) << err.toStdString();
    EXPECT_TRUE(err.contains("fails, retrying:")) << err.toStdString();
    EXPECT_FALSE(err.contains("hunter2")) << err.toStdString();

    const std::vector<QJsonObject> sinks = forwardStatus();
    ASSERT_EQ(sinks.size(), 1u);
    EXPECT_EQ(sinks[0].value("lagEvents").toInteger(), 20);
    EXPECT_EQ(sinks[0].value("cursor").toInteger(), 0);
    EXPECT_FALSE(sinks[0].value("lastError").toString().isEmpty());
    EXPECT_GE(sinks[0].value("lagSeconds").toDouble(), 0.0);

    // A sink no longer wanted is dropped by its URL; a second time there is none.
    const QStringList forget{"events", "forward-forget", "postgresql://postgres@127.0.23.6:1/nowhere", "--journal",
                             journalPath};
    const ProgramRun forgotten = runProgram(QStringLiteral(MIRAVELCTL_PATH), forget, environment);
    EXPECT_EQ(forgotten.exitCode, 0) << forgotten.err.toStdString();
    EXPECT_TRUE(forwardStatus().empty());
    EXPECT_EQ(runProgram(QStringLiteral(MIRAVELCTL_PATH), forget, environment).exitCode, 1);

    const ProgramRun noJournal = runProgram(
        QStringLiteral(MIRAVELCTL_PATH), {"listen", "--no-journal", "--forward", "mqtt://127.0.23.6/x"}, environment);
    EXPECT_EQ(noJournal.exitCode, 2);
    EXPECT_TRUE(noJournal.err.contains("cannot go with --no-journal")) << noJournal.err.toStdString();
}

TEST_F(ForwardCommandsTest, APasswordAnywhereInASinkUrlStopsTheListenerBeforeItStarts)
{
    struct Case {
        QStringList arguments;
        QString setting;  // MIRAVEL_EVENT_FORWARD instead of --forward
        const char* told;
    };
    const Case cases[] = {
        {{"--forward", "postgresql://site:hunter2@127.0.23.6/db"},
         {},
         "postgresql://site@127.0.23.6/db: the URL holds a password"},
        {{"--forward", "mqtt://127.0.23.6/x", "--forward", "postgresql://127.0.23.6/db?password=hunter2"},
         {},
         "postgresql://127.0.23.6/db: the URL holds a password (its query item \"password\")"},
        {{}, "https://127.0.23.6/hook?sslpassword=hunter2", "its query item \"sslpassword\""},
        {{}, "mqtt://u:hunter2@127.0.23.6/x", "events forward-secret"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = environment;
        if (!c.setting.isEmpty())
            env.insert(QStringLiteral("MIRAVEL_EVENT_FORWARD"), c.setting);
        const ProgramRun run = runProgram(
            QStringLiteral(MIRAVELCTL_PATH),
            QStringList{"listen", "--host", "127.0.23.5", "--port", "0", "--journal", journalPath} + c.arguments, env);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.told)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("hunter2")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << "the listener started: " << run.out.toStdString();
    }
    // forward-secret, the way the message points to, takes the URL without the password.
    const ProgramRun secret =
        runProgramWithInput(QStringLiteral(MIRAVELCTL_PATH),
                            {"events", "forward-secret", "postgresql://127.0.23.6/db?password=x"}, "s\n", environment);
    EXPECT_EQ(secret.exitCode, 2);
    EXPECT_TRUE(secret.err.contains("holds a password")) << secret.err.toStdString();
}

TEST_F(ForwardCommandsTest, TheServiceIsOnlineOnTheBrokerAndItsWillSaysOfflineWhenItDies)
{
    MosquittoServer broker(QStringLiteral("127.0.23.6"));
    QString error;
    ASSERT_TRUE(broker.start(&error)) << error.toStdString();
    MqttSubscriber subscriber;
    std::string why;
    ASSERT_TRUE(subscriber.start("127.0.23.6", broker.port(), "north/miravel/status", &why)) << why;
    QProcess ctl;
    startListener(ctl, {QStringLiteral("mqtt://127.0.23.6:%1/north").arg(broker.port())});
    auto said = [&](const std::string& text) {
        return subscriber.waitFor(
            [&](const auto& messages) { return !messages.empty() && messages.back().payload == text; },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(said("online"));
    // Killed: no clean stop, the broker sends the will.
    ::kill(static_cast<pid_t>(ctl.processId()), SIGKILL);
    ASSERT_TRUE(ctl.waitForFinished(20000));
    ASSERT_TRUE(said("offline"));
    // Kept for whoever subscribes later.
    MqttSubscriber late;
    ASSERT_TRUE(late.start("127.0.23.6", broker.port(), "north/miravel/status", &why)) << why;
    ASSERT_TRUE(late.waitFor([](const auto& messages) { return !messages.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(late.messages().front().payload, "offline");
    EXPECT_TRUE(late.messages().front().retained);
}

TEST_F(ForwardCommandsTest, AWebhookSecretStoredInTheKeyringSignsWhatTheListenerSends)
{
    KeyringSession keyring;
    QString error;
    ASSERT_TRUE(keyring.start(&error)) << error.toStdString();
    QProcessEnvironment withKeyring = keyring.environment();
    for (const QString& key : environment.keys())
        if (!withKeyring.contains(key))
            withKeyring.insert(key, environment.value(key));
    environment = withKeyring;

    ScriptedPeer hook("127.0.23.6");
    hook.setDefaultReply(ScriptedReply{200, "OK", "{}"});
    const QString url = QStringLiteral("http://127.0.23.6:%1/hook?key=abc").arg(hook.port());
    const ProgramRun stored = runProgramWithInput(QStringLiteral(MIRAVELCTL_PATH), {"events", "forward-secret", url},
                                                  "first secret\n", environment);
    ASSERT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    // Changed in between: the listener signs with the secret the keyring holds when it starts.
    const ProgramRun changed = runProgramWithInput(QStringLiteral(MIRAVELCTL_PATH), {"events", "forward-secret", url},
                                                   "second secret\n", environment);
    ASSERT_EQ(changed.exitCode, 0) << changed.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.ini"))));

    QProcess ctl;
    startListener(ctl, {url});
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(
            rawExchange(port, formPost("/attendance", attendanceBody(QStringLiteral("P%1").arg(i))), "127.0.23.5").body,
            kRecordReply);
    ASSERT_GE(hook.waitForRequests(1), 1u);
    for (int i = 0; i < 3000 && forwardStatus().front().value("lagEvents").toInteger() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // /metrics names the webhook by scheme, host and port: its path and query may hold the receiver's secret.
    const RawReply metrics =
        rawExchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.23.5");
    EXPECT_NE(metrics.body.find(QStringLiteral("miravel_forward_delivered_total{sink=\"http://127.0.23.6:%1\"}")
                                    .arg(hook.port())
                                    .toStdString()),
              std::string::npos)
        << metrics.body;
    EXPECT_EQ(metrics.body.find("/hook"), std::string::npos) << metrics.body;
    EXPECT_EQ(metrics.body.find("key=abc"), std::string::npos) << metrics.body;
    ctl.terminate();
    ASSERT_TRUE(ctl.waitForFinished(20000));
    size_t rows = 0;
    for (const RecordedRequest& request : hook.requests()) {
        EXPECT_EQ(request.header("X-Miravel-Signature"),
                  WebhookSink::signature("second secret", QByteArray::fromStdString(request.body)).toStdString());
        rows += static_cast<size_t>(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).array().size());
    }
    EXPECT_EQ(rows, 3u);
    const QByteArray err = ctl.readAllStandardError();
    EXPECT_FALSE(err.contains("second secret")) << err.toStdString();
    EXPECT_FALSE(err.contains("key=abc")) << err.toStdString();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
