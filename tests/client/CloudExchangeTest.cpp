/*
 * Pins down the cloud exchange of TFaceClient as it appears on the wire: the tests drive the
 * client against a ScriptedPeer and compare verb, target, body, connection and the text left in
 * rltMsg. The fixture fixes the clock and the credentials, so the authentication body is
 * predictable. An operation first needs a token, which takes an auth exchange when none is cached;
 * replies are therefore queued in that order, or authenticated() is called first to get the token
 * out of the way. The last two tests stand apart from the fixture and cover settings and
 * per-instance hooks.
 */
#include "base/Clock.h"
#include "client/ClientSettings.h"
#include "client/CloudOperation.h"
#include "client/FaceClient.h"
#include "client/OperationCatalog.h"
#include "client/SilentAbort.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>

namespace {

constexpr const char* kPlatform = "127.0.0.50";
constexpr const char* kNobody = "127.0.0.59";  // nothing listens there

// md5("KEY1" + "1546300800" + "SECRET1")
constexpr const char* kSign = "aa626dc54af2a17a43549ec57b2ca77c";
constexpr const char* kAuthOk = "{\"result\":1,\"msg\":\"ok\",\"data\":\"TOK\"}";
constexpr const char* kDone = "{\"result\":1,\"msg\":\"done\"}";
constexpr const char* kCommonQuery = "versionNo=v1&appId=APP1&token=TOK";
constexpr const char* kCommonForm = "versionNo=v1&appId=APP1&token=TOK";

// A QDateTime built without a time zone is local time, so this is midnight on the wall clock
// wherever the test runs. Read as UTC it gives 1546300800, the timestamp the auth bodies expect.
QDateTime newYear2019()
{
    return QDateTime(QDate(2019, 1, 1), QTime(0, 0));
}

// Shared set-up for the exchange tests. Members are destroyed in reverse order, so the client goes
// before the peer it is connected to.
class CloudExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::setOverride(newYear2019);
        peer = std::make_unique<ScriptedPeer>(kPlatform, 0);
        // Answers requests for which a test queued nothing, so follow-up calls such as SyncDevice
        // succeed without a script.
        peer->setDefaultReply({200, "OK", kDone});
        client = std::make_unique<TFaceClient>();
        client->setTokenMessageHook([this](const QString& message) { messages.append(message); });
        client->UrlRoot = QString::fromStdString(peer->baseUrl());
        client->appId = "APP1";
        client->appKey = "KEY1";
        client->appSecret = "SECRET1";
    }
    // The override outlives the fixture object, so leaving it set would freeze the clock for later
    // tests in the same process.
    void TearDown() override { Clock::setOverride({}); }

    // Authenticates once, so that the next request is the operation's own.
    void authenticated()
    {
        peer->queueJson(kAuthOk);
        // Asking for the token runs the auth exchange and caches its result. clear() then forgets
        // that request, so requests()[0] in the test is the operation's own.
        EXPECT_EQ(s(client->token()), "TOK");
        peer->clear();
    }

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<TFaceClient> client;
    QStringList messages;
};

}  // namespace

TEST_F(CloudExchange, FreshInstanceStartsWithTheDefaultsAndNoCredentials)
{
    TFaceClient fresh;
    EXPECT_EQ(s(fresh.versionNo), "v1");
    EXPECT_TRUE(fresh.appId.isEmpty());
    EXPECT_TRUE(fresh.appKey.isEmpty());
    EXPECT_TRUE(fresh.appSecret.isEmpty());
    EXPECT_TRUE(fresh.UrlRoot.startsWith("http://"));
    EXPECT_TRUE(fresh.UrlRoot.endsWith(":8006/")) << s(fresh.UrlRoot);
}

