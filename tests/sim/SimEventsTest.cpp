/*
 * Exercises what the simulator sends out by itself and what it offers beside its LAN interface:
 * HTTP callbacks to a scripted peer, pushes over a TCP link, and a signed cloud API. SimEvents
 * starts the simulator with the TCP and cloud services on, registers person 10001 through the
 * client, and owns the peer that records what arrives. Deliveries and links come about on other
 * threads, so the tests wait for them before they look. The clock override is shared by the whole
 * process, so TearDown clears it before the simulator stops.
 */
#include "base/Clock.h"
#include "client/FaceClient.h"
#include "client/HttpTransport.h"
#include "sim/RecordPushServer.h"
#include "sim/RequestFields.h"
#include "sim/Socket.h"
#include "sim/TerminalState.h"
#include "tests/sim/SimFixture.h"
#include "tests/support/ScriptedPeer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <thread>

// Callbacks, the TCP record link and the cloud platform. Fixed ports again, so a loopback address of its own.
namespace {

constexpr const char* kHost = "127.0.0.61";

// Reads the recorded body with the simulator's own form parser; a query string in the path is not
// looked at.
RequestFields formOf(const RecordedRequest& r)
{
    RequestFields f;
    f.addForm(r.body);
    return f;
}

// Accepts what fits a signed 64-bit number in base 10, so empty text, a fraction such as 1.5 or a
// formatted date fails.
bool isDecimal(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Waits for a condition that another thread brings about; gives up after a generous while.
template <typename Condition> bool eventually(Condition condition)
{
    // At most 2000 sleeps of 10 ms, about 20 seconds in all. The condition is asked once more
    // after the loop, which covers the last sleep; it also means that a condition once true must
    // stay true and have no side effects.
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Base for the callback, TCP and cloud tests. A derived class changes the simulator's options by
// overriding configure, which startSim calls after SetUp has filled in its own.
class SimEvents : public SimFixture {
protected:
    SimEvents()
        : SimFixture(kHost)
    {
    }

    void SetUp() override
    {
        SimOptions options;
        options.tcpServer = true;
        // Port 0 lets the system pick a free port, so the tests ask sim->tcpPort() and
        // sim->cloudPort() for the real ones.
        options.tcpPort = 0;
        options.cloud = true;
        options.cloudPort = 0;
        startSim(options);
        // The options above leave the password alone, so the one given here has to match the
        // simulator's default or the person below is refused.
        client.Offline_initialize(QString::fromLatin1(kHost), QStringLiteral("12345678"));
        QString guid, reData;
        ASSERT_TRUE(client.Offline_personCreate("10001", "Li", "", guid, reData));
    }
    // Leaves the heartbeat interval at the 0 that startSim sets; the callback test counts on
    // exactly three requests, which periodic heartbeats would upset.
    void configure(SimOptions&) override { }

    // Takes the path without its leading slash: "heartbeat" reaches the peer as /heartbeat.
    QString peerUrl(const char* path) const { return QString::fromStdString(peer.baseUrl()) + QLatin1String(path); }

    void TearDown() override
    {
        // Runs even when a test stopped early at an ASSERT, so the next test in this process
        // starts on the real clock.
        Clock::setOverride({});
        owned.reset();  // its kept-alive connection would hold the server's stop
        SimFixture::TearDown();
    }

    ScriptedPeer peer{"127.0.0.62", 0};
    // Held by pointer so that TearDown can destroy it ahead of the simulator's stop. client is a
    // reference into it, so it has to be declared after it and must not be used once it is reset.
    std::unique_ptr<TFaceClient> owned = std::make_unique<TFaceClient>();
    TFaceClient& client = *owned;
};

}  // namespace

TEST_F(SimEvents, EachCallbackCarriesTheFieldsTheListenerReads)
{
    // The status given here comes back in the log line checked at the end of the test.
    peer.setDefaultReply(ScriptedReply{200, "OK", "{\"result\":1,\"success\":true}"});
    QString reData;
    ASSERT_TRUE(client.Offline_setIdentifyCallBack(peerUrl("attendance"), reData)) << client.rltMsg.toStdString();
    ASSERT_TRUE(client.Offline_setDeviceHeartBeat(peerUrl("heartbeat"), reData));
    ASSERT_TRUE(client.Offline_setImgRegCallBack(peerUrl("imgreg"), reData));

    // The heartbeat goes out before the photo is taken, and the faceCount of 0 expected below
    // rests on that order.
    sim->recognize(QStringLiteral("10001"));
    sim->sendHeartbeat();
    ASSERT_TRUE(client.Offline_takeimgFace("10001"));
    sim->drainEvents();
    ASSERT_EQ(peer.waitForRequests(3), 3u);

    struct Case {
        const char* path;
        std::vector<const char*> fields;
    };
    const Case cases[] = {
        {"/attendance", {"deviceKey", "personId", "time", "type"}},
        {"/heartbeat", {"deviceKey", "time", "ip", "personCount", "faceCount"}},
        {"/imgreg", {"deviceKey", "personId", "time", "ip", "imgPath", "faceId", "featureKey"}},
    };
    const auto requests = peer.requests();
    for (const Case& c : cases) {
        // Looked up by path, so the test does not depend on the order in which the three events
        // arrive.
        const auto it =
            std::find_if(requests.begin(), requests.end(), [&](const RecordedRequest& r) { return r.path == c.path; });
        ASSERT_NE(it, requests.end()) << c.path;
        EXPECT_EQ(it->method, "POST");
        EXPECT_EQ(it->header("Content-Type"), "application/x-www-form-urlencoded");
        const RequestFields f = formOf(*it);
        for (const char* name : c.fields)
            EXPECT_FALSE(f.text(QLatin1String(name)).isEmpty()) << c.path << " " << name;
        EXPECT_EQ(f.text("deviceKey").toStdString(), "84E0F42000000001");
        EXPECT_TRUE(isDecimal(f.text("time"))) << c.path;
        // The lists above differ: the heartbeat asks for no personId and attendance for no ip, so
        // these two values are compared where the field is present.
        if (f.has("personId")) {
            EXPECT_EQ(f.text("personId").toStdString(), "10001");
        }
        if (f.has("ip")) {
            EXPECT_EQ(f.text("ip").toStdString(), kHost);
        }
    }
    const RequestFields heartbeat = formOf(*std::find_if(
        requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.path == "/heartbeat"; }));
    EXPECT_EQ(heartbeat.text("personCount").toStdString(), "1");
    EXPECT_EQ(heartbeat.text("faceCount").toStdString(), "0");

    const RequestFields imgreg = formOf(
        *std::find_if(requests.begin(), requests.end(), [](const RecordedRequest& r) { return r.path == "/imgreg"; }));
    const QString prefix = QStringLiteral("ftp://%1:8010").arg(kHost);
    ASSERT_TRUE(imgreg.text("imgPath").startsWith(prefix));
    EXPECT_TRUE(sim->state().readFile(imgreg.text("imgPath").mid(prefix.size()).toStdString()).has_value());
    EXPECT_TRUE(logged("EVENT heartbeat -> " + peerUrl("heartbeat").toStdString() + ": 200"));
}

class SimHeartbeats : public SimEvents {
protected:
    // startSim calls this after it has zeroed the interval, so the 20 ms set here stays.
    void configure(SimOptions& options) override { options.heartbeatInterval = std::chrono::milliseconds(20); }
};

TEST_F(SimHeartbeats, HeartbeatsFollowTheirInterval)
{
    QString reData;
    ASSERT_TRUE(client.Offline_setDeviceHeartBeat(peerUrl("heartbeat"), reData));
    // A lower bound, because heartbeats go on arriving while the peer is read. The test never
    // calls sendHeartbeat, so what arrives comes from the interval.
    EXPECT_GE(peer.waitForRequests(3), 3u);
    for (const auto& r : peer.requests())
        EXPECT_EQ(r.path, "/heartbeat");
}

TEST_F(SimEvents, CallbackUrlsOutsideLoopbackAreRefused)
{
    const char* refused[] = {"http://192.0.2.10:9901/attendance", "http://example.com/attendance",
                             "https://127.0.0.1/attendance", "http://user@127.0.0.1/x", "ftp://127.0.0.1/"};
    QString reData;
    for (const char* url : refused) {
        EXPECT_FALSE(client.Offline_setIdentifyCallBack(QLatin1String(url), reData)) << url;
        EXPECT_FALSE(client.Offline_setDeviceHeartBeat(QLatin1String(url), reData)) << url;
    }
    // A refused URL must not be stored either, so the setting is still empty after the whole loop.
    EXPECT_TRUE(sim->state().settingsSnapshot().value("identifyCallBack").toString().isEmpty());
    for (const char* url :
         {"http://127.0.0.1:9901/attendance", "http://localhost:9901/attendance", "http://127.1.2.3/"})
        EXPECT_TRUE(client.Offline_setIdentifyCallBack(QLatin1String(url), reData)) << url;
    // An empty URL turns the callback off.
    EXPECT_TRUE(client.Offline_setIdentifyCallBack(QString(), reData));
    // recognize returns the event it made; an empty url in it shows that there was nowhere to send
    // it.
    EXPECT_TRUE(sim->recognize(QStringLiteral("10001")).url.isEmpty());
}

TEST_F(SimEvents, TheTcpRecordServerPushesRecognitionsAfterTheHello)
{
    std::string error;
    Socket link = Socket::connectTo(kHost, sim->tcpPort(), {}, std::chrono::seconds(5), &error);
    ASSERT_TRUE(link.valid()) << error;
    // A line that is no JSON must not cost the link: the hello after it goes over the same socket
    // and is still expected to count.
    ASSERT_TRUE(link.sendAll("not json at all\r\n"));
    ASSERT_TRUE(link.sendAll("{\"action\":101,\"appId\":\"0123456789ABCDEF0123456789ABCDEF\","
                             "\"data\":[{\"deviceKey\":\"84E0F42000000001\"}]}\r\n"));
    // The server takes in the hello on its own time. Without this wait the recognition below could
    // come before the link is known and would not be pushed to it.
    ASSERT_TRUE(eventually([&] { return sim->recordServer()->linkCount() == 1; }));

    const QDateTime reading(QDate(2024, 5, 1), QTime(9, 30, 15));
    // The fixed reading covers just the recognition and is lifted before the push is read, so
    // showTime has to be the time of the recognition.
    Clock::setOverride([reading] { return reading; });
    sim->recognize(QStringLiteral("10001"));
    Clock::setOverride({});
    const auto line = link.readLine(std::chrono::seconds(20), 16384);
    ASSERT_TRUE(line.has_value());
    const QJsonObject push = QJsonDocument::fromJson(QByteArray::fromStdString(*line)).object();
    EXPECT_EQ(push.value("action").toInt(), 201);
    EXPECT_EQ(push.value("deviceKey").toString().toStdString(), "84E0F42000000001");
    EXPECT_EQ(push.value("personGuid").toString().toStdString(), "10001");
    EXPECT_EQ(push.value("showTime").toString().toStdString(), "2024-05-01 09:30:15");
    // The server names a link by its far end, which is this socket's local address and port.
    EXPECT_TRUE(logged("TCP " + link.localAddress() + ":" + std::to_string(link.localPort()) +
                       " hello appId=0123456789ABCDEF0123456789ABCDEF deviceKey=84E0F42000000001"));
}

namespace {

// Sends requests below one base URL over a single transport. base ends in a slash and the path is
// appended as it is, including a query string for GET and DELETE. A reply that is no JSON object
// comes back as an empty object, whose "result" reads as 0 just like a refusal.
struct CloudCall {
    HttpTransport http;
    std::string base;

