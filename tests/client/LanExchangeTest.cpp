/*
 * Tests the HTTP exchange between the client and a terminal on the local network, with a scripted
 * peer playing the terminal. A test queues the replies it needs, calls an operation and then
 * compares the recorded request, rltMsg and the output argument. Requests without a queued reply
 * get the peer's default answer, which counts as a success, so many tests use a second call to
 * show that the client still works. Connection numbers in the recorded requests tell whether a
 * connection was kept or replaced.
 */
#include "base/Clock.h"
#include "client/FaceClient.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

// The terminal's port is fixed, so this binary's peer lives on a loopback address of its own.
namespace {

constexpr const char* kTerminal = "127.0.0.2";
constexpr const char* kNobody = "127.0.0.250";  // nothing listens there

// Starts a peer on the terminal's port and binds the client to it, so a test can call an operation
// straight away.
class LanExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer = std::make_unique<ScriptedPeer>(kTerminal, 8090);
        client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    }
    // The clock override belongs to the whole process, so it is cleared here; otherwise a fixed
    // time would reach the tests that follow.
    void TearDown() override { Clock::setOverride({}); }

    // Held by pointer because the peer is started in SetUp, anew for each test, with no requests
    // recorded yet.
    std::unique_ptr<ScriptedPeer> peer;
    TFaceClient client;
};

}  // namespace

TEST_F(LanExchange, InitializeBindsAddressUrlAndPassword)
{
    TFaceClient fresh;
    EXPECT_TRUE(fresh.OfflineUrl.isEmpty());
    EXPECT_EQ(s(fresh.versionNo), "v1");
    fresh.Offline_initialize("10.0.0.5", "secret");
    EXPECT_EQ(s(fresh.OfflineDeviceIP), "10.0.0.5");
    // The port and the closing slash are added by the binding; the caller gives only the address.
    EXPECT_EQ(s(fresh.OfflineUrl), "http://10.0.0.5:8090/");
    EXPECT_EQ(s(fresh.OfflinePass), "secret");
}