TEST_F(CloudExchange, TwoOperationsInARowAuthenticateOnceAndSendExactlyTheirFields)
{
    // CreateDevice finds no cached token, so the first reply goes to auth and the second to the
    // device request. QueryDevice below needs just one reply, which makes three requests in all.
    peer->queueJson(kAuthOk);
    peer->queueJson(kDone);
    EXPECT_TRUE(client->CreateDevice("D1", "Front door", "T1"));
    EXPECT_EQ(s(client->rltMsg), "done");

    peer->queueJson("{\"result\":1,\"msg\":\"found\",\"data\":{\"deviceKey\":\"D1\",\"name\":\"x\"}}");
    QString reData;
    EXPECT_TRUE(client->QueryDevice("D1", reData));
    EXPECT_EQ(s(reData), "{\"deviceKey\":\"D1\",\"name\":\"x\"}");
    EXPECT_EQ(s(client->rltMsg), "found");

    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/APP1/auth");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].body, std::string("appKey=KEY1&timestamp=1546300800&sign=") + kSign);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/v1/APP1/device");
    EXPECT_EQ(requests[1].body, std::string(kCommonForm) + "&deviceKey=D1&name=Front+door&tag=T1");
    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].target, std::string("/v1/APP1/device/D1?") + kCommonQuery + "&deviceKey=D1");
    EXPECT_EQ(requests[2].body, "");
    // One kept connection for all three.
    EXPECT_EQ(requests[2].connection, requests[0].connection);
    EXPECT_TRUE(messages.isEmpty());
}

