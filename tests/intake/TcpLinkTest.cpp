/*
 * Drives a TcpLink against a loopback record server: the hello it sends, the pushes it shows and
 * journals, its reconnects, its extra clients and its shutdown. The fixture points the link at its
 * server and collects what the two callbacks deliver in lines and messages. Shown lines arrive
 * through this thread's event loop, so a test must pump events before it can see them. Server-side
 * checks number connections in the order they came, closed ones included, so a first reconnect is
 * connection 1.
 */
#include "intake/TcpLink.h"
#include "intake/EventJournal.h"
#include "intake/LinkHello.h"
#include "intake/TRevDataThread.h"
#include "intake/TcpLinkSocket.h"
#include "intake/TestRecordSender.h"
#include "tests/intake/IntakeProbes.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScriptedPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Processes events until `done` holds; gives up after 20 s so a broken test ends.
template <typename Predicate> bool pumpUntil(Predicate done)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // processing anything. processEvents handles what is pending and does not wait for more, so
    // the loop also notices a change that no Qt event announces.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Processes events for a while, for checks that something does not happen.
void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The tests take this display line as the sign that a reconnect was scheduled, and count it to see
// how often. It is compared as a whole line.
const QString kReconnect = QStringLiteral("准备重连...");

class TcpLinkTest : public ::testing::Test {
protected:
    // Both callbacks write into the fixture's lists, so the lists must outlive the link. Members
    // are destroyed in reverse order, and link stands last, so it goes first; moved up, it could
    // still report into a destroyed list.
    TcpLinkTest()
        : link([this](const QString& text) { lines.append(text); },
               [this](const QString& text) { messages.append(text); })
    {
        link.setEndpoint(QStringLiteral("127.0.0.1"), server.port());
        link.setReconnectInterval(kIntervalMs);
    }

    void connectLink()
    {
        QString error;
        ASSERT_TRUE(link.connectLink(&error)) << error.toStdString();
    }

    static constexpr int kIntervalMs = 50;
    RecordServer server;
    QStringList lines;
    QStringList messages;
    TcpLink link;
};

// Nothing is escaped, so the arguments must hold no quotes, backslashes or control characters. The
// result has no line end, and the action is written as a JSON number.
std::string push(int action, const std::string& k, const std::string& p, const std::string& t)
{
    return "{\"action\":" + std::to_string(action) + ",\"deviceKey\":\"" + k + "\",\"personGuid\":\"" + p +
        "\",\"showTime\":\"" + t + "\"}";
}

}  // namespace

TEST_F(TcpLinkTest, HelloComesFirstThenPushesAreShownAndOtherLinesIgnored)
{
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    const std::string hello = server.linesOf(0).front();
    EXPECT_EQ(QByteArray::fromStdString(hello), LinkHello::helloLine());
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(hello)).object();
    EXPECT_EQ(object.value("action").toInteger(), 101);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(object.value("appId").toString()).hasMatch());
    const QJsonArray data = object.value("data").toArray();
    ASSERT_EQ(data.size(), 1);
    EXPECT_EQ(data[0].toObject().keys(), QStringList{"deviceKey"});
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{16}$").match(data[0].toObject().value("deviceKey").toString()).hasMatch());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(',').toStdString();

    server.pushLine(push(201, "K", "P", "2024-01-02 03:04:05"));
    server.pushLine(push(200, "K2", "P2", "T2"));
    server.pushLine("not json");
    server.pushLine("");
    server.pushLine("[201]");
    server.pushRaw("{\"action\":201,\"deviceKey\":\"K3\",\"personGuid\":7,\"showTime\":\"\xC3\xA9\"}\n");
    // "action" is read as every 64-bit integer member is: whole decimal strings and rounded numbers count.
    server.pushLine(R"({"action":"201","deviceKey":"S","personGuid":"P","showTime":"T"})");
    // 200.6 rounds to 201 and is shown; 201.5 below rounds to 202 and is not. The string "201.0"
    // is no whole decimal number, so it is dropped too.
    server.pushLine(R"({"action":200.6,"deviceKey":"R","personGuid":"P","showTime":"T"})");
    server.pushLine(R"({"action":"201.0","deviceKey":"X1","personGuid":"P","showTime":"T"})");
    server.pushLine(R"({"action":201.5,"deviceKey":"X2","personGuid":"P","showTime":"T"})");
    // A line of exactly the longest length still counts.
    const std::string filler(16384 - push(201, "K4", "P4", "T4").size() - std::string(",\"x\":\"\"").size(), 'x');
    // The push alone is 65 bytes and the extra member without its filler 7, so 16384 - 65 - 7
    // leaves 16312 filler bytes and the line is exactly 16384 long. It goes last, so its arrival
    // means the earlier lines have been dealt with.
    server.pushLine("{\"action\":201,\"deviceKey\":\"K4\",\"personGuid\":\"P4\",\"showTime\":\"T4\",\"x\":\"" + filler +
                    "\"}");
    ASSERT_TRUE(pumpUntil([&] { return lines.size() >= 5; }));
    EXPECT_EQ(lines, (QStringList{"K P 2024-01-02 03:04:05", "K3 7 ??", "S P T", "R P T", "K4 P4 T4"}));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(link.isConnected());
}