TEST_F(LanExchange, BindToAnotherPortSendsThereAndNotToTheTerminalPort)
{
    // Port 0 asks for a free port on the same address, so the two peers differ in the port alone.
    ScriptedPeer other(kTerminal, 0);
    other.queueJson("{\"success\":true,\"data\":\"SN0002\"}");
    client.bind(QString::fromLatin1(kTerminal), QStringLiteral("other pw"), other.port());
    EXPECT_EQ(s(client.OfflineUrl), other.baseUrl());
    QString reData;
    EXPECT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(other.lastRequest().target, "/getDeviceKey?pass=other%20pw");
    EXPECT_TRUE(peer->requests().empty());
    // Binding again without a port goes back to the terminal's own port.
    client.bind(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    EXPECT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(peer->requests().size(), 1u);
    // Still one request: the second call went to the terminal's port and not here.
    EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(LanExchange, FormPostCarriesTheFixedHeadersAndTheEncodedBody)
{
    peer->queueJson("{\"success\": true, \"msg\": \"ok\"}");
    EXPECT_TRUE(client.Offline_openDoor());
    const RecordedRequest r = peer->lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/device/openDoorControl");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    // Neither header may be added by the HTTP library on its own account.
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_FALSE(r.hasHeader("Range"));
    EXPECT_EQ(r.body, "pass=pw");
    // The reply text is the compact form of the whole reply, not the raw body.
    EXPECT_EQ(s(client.rltMsg), "{\"success\":true,\"msg\":\"ok\"}");
}

TEST_F(LanExchange, EmptyPasswordDropsThePassFieldButNotTheQueryKey)
{
    // An empty password is treated in two ways: the form body leaves out empty fields, while the
    // query keeps "pass=" with nothing behind it.
    client.Offline_initialize(QString::fromLatin1(kTerminal), QString());
    EXPECT_TRUE(client.Offline_openDoor());
    EXPECT_EQ(peer->lastRequest().body, "");
    QString reData;
    EXPECT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(peer->lastRequest().method, "GET");
    EXPECT_EQ(peer->lastRequest().target, "/getDeviceKey?pass=");
    EXPECT_EQ(peer->lastRequest().body, "");
}

TEST_F(LanExchange, QueryValuesArePercentEncodedSoTheyCannotChangeTheRequest)
{
    // Unencoded, the "&" would start a second key and the "#" would cut the query off. A blank
    // becomes %20 in a query, but "+" in a form body, as the setPassword case below shows.
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("a b&c=d#"));
    QString reData;
    peer->queueJson("{\"success\":true,\"data\":\"SN0001\"}");
    EXPECT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(peer->lastRequest().target, "/getDeviceKey?pass=a%20b%26c%3Dd%23");
    EXPECT_EQ(s(reData), "SN0001");
}

TEST_F(LanExchange, EmptyBodyIsFalseWithAClearMessageAndNoOutput)
{
    peer->queueJson("");
    // The starting value shows whether the call wrote to the argument at all; the other tests use
    // "keep" in the same way.
    QString reData = "keep";
    CallOutcome outcome;
    client.setExchangeObserver([&outcome](const ExchangeRecord& record) { outcome = record.outcome; });
    EXPECT_FALSE(client.Offline_SetTime(reData));
    EXPECT_EQ(s(client.rltMsg), "The reply is empty (HTTP 200 without a body)");
    // The terminal did answer, if without content, so this counts as a refusal and not as a
    // missing reply.
    EXPECT_FALSE(outcome.noReply());
    EXPECT_TRUE(outcome.refused());
    EXPECT_EQ(s(reData), "keep");
}

TEST_F(LanExchange, BodyThatIsNotJsonTakesTheFaultPathAndDropsTheConnection)
{
    peer->queueJson("<html>busy</html>");
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_NE(client.rltMsg.indexOf("not JSON"), -1) << s(client.rltMsg);
    EXPECT_TRUE(client.Offline_openDoor());
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Different numbers show that the client did not reuse a connection on which it had read
    // something it could not understand.
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(LanExchange, ErrorStatusNamesTheStatusAndTheNextRequestOpensANewConnection)
{
    // The body claims success, yet the status decides: an error status fails the call whatever the
    // body says.
    peer->queueReply({500, "Internal Server Error", "{\"success\":true}"});
    QString reData = "keep";
    EXPECT_FALSE(client.Offline_reset(reData));
    EXPECT_EQ(s(client.rltMsg), "HTTP/1.1 500 Internal Server Error");
    // Offline_reset hands back the reply text even when the terminal refuses, but not here, as an
    // error status counts as a fault.
    EXPECT_EQ(s(reData), "keep");
    EXPECT_TRUE(client.Offline_openDoor());
    const auto requests = peer->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

// The counterpart to the fault tests: without a fault the second operation travels on the first
// one's connection.
TEST_F(LanExchange, SuccessfulRequestsShareOneKeptConnection)
{
    EXPECT_TRUE(client.Offline_openDoor());
    EXPECT_TRUE(client.Offline_restartDevice());
    EXPECT_EQ(peer->connectionCount(), 1);
}

TEST_F(LanExchange, RefusedConnectionIsAClearFalse)
{
    client.Offline_initialize(QString::fromLatin1(kNobody), QStringLiteral("pw"));
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_NE(client.rltMsg.indexOf("Connection refused"), -1) << s(client.rltMsg);
    // The instance stays usable after a fault.
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    EXPECT_TRUE(client.Offline_openDoor());
}

TEST_F(LanExchange, PeerThatNeverAnswersEndsAtTheReadLimit)
{
    // 2000 ms to connect and 300 ms to read; the limits not named keep their defaults.
    client.setHttpLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    ScriptedReply silent;
    silent.neverAnswer = true;
    peer->queueReply(silent);
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_NE(client.rltMsg.indexOf("Read timed out"), -1) << s(client.rltMsg);
    // The silent reply was used up by the first call, so the peer answers normally again.
    EXPECT_TRUE(client.Offline_openDoor());
}

TEST_F(LanExchange, CookiesAreKeptAndSentBack)
{
    ScriptedReply withCookie{200, "OK", "{\"success\":true}"};
    // Only the name and value are sent back; "Path=/" stays with the client and makes the cookie
    // valid for all paths.
    withCookie.headers = {{"Set-Cookie", "session=abc123; Path=/"}};
    peer->queueReply(withCookie);
    EXPECT_TRUE(client.Offline_openDoor());
    EXPECT_FALSE(peer->lastRequest().hasHeader("Cookie"));
    EXPECT_TRUE(client.Offline_restartDevice());
    EXPECT_EQ(peer->lastRequest().header("Cookie"), "session=abc123");
    // Cookies outlive a dropped connection.
    peer->queueJson("not json");
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_TRUE(client.Offline_openDoor());
    EXPECT_EQ(peer->lastRequest().header("Cookie"), "session=abc123");
}

namespace {

// One operation of the terminal: how to call it, the request it must send and what it must make of
// the reply.
struct DeviceOpCase {
    const char* name;
    // Takes the output argument even where the operation has none, so that all cases share one
    // signature.
    std::function<bool(TFaceClient&, QString&)> call;
    const char* target;
    // Empty for a GET, where the password is part of the target.
    const char* body;
    const char* reply;
    bool outcome;
    const char* reData;  // after the call, starting from "keep"
};

void PrintTo(const DeviceOpCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceOperations : public LanExchange, public ::testing::WithParamInterface<DeviceOpCase> { };

}  // namespace

TEST_P(DeviceOperations, SendWhatTheTerminalExpectsAndHandBackTheirData)
{
    const DeviceOpCase& c = GetParam();
    peer->queueJson(c.reply);
    QString reData = "keep";
    // The call runs first; the request is read only after it has been sent.
    EXPECT_EQ(c.call(client, reData), c.outcome);
    const RecordedRequest r = peer->lastRequest();
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(s(reData), c.reData);
}

// The operations differ in what they hand back. openDoor has no output and ignores "data". reset
// gives the whole reply in compact form, on success and on refusal. getDeviceKey gives "data", or
// an empty text if a successful reply has none. setPassword gives an object as compact JSON and
// leaves the argument alone on refusal. A "success" of 0 counts as false.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceOperations,
    ::testing::Values(
        DeviceOpCase{"openDoor", [](TFaceClient& c, QString&) { return c.Offline_openDoor(); },
                     "/device/openDoorControl", "pass=pw", "{\"success\":true,\"data\":\"x\"}", true, "keep"},
        DeviceOpCase{"restartDevice", [](TFaceClient& c, QString&) { return c.Offline_restartDevice(); },
                     "/restartDevice", "pass=pw", "{\"success\":false}", false, "keep"},
        DeviceOpCase{"resetSuccess", [](TFaceClient& c, QString& d) { return c.Offline_reset(d); }, "/device/reset",
                     "pass=pw&delete=false", "{\"success\":true}", true, "{\"success\":true}"},
        DeviceOpCase{"resetFailureStillHandsBackTheReply",
                     [](TFaceClient& c, QString& d) { return c.Offline_reset(d); }, "/device/reset",
                     "pass=pw&delete=false", "{\"success\":false, \"msg\":\"busy\"}", false,
                     "{\"success\":false,\"msg\":\"busy\"}"},
        DeviceOpCase{"getDeviceKey", [](TFaceClient& c, QString& d) { return c.Offline_getDeviceKey(d); },
                     "/getDeviceKey?pass=pw", "", "{\"success\":true,\"data\":\"SN0001\"}", true, "SN0001"},
        DeviceOpCase{"getDeviceKeyWithoutData", [](TFaceClient& c, QString& d) { return c.Offline_getDeviceKey(d); },
                     "/getDeviceKey?pass=pw", "", "{\"success\":true}", true, ""},
        DeviceOpCase{"setPassword", [](TFaceClient& c, QString& d) { return c.Offline_setPassword("old 1", "n&2", d); },
                     "/setPassWord", "pass=pw&oldPass=old+1&newPass=n%262", "{\"success\":true,\"data\":{\"a\":1}}",
                     true, "{\"a\":1}"},
        DeviceOpCase{"setPasswordDropsEmptyFields",
                     [](TFaceClient& c, QString& d) { return c.Offline_setPassword("", "n", d); }, "/setPassWord",
                     "pass=pw&newPass=n", "{\"success\":0}", false, "keep"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanExchange, ResetReplyTextEqualsMessageOnFailure)
{
    peer->queueJson("{ \"success\" : false, \"msg\" : \"x y\" }");
    QString reData;
    EXPECT_FALSE(client.Offline_reset(reData));
    EXPECT_EQ(s(client.rltMsg), "{\"success\":false,\"msg\":\"x y\"}");
    // Both hold the compact form, without the blanks of the reply as it was sent.
    EXPECT_EQ(reData, client.rltMsg);
}

TEST_F(LanExchange, SetPasswordKeepsTheBoundPasswordUntilRebound)
{
    QString reData;
    EXPECT_TRUE(client.Offline_setPassword("pw", "new", reData));
    // The client doesn't take over the new password by itself; the caller has to bind again to use
    // it.
    EXPECT_EQ(s(client.OfflinePass), "pw");
    EXPECT_TRUE(client.Offline_openDoor());
    EXPECT_EQ(peer->lastRequest().body, "pass=pw");
}

// Runs a test with the process switched to another time zone and puts the old zone back
// afterwards.
class SetTimeInZone : public LanExchange, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        LanExchange::SetUp();
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", GetParam());
        // The C library keeps the zone it read earlier, so a changed TZ counts only after tzset.
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", m_oldZone);
        tzset();
        LanExchange::TearDown();
    }
    QByteArray m_oldZone;
};

TEST_P(SetTimeInZone, SendsTheWallClockReadingCountedFromTheTerminalEpoch)
{
    // Built after SetUp switched the zone, so Qt::LocalTime means the zone under test. The count
    // starts at 08:00 on 1 January 1970 by the wall clock, which is why midnight on 1 January 2019
    // gives 1546272000000 in every zone and not 1546300800000. It is a distance without a sign:
    // 07:59:59, one second before the start, gives 1000.
    struct Case {
        QDateTime now;
        const char* body;
    } cases[] = {
        {QDateTime(QDate(2019, 1, 1), QTime(0, 0), Qt::LocalTime), "pass=pw&timestamp=1546272000000"},
        {QDateTime(QDate(2018, 12, 6), QTime(12, 0, 0, 500), Qt::LocalTime), "pass=pw&timestamp=1544068800500"},
        {QDateTime(QDate(1970, 1, 1), QTime(7, 59, 59), Qt::LocalTime), "pass=pw&timestamp=1000"},
    };
    for (const Case& c : cases) {
        // The lambda holds its own copy of the time, so it stays valid after the loop has moved
        // on.
        Clock::setOverride([now = c.now] { return now; });
        QString reData;
        peer->queueJson("{\"success\":true, \"data\":1}");
        EXPECT_TRUE(client.Offline_SetTime(reData));
        EXPECT_EQ(peer->lastRequest().target, "/setTime");
        EXPECT_EQ(peer->lastRequest().body, c.body);
        EXPECT_EQ(s(reData), "{\"success\":true,\"data\":1}");
    }
}

// The expected bodies are the same for all three zones; a conversion to UTC on the way would make
// at least two of them differ.
INSTANTIATE_TEST_SUITE_P(Zones, SetTimeInZone, ::testing::Values("UTC", "Asia/Shanghai", "America/Los_Angeles"));

namespace {

// One reply given as raw bytes, with the result and message the client must draw from it.
struct RawReplyCase {
    const char* name;
    std::string raw;  // closeAfter: the peer closes once it is sent
    bool outcome;
    const char* rltMsg;
};

void PrintTo(const RawReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RawReplies : public LanExchange, public ::testing::WithParamInterface<RawReplyCase> { };

const std::string kOk = "{\"success\": true, \"msg\": \"ok\"}";
// Computed from kOk, so the length follows if the text changes. It relies on kOk being defined
// first, as objects in one file are initialized in order.
const std::string kOkLength = "Content-Length: " + std::to_string(kOk.size()) + "\r\n";

}  // namespace

// Replies framed in every way HTTP/1.1 allows are read whole, whatever their framing.
TEST_P(RawReplies, AreReadWholeWhateverTheirFraming)
{
    const RawReplyCase& c = GetParam();
    ScriptedReply reply;
    reply.raw = c.raw;
    reply.closeAfter = true;
    // Used for the first call only; the second call below gets the default answer.
    peer->queueReply(reply);
    EXPECT_EQ(client.Offline_openDoor(), c.outcome);
    EXPECT_EQ(s(client.rltMsg), c.rltMsg);
    // The instance goes on working on a new connection.
    EXPECT_TRUE(client.Offline_restartDevice());
    // Exactly two requests: the client did not repeat the first one, nor did it follow the
    // redirect.
    EXPECT_EQ(peer->requests().size(), 2u);
}

// Without a length the body runs until the peer closes. Replies with status 100 or 102 are passed
// over, and the one after them counts, be it 200 or 503. Chunk sizes are hexadecimal: 5, 17 (23
// bytes) and 2 add up to the 30 bytes of kOk, and the cuts fall inside words to show that the
// pieces are joined before the JSON is read.
INSTANTIATE_TEST_SUITE_P(
    Table, RawReplies,
    ::testing::Values(
        RawReplyCase{"noLengthReadToClose", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kOk, true,
                     "{\"success\":true,\"msg\":\"ok\"}"},
        RawReplyCase{"http10NoLength", "HTTP/1.0 200 OK\r\n\r\n" + kOk, true, "{\"success\":true,\"msg\":\"ok\"}"},
        RawReplyCase{"continueFirst", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + kOkLength + "\r\n" + kOk,
                     true, "{\"success\":true,\"msg\":\"ok\"}"},
        RawReplyCase{"processingFirst", "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\n" + kOkLength + "\r\n" + kOk,
                     true, "{\"success\":true,\"msg\":\"ok\"}"},
        RawReplyCase{"chunked",
                     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"suc\r\n"
                     "17\r\ncess\": true, \"msg\": \"ok\r\n2\r\n\"}\r\n0\r\n\r\n",
                     true, "{\"success\":true,\"msg\":\"ok\"}"},
        // A redirect is not followed: its own body is the reply.
        RawReplyCase{"redirectNotFollowed", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n" + kOkLength + "\r\n" + kOk,
                     true, "{\"success\":true,\"msg\":\"ok\"}"},
        RawReplyCase{"chunkedEmpty", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", false,
                     "The reply is empty (HTTP 200 without a body)"},
        RawReplyCase{"continueThenError",
                     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\n{}", false,
                     "HTTP/1.1 503 Busy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanExchange, PeerThatStopsAnsweringOnAKeptConnectionEndsAtTheReadLimit)
{
    client.setHttpLimits({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    // Opens the connection that the next call finds ready for use.
    EXPECT_TRUE(client.Offline_openDoor());
    ScriptedReply silent;
    silent.neverAnswer = true;
    peer->queueReply(silent);
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_NE(client.rltMsg.indexOf("Read timed out"), -1) << s(client.rltMsg);
    // The silent request went out on the kept connection, and the client did not try again on
    // another one after the timeout.
    EXPECT_EQ(peer->connectionCount(), 1);
}

TEST_F(LanExchange, ReplyBeyondTheSizeLimitIsAFaultNotAnExhaustedMemory)
{
    // Starts from the limits in force, so only the size limit changes.
    HttpLimits limits = client.httpLimits();
    EXPECT_EQ(limits.maxReplyBytes, 64 * 1024 * 1024);
    limits.maxReplyBytes = 4096;
    client.setHttpLimits(limits);
    // The frame around the text takes 26 bytes, so this body has 5026 bytes and is over 4096,
    // while the 4000 letters further down make 4026 and fit.
    const std::string big = "{\"success\":true,\"data\":\"" + std::string(5000, 'x') + "\"}";
    peer->queueJson(big);
    QString reData = "keep";
    EXPECT_FALSE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(s(client.rltMsg), "The reply is larger than 4096 bytes");
    EXPECT_EQ(s(reData), "keep");
    // Chunked or unframed, the limit holds the same.
    ScriptedReply unframed;
    // Gives no length in advance, so the excess can only be noticed by counting while the body
    // arrives.
    unframed.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big;
    unframed.closeAfter = true;
    peer->queueReply(unframed);
    EXPECT_FALSE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(s(client.rltMsg), "The reply is larger than 4096 bytes");
    // A reply within the limit still goes through, on a new connection.
    peer->queueJson("{\"success\":true,\"data\":\"" + std::string(4000, 'y') + "\"}");
    EXPECT_TRUE(client.Offline_getDeviceKey(reData));
    EXPECT_EQ(reData.size(), 4000);
}

// The fault text names the peer, never the request's query with its password.
TEST_F(LanExchange, FaultTextNeverShowsThePassword)
{
    QString reData;
    // Neither gives a usable URL: a host name can't contain a blank, and 99999 is above the
    // highest port, 65535.
    for (const char* address : {"bad host", "127.0.0.1:99999"}) {
        client.Offline_initialize(QString::fromLatin1(address), QStringLiteral("s3cret"));
        // This operation carries the password in its query, so a message that quoted the whole URL
        // would show it.
        EXPECT_FALSE(client.Offline_getDeviceKey(reData));
        EXPECT_TRUE(client.rltMsg.startsWith(QStringLiteral("Invalid address"))) << s(client.rltMsg);
        EXPECT_EQ(client.rltMsg.indexOf(QStringLiteral("s3cret")), -1) << s(client.rltMsg);
    }
}

// An instance that was never bound has no address: its operations fail without guessing a host from the path.
TEST_F(LanExchange, UnboundInstanceSendsNothing)
{
    TFaceClient unbound;
    QString reData = "keep";
    EXPECT_FALSE(unbound.Offline_openDoor());
    // With no address bound there is no peer to name, so the message ends here.
    EXPECT_EQ(s(unbound.rltMsg), "Invalid address");
    EXPECT_FALSE(unbound.Offline_getDeviceKey(reData));
    EXPECT_EQ(s(unbound.rltMsg), "Invalid address");
    EXPECT_EQ(s(reData), "keep");
    // The fixture's peer listens on the terminal's address all the while and must not have heard
    // from the unbound client.
    EXPECT_EQ(peer->requests().size(), 0u);
}