// Shows that the timestamp comes from the clock's displayed date and time, not from the instant
// they stand for. Under CST-8 midnight is really 1546272000, eight hours earlier, yet 1546300800
// must be sent, and the sign over it stays the same too.
TEST_F(CloudExchange, TimestampIsTheWallClockReadAsUtcInEveryTimeZone)
{
    const QByteArray saved = qgetenv("TZ");
    for (const char* zone : {"UTC0", "CST-8", "EST5EDT", "NZST-12NZDT", "Asia/Shanghai", "America/Los_Angeles"}) {
        qputenv("TZ", zone);
        // The C library need not notice a changed TZ until tzset() runs.
        tzset();
        TFaceClient fresh;
        fresh.UrlRoot = QString::fromStdString(peer->baseUrl());
        fresh.appKey = "KEY1";
        fresh.appSecret = "SECRET1";
        peer->clear();
        peer->queueJson(kAuthOk);
        EXPECT_TRUE(fresh.auth("v1", "APP1")) << zone;
        EXPECT_EQ(peer->lastRequest().body, std::string("appKey=KEY1&timestamp=1546300800&sign=") + kSign) << zone;
    }
    // A null value means TZ was not set before; putting back an empty string instead would be a
    // different setting.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST_F(CloudExchange, EmptyAppIdReportsThroughTheHookSendsNothingAndAbortsSilently)
{
    client->appId.clear();
    client->rltMsg = "before";
    EXPECT_THROW(client->CreateDevice("D1", "n", "t"), SilentAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(s(messages[0]), "您尚未设置人脸平台APP_ID，请到软件[系统管理]-[系统设置]中设定。");
    EXPECT_EQ(s(client->rltMsg), "before");
    EXPECT_EQ(peer->requests().size(), 0u);
}

TEST_F(CloudExchange, RefusedAuthReportsItsMessageAndTheNextOperationTriesAgain)
{
    peer->queueJson("{\"result\":0,\"msg\":\"bad sign\"}");
    QString reData = "keep";
    // With no token the operation cannot go on, so it throws and leaves reData as it was. The hook
    // gets the message with a prefix, rltMsg the platform's words alone.
    EXPECT_THROW(client->QueryDevice("D1", reData), SilentAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(s(messages[0]), "鉴权失败： bad sign");
    EXPECT_EQ(s(client->rltMsg), "bad sign");
    EXPECT_EQ(s(reData), "keep");
    ASSERT_EQ(peer->requests().size(), 1u);  // the operation's own request is not sent

    // No token was cached: the next operation authenticates again.
    peer->queueJson(kAuthOk);
    peer->queueJson(kDone);
    EXPECT_TRUE(client->SyncDevice("D1"));
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/v1/APP1/auth");
    EXPECT_EQ(requests[2].target, "/v1/APP1/device/synchronization");
}

// Unlike a fault in an operation's own exchange, one in auth() leaves the connection open for the
// next request. The second reply says result 1 under status 503 and still fails, so a good body
// does not make up for the status.
TEST_F(CloudExchange, AuthFaultKeepsTheConnection)
{
    for (const ScriptedReply& reply :
         {ScriptedReply{200, "OK", "<html>busy</html>"}, ScriptedReply{503, "Busy", "{\"result\":1}"}}) {
        peer->clear();
        peer->queueReply(reply);
        EXPECT_FALSE(client->auth("v1", "APP1"));
        EXPECT_FALSE(client->rltMsg.isEmpty());
        peer->queueJson(kAuthOk);
        EXPECT_TRUE(client->auth("v1", "APP1"));
        const auto requests = peer->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].connection, requests[1].connection) << reply.body;
    }
}

TEST_F(CloudExchange, AuthThatCannotReachThePlatformNamesTheFault)
{
    client->UrlRoot = QStringLiteral("http://%1:1/").arg(kNobody);
    EXPECT_THROW(client->EnableDevice("D1"), SilentAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("鉴权失败： ")) << s(messages[0]);
    EXPECT_NE(messages[0].indexOf("refused"), -1) << s(messages[0]);
}

// An empty appKey adds nothing to the text that is hashed, and its form field is left out. The
// version and id in the path come from the arguments, v2 and APP9, not from the client's v1 and
// APP1.
TEST_F(CloudExchange, AuthWithoutAKeySendsOnlyTimestampAndSign)
{
    client->appKey.clear();
    peer->queueJson(kAuthOk);
    EXPECT_TRUE(client->auth("v2", "APP9"));
    const RecordedRequest r = peer->lastRequest();
    EXPECT_EQ(r.target, "/v2/APP9/auth");
    // md5("1546300800" + "SECRET1")
    EXPECT_EQ(r.body, "timestamp=1546300800&sign=29399dcc74cc317203c954496d39366e");
    EXPECT_EQ(s(client->rltMsg), "ok");
}

// Form bodies and query strings treat empty values differently. UpdateDevice with empty name and
// tag sends just deviceKey after the common fields, whereas DeleteDevice with an empty key still
// sends "deviceKey=" and a path that ends in "device/".
TEST_F(CloudExchange, EmptyFormFieldsAreDroppedAndEmptyQueryKeysKept)
{
    authenticated();
    EXPECT_TRUE(client->CreateDevice("D1", "n", ""));
    EXPECT_EQ(peer->lastRequest().body, std::string(kCommonForm) + "&deviceKey=D1&name=n");
    EXPECT_TRUE(client->UpdateDevice("D1", "", ""));
    EXPECT_EQ(peer->lastRequest().body, std::string(kCommonForm) + "&deviceKey=D1");
    EXPECT_TRUE(client->DeleteDevice(""));
    EXPECT_EQ(peer->lastRequest().target, std::string("/v1/APP1/device/?") + kCommonQuery + "&deviceKey=");
}

// Every exchanging operation's wire form: verb, target (path and query) and form body.
TEST_F(CloudExchange, EveryOperationSendsItsVerbPathAndFields)
{
    struct Row {
        const char* name;
        std::function<bool(TFaceClient&)> call;
        const char* method;
        std::string target;
        std::string body;  // own fields after the common ones; unused for GET and DELETE
    };
    QString out1, out2;
    const std::string q = std::string("?") + kCommonQuery;
    // The expected strings fix field order and odd paths alike, such as the double slash before
    // device/enabling. In the SetDevSetting row the empty text after displayModType 1 is dropped,
    // the 0 for comModType stays, and the last two arguments, 2 and 80, do not appear.
    const std::vector<Row> rows = {
        {"CreateDevice", [](TFaceClient& c) { return c.CreateDevice("DK", "N", "T"); }, "POST", "/v1/APP1/device",
         "&deviceKey=DK&name=N&tag=T"},
        {"QueryDevice", [&](TFaceClient& c) { return c.QueryDevice("DK", out1); }, "GET",
         "/v1/APP1/device/DK" + q + "&deviceKey=DK", ""},
        {"UpdateDevice", [](TFaceClient& c) { return c.UpdateDevice("DK", "N", "T"); }, "PUT", "/v1/APP1/device/DK",
         "&deviceKey=DK&name=N&tag=T"},
        {"EnableDevice", [](TFaceClient& c) { return c.EnableDevice("DK"); }, "POST", "/v1/APP1//device/enabling",
         "&deviceKey=DK"},
        {"DisableDevice", [](TFaceClient& c) { return c.DisableDevice("DK"); }, "POST", "/v1/APP1//device/disabling",
         "&deviceKey=DK"},
        {"bindingDevice", [](TFaceClient& c) { return c.bindingDevice("DK"); }, "POST", "/v1/APP1/device/binding",
         "&deviceKey=DK"},
        {"DeleteDevice", [](TFaceClient& c) { return c.DeleteDevice("DK"); }, "DELETE",
         "/v1/APP1/device/DK" + q + "&deviceKey=DK", ""},
        {"SyncDevice", [](TFaceClient& c) { return c.SyncDevice("DK"); }, "POST", "/v1/APP1/device/synchronization",
         "&deviceKey=DK"},
        {"DevRegPersons", [](TFaceClient& c) { return c.DevRegPersons("DK", "P1,P2"); }, "POST",
         "/v1/APP1/device/DK/people", "&deviceKey=DK&personGuids=P1%2CP2"},
        {"DevDelPersons", [](TFaceClient& c) { return c.DevDelPersons("DK", "P1"); }, "POST",
         "/v1/APP1/device/DK/people/delete", "&deviceKey=DK&personGuids=P1"},
        {"GetDevSetting", [&](TFaceClient& c) { return c.GetDevSetting("DK", out1); }, "GET",
         "/v1/APP1/device/DK/setting" + q + "&deviceKey=DK", ""},
        {"SetDevSetting",
         [](TFaceClient& c) { return c.SetDevSetting("DK", 100, "{name}欢迎光临", 1, "", 0, "{idNo}", 3, 2, 80); },
         "PUT", "/v1/APP1/device/DK/setting",
         "&deviceKey=DK&ttsModType=100&ttsModContent=%7Bname%7D%E6%AC%A2%E8%BF%8E%E5%85%89%E4%B8%B4"
         "&displayModType=1&comModType=0&comModContent=%7BidNo%7D&recDisModType=3"},
        {"CreatePerson", [&](TFaceClient& c) { return c.CreatePerson("Ann", "ID9", "555", out1, out2); }, "POST",
         "/v1/APP1/person", "&name=Ann&idNo=ID9&phone=555"},
        {"DeletePerson", [](TFaceClient& c) { return c.DeletePerson("PG"); }, "DELETE",
         "/v1/APP1/person/PG" + q + "&guid=PG", ""},
        {"QueryPerson", [&](TFaceClient& c) { return c.QueryPerson("PG", out1); }, "GET",
         "/v1/APP1/person/PG" + q + "&guid=PG", ""},
        {"PersonDevices", [](TFaceClient& c) { return c.PersonDevices("PG", "DK"); }, "POST",
         "/v1/APP1/person/PG/devices", "&guid=PG&deviceKeys=DK"},
        {"DelPersonDevices", [](TFaceClient& c) { return c.DelPersonDevices("PG", "DK"); }, "POST",
         "/v1/APP1/person/PG/devices/delete", "&guid=PG&deviceKeys=DK"},
        {"CreatePhoto", [&](TFaceClient& c) { return c.CreatePhoto("PG", "ab+/=\r\n", 1, out1, out2); }, "POST",
         "/v1/APP1/person/PG/face", "&guid=PG&img=ab%2B%2F%3D%0D%0A&type=1"},
        {"DeletePhoto", [](TFaceClient& c) { return c.DeletePhoto("P", "F"); }, "DELETE",
         "/v1/APP1/person/P/face/F" + q + "&guid=F&personGuid=P", ""},
        {"QueryPhoto", [&](TFaceClient& c) { return c.QueryPhoto("P", out1); }, "GET",
         "/v1/APP1/person/P/faces" + q + "&guid=P", ""},
        {"PhotoState", [&](TFaceClient& c) { return c.PhotoState("P", "F", out1); }, "GET",
         "/v1/APP1/person/P/face/F/state" + q + "&personGuid=P&guid=F", ""},
        {"Registeration", [](TFaceClient& c) { return c.Registeration("P", "DK", "TASK"); }, "POST",
         "/v1/APP1/person/P/device/DK/registeration", "&deviceKey=DK&personGuid=P&taskId=TASK"},
        {"RegisterationState", [&](TFaceClient& c) { return c.RegisterationState("P", "DK", out1); }, "POST",
         "/v1/APP1/person/P/device/DK/registeration/state", "&deviceKey=DK&personGuid=P"},
    };
    // The loop below tests just the rows listed here, so an operation added to cloudOperations()
    // without a row must fail at once.
    ASSERT_EQ(rows.size(), cloudOperations().size());

    authenticated();
    for (const Row& row : rows) {
        peer->clear();
        // data is an object with a guid, which suits operations that pick the guid out as well as
        // those that hand data back whole or ignore it.
        peer->setDefaultReply({200, "OK", "{\"result\":1,\"msg\":\"m\",\"data\":{\"guid\":\"G\"}}"});
        EXPECT_TRUE(row.call(*client)) << row.name << ": " << s(client->rltMsg);
        const auto requests = peer->requests();
        ASSERT_EQ(requests.size(), 1u) << row.name;
        const RecordedRequest& r = requests[0];
        EXPECT_EQ(r.method, row.method) << row.name;
        EXPECT_EQ(r.target, row.target) << row.name;
        if (r.method == "POST" || r.method == "PUT") {
            EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded") << row.name;
            EXPECT_EQ(r.body, kCommonForm + row.body) << row.name;
        } else {
            EXPECT_EQ(r.body, "") << row.name;
        }
        EXPECT_EQ(s(client->rltMsg), "m") << row.name;
    }
}

TEST_F(CloudExchange, CatalogHoldsEveryCloudOperation)
{
    // resizePhoto works on local files only and lives in the photo library, outside the catalog.
    std::set<QString> expected = {"auth", "disBindingDevice"};
    for (const CloudOperation& op : cloudOperations())
        expected.insert(op.name);
    // The 23 table operations plus the two names put in by hand; a set drops duplicates, so a
    // repeated name would lower the count.
    EXPECT_EQ(expected.size(), 25u);
    EXPECT_EQ(findOperation("resizePhoto"), nullptr);
    EXPECT_EQ(findOperation("noSuchOperation"), nullptr);
    EXPECT_EQ(findCloudOperation("openDoor"), nullptr);
    for (const QString& name : expected) {
        const OperationEntry* entry = findOperation(name);
        ASSERT_NE(entry, nullptr) << s(name);
        // These two have no entry in cloudOperations(), so looking them up there to compare
        // parameter counts is left out.
        if (name != "auth" && name != "disBindingDevice") {
            std::vector<ParamSpec> params = findCloudOperation(name)->params;
            ASSERT_EQ(entry->params.size(), params.size()) << s(name);
        }
    }
    EXPECT_EQ(findOperation("CreatePhoto")->params[2].kind, ParamKind::Byte);

    // A catalog run is the same exchange, token gate included.
    authenticated();
    // Inputs go by position, person before device, as the path checked below shows. The number 42
    // in data reaches the output pointer as the text "42".
    InArgs in = {QString("PG"), QString("DK")};
    QString task = "keep";
    peer->queueJson("{\"result\":1,\"msg\":\"m\",\"data\":42}");
    EXPECT_TRUE(findOperation("RegisterationState")->invoke(*client, in, {&task}).ok);
    EXPECT_EQ(s(task), "42");
    EXPECT_EQ(peer->lastRequest().target, "/v1/APP1/person/PG/device/DK/registeration/state");

    // The 16-bit settings refuse what does not fit, sending nothing.
    peer->clear();
    // 70000 is above 65535, the largest unsigned 16-bit value. The call must fail and name the
    // parameter, not send the truncated 4464.
    InArgs setting = {QString("DK"), qint64(70000), QString(), qint64(1), QString(),
                      qint64(1),     QString(),     qint64(0), qint64(0), qint64(0)};
    EXPECT_FALSE(findOperation("SetDevSetting")->invoke(*client, setting, {}).ok);
    EXPECT_NE(client->rltMsg.indexOf("ttsModType"), -1);
    EXPECT_EQ(findOperation("SetDevSetting")->params[1].kind, ParamKind::UInt16);
    EXPECT_EQ(peer->requests().size(), 0u);
}

// A zero number is still a setting and is sent, while an empty text is dropped. The two calls
// differ just in the last two arguments, 3 and 99 against 1 and 80, so equal bodies show that
// these do not reach the wire.
TEST_F(CloudExchange, SetDevSettingSendsTheFourNumbersAlwaysAndNeverPreviewOrScore)
{
    authenticated();
    EXPECT_TRUE(client->SetDevSetting("DK", 0, "", 0, "", 0, "", 0, 3, 99));
    const std::string first = peer->lastRequest().body;
    EXPECT_EQ(first,
              std::string(kCommonForm) + "&deviceKey=DK&ttsModType=0&displayModType=0&comModType=0&recDisModType=0");
    EXPECT_TRUE(client->SetDevSetting("DK", 0, "", 0, "", 0, "", 0, 1, 80));
    EXPECT_EQ(peer->lastRequest().body, first);
}

// Outputs are written after the result test, so a failed call leaves the caller's strings as they
// were. The presets "g0", "r0" and "keep" make a missing or unwanted write visible.
TEST_F(CloudExchange, ReturnsAreWrittenOnlyWhenTheResultTestPasses)
{
    authenticated();
    QString guid = "g0", reData = "r0";
    peer->queueJson("{\"result\":1,\"msg\":\"m\",\"data\":{\"guid\":\"NEW\",\"name\":\"Ann\"}}");
    EXPECT_TRUE(client->CreatePerson("Ann", "", "555", guid, reData));
    EXPECT_EQ(peer->lastRequest().body, std::string(kCommonForm) + "&name=Ann&phone=555");
    EXPECT_EQ(s(guid), "NEW");
    EXPECT_EQ(s(reData), "{\"guid\":\"NEW\",\"name\":\"Ann\"}");

    struct Case {
        const char* body;
        const char* rltMsg;
    };
    // A result of 0, none at all and 2 fail alike, although each reply has a usable guid; msg is
    // still copied to rltMsg.
    for (const Case& c : {Case{"{\"result\":0,\"msg\":\"x\",\"data\":{\"guid\":\"Z\"}}", "x"},
                          Case{"{\"msg\":\"no result\",\"data\":{\"guid\":\"Z\"}}", "no result"},
                          Case{"{\"result\":2,\"msg\":\"two\",\"data\":{\"guid\":\"Z\"}}", "two"}}) {
        peer->queueJson(c.body);
        QString imgGuid = "keep", photoData = "keep";
        EXPECT_FALSE(client->CreatePhoto("PG", "img", 1, imgGuid, photoData)) << c.body;
        EXPECT_EQ(s(client->rltMsg), c.rltMsg);
        EXPECT_EQ(s(imgGuid), "keep");
        EXPECT_EQ(s(photoData), "keep");
    }

    // The result read as in the LAN exchange: "1" and 1.4 pass.
    peer->queueJson("{\"result\":\"1\",\"msg\":\"s\",\"data\":\"7\"}");
    QString task;
    EXPECT_TRUE(client->RegisterationState("P", "DK", task));
    EXPECT_EQ(s(task), "7");
    // The fraction does not spoil the match with 1, and the absent data does no harm, since this
    // operation returns nothing from it. task is an input here.
    peer->queueJson("{\"result\":1.4,\"msg\":\"f\"}");
    EXPECT_TRUE(client->Registeration("P", "DK", task));
}

// The return value follows result, so these calls give true even though no guid could be read;
// rltMsg is where the caller learns of it. CreatePerson needs an object: the bare 12 fails here,
// while RegisterationState accepts a bare 42 in the catalog test.
TEST_F(CloudExchange, DataThatMustBeParsedAndCannotGivesTrueWithTheFault)
{
    authenticated();
    for (const char* body :
         {"{\"result\":1,\"msg\":\"m\"}", "{\"result\":1,\"msg\":\"m\",\"data\":null}",
          "{\"result\":1,\"msg\":\"m\",\"data\":\"not json\"}", "{\"result\":1,\"msg\":\"m\",\"data\":12}"}) {
        peer->clear();
        peer->queueJson(body);
        QString guid = "keep", reData = "keep";
        EXPECT_TRUE(client->CreatePerson("Ann", "", "", guid, reData)) << body;
        EXPECT_NE(client->rltMsg.indexOf("not a JSON object or array"), -1) << s(client->rltMsg);
        EXPECT_EQ(s(guid), "keep");
        EXPECT_EQ(s(reData), "keep");
        // The fault dropped the connection.
        EXPECT_TRUE(client->SyncDevice("DK"));
        const auto requests = peer->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].connection, requests[1].connection) << body;
    }
    // An operation that hands nothing back ignores data altogether.
    peer->queueJson("{\"result\":1,\"msg\":\"m\",\"data\":\"not json\"}");
    EXPECT_TRUE(client->Registeration("P", "DK", "T"));
    EXPECT_EQ(s(client->rltMsg), "m");
}