    QJsonObject send(HttpMethod method, const std::string& path, const QByteArray& form = {})
    {
        const HttpResponse r = http.send(method, QByteArray::fromStdString(base + path), form);
        return QJsonDocument::fromJson(r.body).object();
    }
};

// The signature is the lower-case hex MD5 of key, timestamp and secret joined without separators:
// key k, time 1700000000 and secret s are hashed as k1700000000s. The values enter the form
// unescaped, so they must not contain characters such as & or +.
QByteArray authForm(const QString& key, const QString& secret, qint64 timestamp)
{
    const QString ts = QString::number(timestamp);
    const QByteArray sign = QCryptographicHash::hash((key + ts + secret).toUtf8(), QCryptographicHash::Md5).toHex();
    return "appKey=" + key.toUtf8() + "&timestamp=" + ts.toUtf8() + "&sign=" + sign;
}

// Takes the digits of the local date and time and reads them as UTC. At 08:00 in a zone eight
// hours ahead this gives the seconds of 08:00 UTC, 28800 more than the true epoch time. In a UTC
// zone the two agree.
qint64 wallClockAsUtc()
{
    const QDateTime now = Clock::localNow();
    return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
}

}  // namespace

TEST_F(SimEvents, TheCloudPlatformChecksTheSignatureAndTheToken)
{
    CloudCall cloud{HttpTransport(),
                    "http://" + std::string(kHost) + ":" + std::to_string(sim->cloudPort()) + "/v1/APP1/"};
    // Read once and used for the refusals and for the good request, so the cases differ in nothing
    // but what they name.
    const qint64 now = wallClockAsUtc();
    struct Case {
        const char* what;
        QByteArray form;
        const char* code;
    };
    // Each case breaks one thing. The form with the other key is signed consistently with that
    // key, and the stale one is signed correctly for a time 3600 seconds back, so neither can be
    // put down to a bad signature.
    const Case refusals[] = {
        {"wrong secret", authForm("sim-app-key", "guess", now), "SIGN_INVALID"},
        {"wrong key", authForm("other-key", "sim-app-secret", now), "APP_KEY_INVALID"},
        {"stale timestamp", authForm("sim-app-key", "sim-app-secret", now - 3600), "TIMESTAMP_EXPIRED"},
    };
    for (const Case& c : refusals) {
        const QJsonObject r = cloud.send(HttpMethod::Post, "auth", c.form);
        EXPECT_EQ(r.value("result").toInt(), 0) << c.what;
        EXPECT_EQ(r.value("code").toString().toStdString(), c.code) << c.what;
    }
    const QJsonObject auth = cloud.send(HttpMethod::Post, "auth", authForm("sim-app-key", "sim-app-secret", now));
    ASSERT_EQ(auth.value("result").toInt(), 1) << auth.value("msg").toString().toStdString();
    const QByteArray token = auth.value("data").toString().toUtf8();
    ASSERT_FALSE(token.isEmpty());
    // Goes in front of the parameters of the calls below, both in forms and in query strings.
    const QByteArray common = "versionNo=v1&appId=APP1&token=" + token;

    EXPECT_EQ(cloud.send(HttpMethod::Post, "device", "versionNo=v1&appId=APP1&token=forged&deviceKey=K1")
                  .value("code")
                  .toString()
                  .toStdString(),
              "TOKEN_INVALID");
    EXPECT_EQ(cloud.send(HttpMethod::Post, "device", common + "&deviceKey=K1&name=Door").value("result").toInt(), 1);
    // The leading slash makes the path /v1/APP1//device/disabling; the doubled slash is expected
    // to be accepted. The state of 2 read back below is the result of this call.
    EXPECT_EQ(cloud.send(HttpMethod::Post, "/device/disabling", common + "&deviceKey=K1").value("result").toInt(), 1);
    const QJsonObject device = cloud.send(HttpMethod::Get, "device/K1?" + common.toStdString() + "&deviceKey=K1");
    ASSERT_EQ(device.value("result").toInt(), 1);
    EXPECT_EQ(device.value("data").toObject().value("name").toString().toStdString(), "Door");
    EXPECT_EQ(device.value("data").toObject().value("state").toInt(), 2);

    const QJsonObject person = cloud.send(HttpMethod::Post, "person", common + "&name=Li&phone=123");
    const std::string guid = person.value("data").toObject().value("guid").toString().toStdString();
    // The guid becomes part of the paths below. A refused creation would leave it empty, so the
    // test ends here in that case.
    ASSERT_EQ(guid.size(), 32u);
    EXPECT_EQ(cloud
                  .send(HttpMethod::Post, "person/" + guid + "/devices",
                        common + "&guid=" + QByteArray::fromStdString(guid) + "&deviceKeys=K1")
                  .value("result")
                  .toInt(),
              1);
    const QJsonObject photo =
        cloud.send(HttpMethod::Post, "person/" + guid + "/face",
                   common + "&guid=" + QByteArray::fromStdString(guid) + "&img=aGVsbG8%3D&type=1");
    ASSERT_EQ(photo.value("result").toInt(), 1);
    const QJsonObject faces =
        cloud.send(HttpMethod::Get, "person/" + guid + "/faces?" + common.toStdString() + "&guid=" + guid);
    EXPECT_EQ(faces.value("data").toArray().size(), 1);
    // This call hands out the task id that the registration after it has to send back, so the two
    // cannot change places.
    const QJsonObject task = cloud.send(HttpMethod::Post, "person/" + guid + "/device/K1/registeration/state",
                                        common + "&deviceKey=K1&personGuid=" + QByteArray::fromStdString(guid));
    const QByteArray taskId = task.value("data").toString().toUtf8();
    EXPECT_EQ(cloud
                  .send(HttpMethod::Post, "person/" + guid + "/device/K1/registeration",
                        common + "&deviceKey=K1&personGuid=" + QByteArray::fromStdString(guid) + "&taskId=" + taskId)
                  .value("result")
                  .toInt(),
              1);
    EXPECT_EQ(
        cloud.send(HttpMethod::Delete, "device/K1?" + common.toStdString() + "&deviceKey=K1").value("result").toInt(),
        1);
}