TEST_F(TcpLinkTest, EveryRecordPushIsJournaledWithItsMembersInOrder)
{
    QTemporaryDir dir;
    EventJournal journal;
    ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), nullptr));
    link.setJournal(&journal);
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    server.pushLine(
        R"({"showTime":"2024-01-02 03:04:05","action":201,"deviceKey":"K","personGuid":"P","extra":{"a":1}})");
    server.pushLine(push(200, "K", "Q", "T"));
    ASSERT_TRUE(pumpUntil([&] { return lines.size() >= 1; }));
    link.disconnectLink();
    // The receiving thread must be gone before the journal is detached. The journal is local to
    // the test while the link lives on in the fixture, so it must not stay set.
    ASSERT_TRUE(pumpUntil([&] { return link.receiveThread() == nullptr; }));
    link.setJournal(nullptr);

    const std::vector<EventRow> rows = journal.query({});
    ASSERT_EQ(rows.size(), 1u);  // the action 200 line is no record
    const EventRecord& e = rows[0].event;
    EXPECT_EQ(e.kind, "push");
    EXPECT_EQ(e.deviceKey, "K");
    EXPECT_EQ(e.personId, "P");
    EXPECT_EQ(e.deviceTime, "2024-01-02 03:04:05");
    EXPECT_EQ(e.peer, "127.0.0.1");
    // Each member becomes a pair of name and text in the order received: the number 201 turns into
    // "201" and the object into its compact JSON text.
    EXPECT_EQ(EventJournal::fieldsJson(e.fields),
              R"([["showTime","2024-01-02 03:04:05"],["action","201"],["deviceKey","K"],["personGuid","P"],)"
              R"(["extra","{\"a\":1}"]])");
}