// A bad status or a body that is not JSON gives false, unlike the data fault above. The 500 reply
// holds result 1 in its body and still fails. SyncDevice follows each fault to show which
// connection is used next.
TEST_F(CloudExchange, FaultsGiveFalseWithTheirMessageAndANewConnection)
{
    authenticated();
    struct Case {
        ScriptedReply reply;
        const char* message;
    };
    for (const Case& c : {Case{{500, "Internal Server Error", "{\"result\":1}"}, "HTTP/1.1 500 Internal Server Error"},
                          Case{{200, "OK", "<html>busy</html>"}, "not JSON"}}) {
        peer->clear();
        peer->queueReply(c.reply);
        QString reData = "keep";
        EXPECT_FALSE(client->QueryPerson("PG", reData));
        EXPECT_NE(client->rltMsg.indexOf(c.message), -1) << s(client->rltMsg);
        EXPECT_EQ(s(reData), "keep");
        EXPECT_TRUE(client->SyncDevice("DK"));
        const auto requests = peer->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].connection, requests[1].connection);
    }
    // This reply has status 200 and no body, which gets a message of its own instead of the "not
    // JSON" one.
    peer->queueJson("");
    client->rltMsg = "x";
    EXPECT_FALSE(client->SyncDevice("DK"));
    EXPECT_EQ(s(client->rltMsg), "The reply is empty (HTTP 200 without a body)");
}

