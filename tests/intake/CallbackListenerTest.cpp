/*
 * Sends raw HTTP requests to a running listener over loopback and checks both the reply and the
 * lines that reach a QueueDisplay. An attendance record is answered only after its lines have been
 * shown, while a heartbeat is answered without waiting, so tests call drain() before they compare
 * lines. Tests of that order hold the display, poll waitingRecords() until a record is waiting,
 * and then release the display or stop the listener. Form decoding is also checked directly,
 * without a socket. The last group runs the listener with small limits to reach its refusals and
 * timeouts.
 */
#include "intake/CallbackListener.h"
#include "base/DateTimeText.h"
#include "client/TimeStamps.h"
#include "intake/CallbackForm.h"
#include "tests/intake/IntakeProbes.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The expected time is built with shared date helpers instead of being written out, so these cases
// check which time is shown, not how the helpers format it.
QString timeText(qint64 ms)
{
    return standardDateTimeText(UnixMsToDateTime(ms));
}

class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, so the real number is known only after
        // start() and is read back then.
        listener.setAddress(QStringLiteral("127.0.0.1"), 0);
        QString error;
        ASSERT_TRUE(listener.start(&error)) << error.toStdString();
        port = listener.port();
    }

    // Declared before the listener, which is constructed with a reference to it. Members are
    // destroyed in reverse order, so the display outlives the listener.
    QueueDisplay display;
    CallbackListener listener{display};
    uint16_t port = 0;
};

struct RouteCase {
    const char* name;
    std::string request;
    int status;
    // Because empty stands for the default page, a case can't use this field to expect a reply
    // with no body at all.
    std::string body;  // expected body; empty: the default page for the status
    bool serverHeaders;  // the four headers of a completed request
    QStringList lines;  // what the memo shows
};

// Knows two pages only: any status other than 404 gets the 200 page.
std::string defaultPage(int status)
{
    return status == 404 ? "<HTML><BODY><B>404 Not Found</B></BODY></HTML>" : "<HTML><BODY><B>200 OK</B></BODY></HTML>";
}

}  // namespace