TEST_F(TcpLinkTest, KeepAliveIsOnWithItsTimes)
{
    std::shared_ptr<TcpLinkSocket> socket;
    QString error;
    socket = TcpLinkSocket::connectTo(QStringLiteral("127.0.0.1"), server.port(), &error);
    ASSERT_TRUE(socket) << error.toStdString();
    ASSERT_TRUE(socket->enableKeepAlive());
    // The times go in as milliseconds, while Linux keeps these options in whole seconds: 5000
    // reads back as 5 and 1000 as 1.
    ASSERT_TRUE(socket->setKeepAliveTimes(5000, 1000));
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(::getsockopt(socket->descriptor(), SOL_SOCKET, SO_KEEPALIVE, &value, &length), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(::getsockopt(socket->descriptor(), IPPROTO_TCP, TCP_KEEPIDLE, &value, &length), 0);
    EXPECT_EQ(value, 5);
    ASSERT_EQ(::getsockopt(socket->descriptor(), IPPROTO_TCP, TCP_KEEPINTVL, &value, &length), 0);
    EXPECT_EQ(value, 1);

    // The link's own connection has the same settings.
    connectLink();
    ASSERT_TRUE(server.waitForConnections(2));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TcpLinkTest, AServerCloseLeadsToReconnectWithANewHello)
{
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    server.closeConnections();
    ASSERT_TRUE(pumpUntil([&] { return lines.contains(kReconnect) && server.connectionCount() == 2; }));
    ASSERT_TRUE(server.waitForLines(1, 1));
    EXPECT_EQ(QByteArray::fromStdString(server.linesOf(1).front()), LinkHello::helloLine());
    server.pushLine(push(201, "A", "B", "C"));
    ASSERT_TRUE(pumpUntil([&] { return lines.contains("A B C"); }));
    EXPECT_EQ(lines.count(kReconnect), 1);
}

TEST_F(TcpLinkTest, FailedReconnectsAreShownAndRetriedUntilTheServerIsBack)
{
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    // Taken before the server stops, because the link keeps its endpoint and the new server must
    // come up on the same port.
    const uint16_t port = server.port();
    server.stop();
    // The drop accounts for one announcement, so three of them take at least two failed attempts.
    ASSERT_TRUE(pumpUntil([&] { return lines.count(kReconnect) >= 3; }));
    EXPECT_TRUE(lines.contains(QStringLiteral("Socket Error # 111 Connection refused.")))
        << lines.join('|').toStdString();
    EXPECT_TRUE(messages.isEmpty());
    RecordServer back(port);
    ASSERT_TRUE(pumpUntil([&] { return back.connectionCount() >= 1; }));
    ASSERT_TRUE(back.waitForLines(0, 1));
    // The server can count the connection before the link has finished its own side, so the push
    // waits until the timer is stopped and the receiving thread is there.
    ASSERT_TRUE(pumpUntil([&] { return !link.tmrTcpLink()->isActive() && link.receiveThread(); }));
    back.pushLine(push(201, "X", "Y", "Z"));
    ASSERT_TRUE(pumpUntil([&] { return lines.contains("X Y Z"); }));
}

TEST_F(TcpLinkTest, TheOperatorsDisconnectDoesNotReconnect)
{
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    link.disconnectLink();
    ASSERT_TRUE(pumpUntil([&] { return link.receiveThread() == nullptr; }));
    pumpFor(10 * kIntervalMs);
    EXPECT_FALSE(lines.contains(kReconnect));
    EXPECT_FALSE(link.tmrTcpLink()->isActive());
    EXPECT_EQ(server.connectionCount(), 1);
    // A second disconnect after the thread has ended touches nothing.
    link.disconnectLink();
    EXPECT_FALSE(link.isConnected());
}

TEST_F(TcpLinkTest, DisconnectAfterADropLeavesThePendingReconnect)
{
    // The longer interval leaves room to disconnect after the thread has ended and before the
    // timer fires; at 50 ms the reconnect could come first.
    link.setReconnectInterval(300);
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    server.closeConnections();
    ASSERT_TRUE(pumpUntil([&] { return link.receiveThread() == nullptr; }));
    link.disconnectLink();  // the ended thread is not touched; the armed timer stays
    ASSERT_TRUE(pumpUntil([&] { return server.connectionCount() == 2; }));
    EXPECT_EQ(lines.count(kReconnect), 1);
}

TEST_F(TcpLinkTest, ALineOverTheLimitEndsTheReadAndReconnects)
{
    connectLink();
    ASSERT_TRUE(server.waitForLines(0, 1));
    // One byte more than the longest line allowed, which the first test shows to be 16384.
    server.pushLine(std::string(16385, 'a'));
    ASSERT_TRUE(pumpUntil([&] { return lines.contains(kReconnect) && server.connectionCount() == 2; }));
    ASSERT_TRUE(server.waitForLines(1, 1));
}

TEST_F(TcpLinkTest, CreateClientsOpensCountPlusOneConnections)
{
    struct Case {
        int count;
        int connections;
    };
    int total = 0;
    // A count of n opens n + 1 connections and anything below zero none: 10 gives 11, 0 gives 1,
    // -1 and -5 give 0. The clients pile up across calls, so the expected total goes 11, 12, 12,
    // 12.
    for (const Case c : {Case{10, 11}, Case{0, 1}, Case{-1, 0}, Case{-5, 0}}) {
        SCOPED_TRACE(c.count);
        QString error;
        ASSERT_TRUE(link.createClients(c.count, &error)) << error.toStdString();
        total += c.connections;
        ASSERT_TRUE(server.waitForConnections(total));
        EXPECT_EQ(link.extraClientCount(), total);
    }
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(server.waitForLines(i, 1));
        EXPECT_EQ(QByteArray::fromStdString(server.linesOf(i).front()), LinkHello::helloLine());
    }
    pumpFor(100);
    EXPECT_EQ(server.connectionCount(), total);

    server.stop();
    QString error;
    EXPECT_FALSE(link.createClients(3, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(link.extraClientCount(), total);
}

TEST_F(TcpLinkTest, AFailedConnectStartsNoThread)
{
    server.stop();
    QString error;
    EXPECT_FALSE(link.connectLink(&error));
    EXPECT_EQ(error, QStringLiteral("Socket Error # 111 Connection refused."));
    EXPECT_EQ(link.receiveThread(), nullptr);
    // A failed first connect is left to the caller: no thread runs and no timer is armed, so five
    // intervals pass without a reconnect line.
    pumpFor(5 * kIntervalMs);
    EXPECT_FALSE(lines.contains(kReconnect));
}

TEST_F(TcpLinkTest, DestroyingTheLinkWhileAPushWaitsForTheDisplayEnds)
{
    auto* own = new TcpLink([this](const QString& text) { lines.append(text); }, [](const QString&) {});
    own->setEndpoint(QStringLiteral("127.0.0.1"), server.port());
    QString error;
    ASSERT_TRUE(own->connectLink(&error));
    ASSERT_TRUE(server.waitForLines(0, 1));
    server.pushLine(push(201, "K", "P", "T"));
    // No events are processed: the push waits for the display thread when the link goes.
    QThread::msleep(100);
    // The destructor must release a receiving thread that waits for this one; if both waited, the
    // test would hang here, as no pump limit applies. The waiting push is dropped, not shown.
    delete own;
    EXPECT_TRUE(lines.isEmpty());
}

TEST(TestRecordTest, PostsTheSampleRecordToTheSettingsUrl)
{
    ScriptedPeer peer("127.0.0.1", 0);
    const std::string url = peer.baseUrl() + "attendance";
    // The variable is read at each call, so the setting takes effect at once and the fallback
    // returns as soon as it is unset.
    qputenv("MIRAVEL_TEST_RECORD_URL", QByteArray::fromStdString(url));
    EXPECT_EQ(TcpLink::testRecordUrl().toStdString(), url);
    qunsetenv("MIRAVEL_TEST_RECORD_URL");
    EXPECT_EQ(TcpLink::testRecordUrl(), QStringLiteral("http://127.0.0.1:9901/attendance"));

    peer.queueJson("not json");
    TestRecordSender sender;
    sender.send(QByteArray::fromStdString(url));
    sender.send(QByteArray::fromStdString(url));
    ASSERT_EQ(peer.waitForRequests(2), 2u);
    const RecordedRequest request = peer.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/attendance");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The order of the fields is fixed too. The keys are 16 and 32 upper-case hex digits, and the
    // device key must not be the one in the hello.
    const QRegularExpression form("^deviceKey=([0-9A-F]{16})&personGuid=([0-9A-F]{32})&showTime=(.+)$");
    const QRegularExpressionMatch match = form.match(QString::fromStdString(request.body));
    ASSERT_TRUE(match.hasMatch()) << request.body;
    EXPECT_NE(match.captured(1), LinkHello::kHelloDeviceKey);
    // Form encoding turns the space into a plus sign and each colon into %3A.
    EXPECT_EQ(TestRecordSender::formBody("2024-01-02 03:04:05"),
              "deviceKey=" + LinkHello::kTestRecordDeviceKey.toUtf8() +
                  "&personGuid=" + LinkHello::kTestRecordPersonGuid.toUtf8() + "&showTime=2024-01-02+03%3A04%3A05");

    // An unreachable server is swallowed.
    peer.stop();
    sender.send(QByteArray::fromStdString(url));
    while (sender.finishedCount() < 3)
        QThread::msleep(5);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The test below main still runs: TEST registers it during static initialisation, before main
    // starts.
    return RUN_ALL_TESTS();
}

TEST(TcpLinkSocketTest, AConnectThatIsNeverAnsweredEndsAtItsLimit)
{
    // A listener whose accept queue is full drops further SYNs, so the next connect is never answered.
    LoopbackListener listener("127.0.0.123", 0, 0);
    ASSERT_TRUE(listener.listening()) << listener.error();
    const quint16 port = listener.port();

    // Holds the connected sockets open, so their places in the accept queue stay taken.
    std::vector<std::shared_ptr<TcpLinkSocket>> queued;
    QString error;
    for (int i = 0; i < 8 && error.isEmpty(); ++i) {
        auto socket = TcpLinkSocket::connectTo(QStringLiteral("127.0.0.123"), port, &error, 300);
        if (socket)
            queued.push_back(socket);
    }
    EXPECT_NE(error.indexOf(QStringLiteral("Socket Error # %1").arg(ETIMEDOUT)), -1) << error.toStdString();
}