// Registering people drops the connection after each call, successful ones included; deleting them
// does not. Request 1 therefore needs a new connection, and so does request 2, because the second
// registration dropped its own, while request 3 reuses that of request 2.
TEST_F(CloudExchange, DevRegPersonsDropsTheConnectionAfterEveryExchange)
{
    authenticated();
    EXPECT_TRUE(client->DevRegPersons("DK", "P1"));
    EXPECT_TRUE(client->DevRegPersons("DK", "P2"));
    EXPECT_TRUE(client->DevDelPersons("DK", "P1"));
    EXPECT_TRUE(client->DevDelPersons("DK", "P2"));
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_NE(requests[0].connection, requests[1].connection);
    EXPECT_NE(requests[1].connection, requests[2].connection);
    EXPECT_EQ(requests[2].connection, requests[3].connection);
}

// The 401 is a code inside the JSON body, and the client treats the reply as any refusal with
// result 0: no retry and no new auth. The following request still carries token=TOK.
TEST_F(CloudExchange, CachedTokenThatThePlatformRejectsIsKeptAndReported)
{
    authenticated();
    peer->queueJson("{\"result\":0,\"msg\":\"token expired\",\"code\":401}");
    QString reData = "keep";
    EXPECT_FALSE(client->GetDevSetting("DK", reData));
    EXPECT_EQ(s(client->rltMsg), "token expired");
    EXPECT_EQ(s(reData), "keep");
    EXPECT_TRUE(client->SyncDevice("DK"));
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);  // no new authentication
    EXPECT_EQ(requests[1].body, std::string(kCommonForm) + "&deviceKey=DK");
    EXPECT_TRUE(messages.isEmpty());
}