TEST_F(ListenerTest, EveryRouteAnswersAndShowsAsItShould)
{
    const std::string record = R"({"result":1,"success":true})";
    // A number that can't be read still gives status 200, but with the default page, without the
    // four headers and with nothing shown. So "time=", "time=1.5", an empty count and 4294967296,
    // which is 2^32, all end that way, while a count of -1 is accepted. In "time&time=4" the bare
    // word has no name, so the time read is 4, yet both pieces are shown. A registration needs
    // only its time: its six other fields may be missing, which leaves just the six spaces between
    // them.
    const RouteCase cases[] = {
        {"record",
         formPost("/attendance", "deviceKey=K1&personId=P1&time=0&type=face_0"),
         200,
         record,
         true,
         {"deviceKey=K1", "personId=P1", "time=0", "type=face_0"}},
        {"record, upper-case path",
         formPost("/ATTENDANCE", "deviceKey=K1&personId=P1&time=5"),
         200,
         record,
         true,
         {"deviceKey=K1", "personId=P1", "time=5"}},
        {"record, mixed-case path", formPost("/AttenDance", "time=7"), 200, record, true, {"time=7"}},
        {"record in the query of a GET",
         "GET /attendance?deviceKey=Q&time=9 HTTP/1.1\r\nConnection: close\r\n\r\n",
         200,
         record,
         true,
         {"deviceKey=Q", "time=9"}},
        {"record with a trailing slash", formPost("/attendance/", "deviceKey=K1&time=0"), 404, "", true, {}},
        {"record without an integer time", formPost("/attendance", "deviceKey=K1&time=abc"), 200, "", false, {}},
        {"record without time", formPost("/attendance", "deviceKey=K1"), 200, "", false, {}},
        {"record whose first time has no value sign",
         formPost("/attendance", "time&time=4"),
         200,
         record,
         true,
         {"time", "time=4"}},
        {"heartbeat",
         formPost("/heartbeat", "deviceKey=K2&time=0&ip=10.0.0.9&personCount=3&faceCount=4"),
         200,
         "",
         true,
         {QStringLiteral("心跳：%1 10.0.0.9 K2 3 4").arg(timeText(0))}},
        {"heartbeat, upper case",
         formPost("/HEARTBEAT", "deviceKey=K2&time=1000&ip=I&personCount=-1&faceCount=0"),
         200,
         "",
         true,
         {QStringLiteral("心跳：%1 I K2 -1 0").arg(timeText(1000))}},
        {"heartbeat with an empty personCount",
         formPost("/heartbeat", "deviceKey=K2&time=0&ip=I&personCount=&faceCount=4"),
         200,
         "",
         false,
         {}},
        {"heartbeat with a non-integer faceCount",
         formPost("/heartbeat", "deviceKey=K2&time=0&ip=I&personCount=1&faceCount=x"),
         200,
         "",
         false,
         {}},
        {"heartbeat with a count beyond 32 bits",
         formPost("/heartbeat", "time=0&personCount=4294967296&faceCount=1"),
         200,
         "",
         false,
         {}},
        {"heartbeat without an integer time",
         formPost("/heartbeat", "time=1.5&personCount=1&faceCount=1"),
         200,
         "",
         false,
         {}},
        {"registration",
         formPost("/imgreg", "deviceKey=K3&personId=P3&time=86400000&ip=I3&imgPath=/p.jpg&faceId=F3&featureKey=X3"),
         200,
         "",
         true,
         {QStringLiteral("注册回调：%1 I3 K3 P3 F3 /p.jpg X3").arg(timeText(86400000))}},
        {"registration with missing fields",
         formPost("/imgreg", "time=0"),
         200,
         "",
         true,
         {QStringLiteral("注册回调：%1      ").arg(timeText(0))}},
        {"registration without an integer time", formPost("/imgreg", "time="), 200, "", false, {}},
        {"other path", "GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n", 404, "", true, {}},
        {"root", formPost("/", "time=0"), 404, "", true, {}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The display keeps its lines across cases, so the count before the request marks where
        // this case's lines begin.
        const int before = static_cast<int>(display.lines().size());
        const RawReply reply = rawExchange(port, c.request);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body.empty() ? defaultPage(c.status) : c.body);
        EXPECT_EQ(reply.header("Content-Type"), "text/html");
        EXPECT_EQ(reply.hasHeader("Server"), c.serverHeaders);
        if (c.serverHeaders) {
            EXPECT_EQ(reply.header("Server"), "IIS/6.0");
            EXPECT_EQ(reply.header("Cache-control"), "no-cache");
            EXPECT_EQ(reply.header("Pragma"), "no-cache");
            // The C locale gives the English day and month names that HTTP dates use, whatever the
            // language of the machine running the test.
            const QDateTime date = QLocale::c().toDateTime(QString::fromStdString(reply.header("Date")),
                                                           QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
            EXPECT_TRUE(date.isValid()) << reply.header("Date");
        } else {
            EXPECT_FALSE(reply.hasHeader("Pragma"));
            EXPECT_FALSE(reply.hasHeader("Date"));
        }
        // A heartbeat's reply may arrive before its line is shown, so the queue is emptied before
        // the lines are compared.
        display.drain();
        const QStringList shown = display.lines().mid(before);
        EXPECT_EQ(shown, c.lines) << shown.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(ListenerTest, RecordReplyFollowsTheDisplayAndHeartbeatsDoNotWait)
{
    display.hold();
    std::atomic<bool> answered{false};
    // The exchange blocks until the record is answered, which can't happen while the display is
    // held, so it needs its own thread.
    std::thread record([&] {
        rawExchange(port, formPost("/attendance", "personId=P&time=1"));
        answered = true;
    });
    // Waits until the record is really pending. A heartbeat sent earlier might be answered before
    // the record arrived, and the test would then prove nothing about waiting.
    while (listener.waitingRecords() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The heartbeat is answered while the display thread is still held.
    const RawReply beat = rawExchange(port, formPost("/heartbeat", "time=0&ip=I&personCount=1&faceCount=2"));
    EXPECT_EQ(beat.status, 200);
    EXPECT_TRUE(beat.hasHeader("Server"));
    EXPECT_FALSE(answered);
    EXPECT_TRUE(display.lines().isEmpty());
    // Must come before join(), because the record's thread ends only once its lines have been
    // shown.
    display.release();
    record.join();
    EXPECT_TRUE(answered);
    display.drain();
    // Two lines come from the record, one for each field, and one from the heartbeat.
    EXPECT_EQ(display.lines().size(), 3);
}

TEST_F(ListenerTest, ManyConcurrentRecordsAreEachShownOnceAndAnsweredAfterShowing)
{
    constexpr int kPosts = 48;
    std::vector<std::thread> posters;
    std::atomic<int> answeredAfterShown{0};
    for (int i = 0; i < kPosts; ++i) {
        // The loop variable is captured by value because it changes while the threads run. The
        // counter is shared by reference and is atomic.
        posters.emplace_back([&, i] {
            const std::string person = "personId=P" + std::to_string(i);
            // The lines are read straight after the reply, without drain(). A record counts only
            // if its line is already there, which shows that displaying came before answering.
            const RawReply reply = rawExchange(port, formPost("/attendance", person + "&time=" + std::to_string(i)));
            if (reply.status == 200 && reply.body == R"({"result":1,"success":true})" &&
                display.lines().contains(QString::fromStdString(person)))
                ++answeredAfterShown;
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(answeredAfterShown.load(), kPosts);
    display.drain();
    const QStringList lines = display.lines();
    // Each record has two fields and each field is one line, so 48 posts give 96 lines. The count
    // below compares whole lines, so P1 is not also found in P10.
    ASSERT_EQ(lines.size(), 2 * kPosts);
    for (int i = 0; i < kPosts; ++i)
        EXPECT_EQ(lines.count(QStringLiteral("personId=P%1").arg(i)), 1) << i;
}

TEST_F(ListenerTest, StoppingWhileARecordWaitsWithdrawsIt)
{
    display.hold();
    std::atomic<bool> noReply{false};
    std::thread record([&] {
        // Uses a bare socket because the expected result is a connection closed with no reply,
        // which has to be told apart from an answer.
        const int s = connectTo(port);
        const std::string request = formPost("/attendance", "personId=P&time=1");
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        noReply = closesWithoutReply(s);
        ::close(s);
    });
    while (listener.waitingRecords() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Returns although the display thread never runs the record's step.
    listener.stop();
    // The display is still held here, so stop() must have given up the waiting record instead of
    // waiting for it to be shown.
    EXPECT_FALSE(listener.isRunning());
    record.join();
    EXPECT_TRUE(noReply);
    // Letting the display run after the stop shows that the withdrawn record does not turn up
    // late.
    display.release();
    display.drain();
    EXPECT_TRUE(display.lines().isEmpty());

    // A new start serves again.
    QString error;
    // The fixture asked for port 0, so a restart may get a different number. The request below
    // therefore asks the listener for its port and does not use the saved one.
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();
    EXPECT_EQ(rawExchange(listener.port(), formPost("/attendance", "time=2")).status, 200);
}

TEST_F(ListenerTest, BodyFieldsComeBeforeQueryFieldsDecodedAsSent)
{
    // The body is split at "&" and "=" before it is decoded, so the "%3D" in b stays part of the
    // value: "%41%2b%3D" becomes "A+=". A plus sign becomes a space, "%zz" is kept as sent, and
    // the empty piece between the two "&" is dropped.
    const RawReply reply =
        rawExchange(port, formPost("/attendance?q1=%E4%BD%A0&time=9", "a=1+2&b=%41%2b%3D&c=%zz&&time=3&flag"));
    ASSERT_EQ(reply.status, 200);
    display.drain();
    // The first "time" (from the body) is the one read; every field is shown.
    EXPECT_EQ(display.lines(),
              (QStringList{"a=1 2", "b=A+=", "c=%zz", "time=3", "flag", QString::fromUtf8("q1=你"), "time=9"}));
}

TEST(CallbackFormTest, DecodesAsTheTerminalSends)
{
    struct Case {
        const char* name;
        QByteArray query, body, contentType;
        QStringList fields;
    };
    // The query is always read, the body only under the form content type. With no charset, the
    // whole form is read as UTF-8 if all of it is valid, and otherwise as one character per byte:
    // a lone "%E4" also turns the valid "%E5%BC%A0" beside it into three characters. With an
    // unknown charset UTF-8 is not tried at all, so "%C3%A4" gives two characters.
    const Case cases[] = {
        {"body then query", "x=1", "y=2&z=3", "application/x-www-form-urlencoded", {"y=2", "z=3", "x=1"}},
        {"content type with parameters and case",
         "",
         "y=2",
         "Application/X-WWW-Form-URLEncoded; charset=UTF-8",
         {"y=2"}},
        {"not a form body: query alone", "x=1", "y=2", "application/json", {"x=1"}},
        {"no content type: query alone", "x=1", "y=2", "", {"x=1"}},
        {"plus and escapes", "", "n=a+b%20c%2Bd", "application/x-www-form-urlencoded", {"n=a b c+d"}},
        {"utf-8 charset", "", "n=%E4%BD%A0", "application/x-www-form-urlencoded; charset=utf-8", {"n=你"}},
        {"gbk charset", "", "n=%C4%E3", "application/x-www-form-urlencoded; charset=\"GBK\"", {"n=你"}},
        {"charset applies to the query", "n=%E4%BD%A0", "", "text/plain; charset=utf-8", {"n=你"}},
        {"no charset: one byte per character", "", "n=%E4", "application/x-www-form-urlencoded", {"n=\u00e4"}},
        {"no charset, valid UTF-8: read as UTF-8",
         "t=%E4%B8%89",
         "name=%E5%BC%A0%E4%B8%89&id=1",
         "application/x-www-form-urlencoded",
         {"name=张三", "id=1", "t=三"}},
        {"no charset, one byte that is not UTF-8: the whole form one byte per character",
         "",
         "name=%E5%BC%A0&x=%E4",
         "application/x-www-form-urlencoded",
         {"name=\u00e5\u00bc\u00a0", "x=\u00e4"}},
        {"no charset, a cut UTF-8 sequence is not UTF-8",
         "",
         "n=%E5%BC",
         "application/x-www-form-urlencoded",
         {"n=\u00e5\u00bc"}},
        {"unknown charset, valid UTF-8: one byte per character",
         "",
         "n=%C3%A4",
         "application/x-www-form-urlencoded; charset=nope",
         {"n=\u00c3\u00a4"}},
        {"unknown charset: one byte per character",
         "",
         "n=%E4",
         "application/x-www-form-urlencoded; charset=nope",
         {"n=\u00e4"}},
        {"empty pairs skipped, broken escapes kept",
         "",
         "&a=%4&&b=%G1&",
         "application/x-www-form-urlencoded",
         {"a=%4", "b=%G1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallbackForm::decode(c.query, c.body, c.contentType).fields(), c.fields);
    }
    const CallbackForm form =
        CallbackForm::decode("", "Time=1&time=2&bare&empty=", "application/x-www-form-urlencoded");
    // Names are matched without regard to case and the first match wins, so "Time=1" hides
    // "time=2" for either spelling. A bare word, an empty value and a missing field all give the
    // same empty result, and value() alone can't tell them apart.
    EXPECT_EQ(form.value("time"), "1");
    EXPECT_EQ(form.value("TIME"), "1");
    EXPECT_EQ(form.value("bare"), "");
    EXPECT_EQ(form.value("empty"), "");
    EXPECT_EQ(form.value("missing"), "");
    // A pair without "=" has no name: it is never the field asked for.
    const CallbackForm bare = CallbackForm::decode("", "time&Time=7&time=8", "application/x-www-form-urlencoded");
    EXPECT_EQ(bare.value("time"), "7");
}

TEST(ListenerStartTest, AnAddressInUseFailsWithTheSystemsReason)
{
    QueueDisplay display;
    CallbackListener first(display);
    // Both listeners must ask for the same address and port, so the port is fixed here and not
    // left to the system. The loopback address differs from the one the fixtures use, which keeps
    // this port clear of theirs.
    first.setAddress(QStringLiteral("127.0.0.41"), 9901);
    QString error;
    ASSERT_TRUE(first.start(&error)) << error.toStdString();
    EXPECT_EQ(first.port(), 9901);
    CallbackListener second(display);
    second.setAddress(QStringLiteral("127.0.0.41"), 9901);
    // The first listener is still running at this point, and that is what makes the second start
    // fail.
    EXPECT_FALSE(second.start(&error));
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.41:9901"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("in use"))) << error.toStdString();
}

TEST(ListenerStartTest, StartLine)
{
    // Month, day, hour, minute and second are all single digits, so a missing leading zero would
    // show.
    EXPECT_EQ(CallbackListener::startLine(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)), 9901),
              QStringLiteral("2024-03-05 07:08:09 http服务已开启，端口9901"));
}

// Unlike ListenerTest, this does not start the listener in SetUp, because each test first chooses
// its limits.
class ListenerLimitsTest : public ::testing::Test {
protected:
    void start(const ListenerLimits& limits)
    {
        listener.setAddress(QStringLiteral("127.0.0.1"), 0);
        // Limits are handed over before start(), so the listener runs under them from its first
        // connection.
        listener.setLimits(limits);
        QString error;
        ASSERT_TRUE(listener.start(&error)) << error.toStdString();
        port = listener.port();
    }
    // Small enough to be passed with short requests and waits. The idle limit of 200 ms is below
    // the request limit of 400 ms, and the slow sender test uses that gap.
    static ListenerLimits shortLimits()
    {
        ListenerLimits limits;
        limits.ioThreads = 2;
        limits.maxConnections = 4;
        limits.keepAliveIdle = std::chrono::milliseconds(200);
        limits.requestTimeout = std::chrono::milliseconds(400);
        limits.maxHeaderCount = 8;
        limits.maxHeaderBytes = 2048;
        limits.maxBodyBytes = 4096;
        return limits;
    }

    QueueDisplay display;
    CallbackListener listener{display};
    uint16_t port = 0;
};

TEST_F(ListenerLimitsTest, OversizedRequestsAreRefused)
{
    start(shortLimits());
    std::string manyHeaders = "GET /heartbeat HTTP/1.1\r\nConnection: close\r\n";
    // Nine headers plus Connection make ten, above the limit of eight. The head stays far below
    // 2048 bytes, so only the count can cause the refusal.
    for (int i = 0; i < 9; ++i)
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    EXPECT_EQ(rawExchange(port, manyHeaders + "\r\n").status, 431);

    // The text before the padding is 11 bytes, so the body has 5011 bytes against a limit of 4096.
    EXPECT_EQ(rawExchange(port, formPost("/attendance", "time=1&pad=" + std::string(5000, 'a'))).status, 413);

    // A head larger than its budget is refused (400) and the connection closed.
    const RawReply big = rawExchange(port, "GET /heartbeat HTTP/1.1\r\nX-Big: " + std::string(3000, 'b') + "\r\n\r\n");
    // Either outcome is accepted because closing a connection with unread input can reset it, and
    // the reply may then be lost before the client reads it.
    EXPECT_TRUE(!big.complete || big.status == 400) << big.status;
    display.drain();
    // The padded record had a readable time and would have been shown if it had been accepted, so
    // an empty display proves that it was dropped.
    EXPECT_TRUE(display.lines().isEmpty());
}

TEST_F(ListenerLimitsTest, SlowAndIdlePeersLoseTheirConnection)
{
    start(shortLimits());
    // A sender that trickles its head past the request deadline.
    const int slow = connectTo(port);
    // The head is 48 bytes, so at 30 ms a byte it takes about 1.4 seconds, well past the 400 ms
    // deadline. Each pause is shorter than the 200 ms idle limit, so only a limit on the whole
    // request can catch this sender. The promised body of 6 bytes is never sent.
    const std::string head = "POST /attendance HTTP/1.1\r\nContent-Length: 6\r\n\r\n";
    for (char c : head) {
        // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising
        // SIGPIPE, which would end the test program. The error means the listener has already hung
        // up.
        if (::send(slow, &c, 1, MSG_NOSIGNAL) <= 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    EXPECT_TRUE(closesWithoutReply(slow));
    ::close(slow);

    // A connection that never sends anything.
    const int idle = connectTo(port);
    EXPECT_TRUE(closesWithoutReply(idle));
    ::close(idle);

    // The listener still serves.
    EXPECT_EQ(rawExchange(port, formPost("/attendance", "time=1")).status, 200);
}

TEST_F(ListenerLimitsTest, IdleKeptConnectionsGiveWayToWaitingOnes)
{
    ListenerLimits limits = shortLimits();
    // Both timeouts are raised to 30 seconds, so a worker can't become free soon just because a
    // kept connection expired.
    limits.keepAliveIdle = std::chrono::seconds(30);
    limits.requestTimeout = std::chrono::seconds(30);
    limits.maxConnections = 2;
    start(limits);
    // Two kept connections occupy both workers after one request each.
    std::vector<int> kept;
    for (int i = 0; i < 2; ++i) {
        const int s = connectTo(port);
        // HTTP/1.1 keeps a connection open unless told otherwise, and this request has no
        // "Connection: close", so the socket stays with its worker after the reply.
        const std::string request = "GET /heartbeat?time=0&personCount=1&faceCount=1 HTTP/1.1\r\n\r\n";
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[1024];
        // Receiving the reply shows that the first request has been answered, so the connection is
        // kept and no longer in the middle of a request when the third peer arrives.
        ASSERT_GT(::recv(s, buffer, sizeof buffer, 0), 0);
        kept.push_back(s);
    }
    // A third peer is still served: an idle kept connection gives up its worker.
    EXPECT_EQ(rawExchange(port, formPost("/attendance", "time=1")).status, 200);
    // The kept sockets are closed only after the third exchange. Closing them earlier would free
    // the workers and hide what is being tested.
    for (int s : kept)
        ::close(s);
}