// Reserved characters in an identifier must not open a new path segment, query or field. In the
// path "/" becomes %2F and "&" becomes %26; a space is %20 in path and query but "+" in a form
// body, so the two encodings are not interchangeable.
TEST_F(CloudExchange, IdentifiersCannotChangeTheRequest)
{
    authenticated();
    QString reData;
    const QString key = "a/b?c#d&e f";
    EXPECT_TRUE(client->QueryDevice(key, reData));
    EXPECT_EQ(peer->lastRequest().path, "/v1/APP1/device/a%2Fb%3Fc%23d%26e%20f");
    EXPECT_EQ(peer->lastRequest().query, std::string(kCommonQuery) + "&deviceKey=a%2Fb%3Fc%23d%26e%20f");
    EXPECT_TRUE(client->DevRegPersons(key, "x&y=z"));
    EXPECT_EQ(peer->lastRequest().target, "/v1/APP1/device/a%2Fb%3Fc%23d%26e%20f/people");
    EXPECT_EQ(peer->lastRequest().body,
              std::string(kCommonForm) + "&deviceKey=a%2Fb%3Fc%23d%26e+f&personGuids=x%26y%3Dz");
}

// No token is cached here, so zero requests shows that the call returns without authenticating,
// not just without its own exchange.
TEST_F(CloudExchange, DisBindingDeviceSendsNothingAndSaysSo)
{
    EXPECT_FALSE(client->disBindingDevice("DK"));
    EXPECT_NE(client->rltMsg.indexOf("unbinding"), -1);
    EXPECT_EQ(peer->requests().size(), 0u);
    EXPECT_TRUE(messages.isEmpty());
}

// A client starts from built-in defaults; the settings reach it only through ClientSettings.
TEST(ClientSettingsTest, ClientReadsNoSettingsAndTheProgramsHandThemIn)
{
    qputenv("MIRAVEL_CLOUD_URL_ROOT", "http://127.0.10.40:9/");
    qputenv("MIRAVEL_HTTP_TOTAL_TIMEOUT_MS", "1234");
    qputenv("MIRAVEL_FTP_MAX_FILE_BYTES", "999");
    // Built while the variables are already set, so the defaults checked next prove that the
    // constructor does not take them over.
    TFaceClient client;
    EXPECT_EQ(s(client.UrlRoot), "http://127.0.0.1:8006/");
    EXPECT_EQ(client.httpLimits().total.count(), 60000);
    EXPECT_EQ(client.ftpLimits().maxFileBytes, 32 * 1024 * 1024);
    // fromAppSettings() picks up the variables and applyTo() puts the values into this one client.
    // The variables can therefore be removed before the checks, which also keeps them from later
    // tests.
    ClientSettings::fromAppSettings().applyTo(client);
    qunsetenv("MIRAVEL_CLOUD_URL_ROOT");
    qunsetenv("MIRAVEL_HTTP_TOTAL_TIMEOUT_MS");
    qunsetenv("MIRAVEL_FTP_MAX_FILE_BYTES");
    EXPECT_EQ(s(client.UrlRoot), "http://127.0.10.40:9/");
    EXPECT_EQ(client.httpLimits().total.count(), 1234);
    EXPECT_EQ(client.ftpLimits().maxFileBytes, 999);
}

// Each instance reports its token gate through its own hook; one without a hook disturbs no other.
TEST(TokenHookTest, BelongsToItsInstance)
{
    // Declared before the clients, whose hooks hold references to these lists, so the lists
    // outlive them.
    QStringList first, second;
    TFaceClient a, b, c;
    a.setTokenMessageHook([&first](const QString& message) { first.append(message); });
    b.setTokenMessageHook([&second](const QString& message) { second.append(message); });
    // The third client has no hook: its token() must still throw, and nothing may be added to the
    // other two lists.
    for (TFaceClient* client : {&a, &b, &c})
        EXPECT_THROW(client->token(), SilentAbort);  // no application id: the gate stops before any request
    EXPECT_EQ(first.size(), 1);
    EXPECT_EQ(second.size(), 1);
}
