#include "client/HttpTransport.h"
#include "client/LanCookies.h"
#include "tests/support/LoopbackListener.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The plain HTTP client against a peer that writes its replies byte by byte as scripted: split across reads,
// cut short, longer or shorter than announced, or never sent, and connections closed under a kept-alive
// client. This binary's peers listen on 127.0.10.70 with free ports.
namespace {

constexpr const char* kHost = "127.0.10.70";
using Code = TransportFault::Code;

// One step of a reply: bytes to send (after a pause), or the connection closed.
struct Step {
    std::string bytes;
    int pauseMs = 0;
    bool close = false;
    bool hold = false;  // send nothing more and keep the connection open until the peer stops
};

using Script = std::vector<Step>;

Step send(std::string bytes, int pauseMs = 0)
{
    return Step{std::move(bytes), pauseMs};
}
Step closeNow()
{
    return Step{{}, 0, true};
}
Step hold()
{
    return Step{{}, 0, false, true};
}

// Reads each request whole, then plays the next script: the connection stays open after one unless it says
// otherwise, and once the scripts run out every request gets a short JSON reply.
class SocketPeer {
public:
    SocketPeer()
        : m_listener(kHost, 0)
    {
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~SocketPeer()
    {
        m_stopping = true;
        m_listener.stop();
        {
            std::lock_guard lock(m_mutex);
            for (const int socket : m_sockets)
                ::shutdown(socket, SHUT_RDWR);
        }
        m_thread.join();
        for (std::thread& connection : m_connections)
            connection.join();
    }

    void queue(Script script)
    {
        std::lock_guard lock(m_mutex);
        m_scripts.push_back(std::move(script));
    }
    QByteArray url(const char* path = "/device/openDoorControl") const
    {
        return QByteArray("http://") + kHost + ':' + QByteArray::number(m_listener.port()) + path;
    }
    int requests() const { return m_requests; }
    int connections() const { return m_connectionCount; }
    std::string lastRequest() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    void acceptLoop()
    {
        for (;;) {
            const int socket = m_listener.accept();
            if (socket < 0 || m_stopping) {
                if (socket >= 0)
                    ::close(socket);
                return;
            }
            ++m_connectionCount;
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(socket);
            m_connections.emplace_back([this, socket] { serve(socket); });
        }
    }

    // A whole request (head and Content-Length body) from `buffer` and the socket; false when the client left.
    bool readRequest(int socket, std::string& buffer)
    {
        char chunk[4096];
        for (;;) {
            const size_t headEnd = buffer.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                size_t length = 0;
                const size_t at = buffer.find("Content-Length: ");
                if (at != std::string::npos && at < headEnd)
                    length = std::stoul(buffer.substr(at + 16));
                if (buffer.size() >= headEnd + 4 + length) {
                    std::lock_guard lock(m_mutex);
                    m_last = buffer.substr(0, headEnd + 4 + length);
                    buffer.erase(0, headEnd + 4 + length);
                    return true;
                }
            }
            const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    void serve(int socket)
    {
        std::string buffer;
        while (!m_stopping && readRequest(socket, buffer)) {
            ++m_requests;
            Script script;
            {
                std::lock_guard lock(m_mutex);
                if (!m_scripts.empty()) {
                    script = std::move(m_scripts.front());
                    m_scripts.erase(m_scripts.begin());
                } else {
                    script = {send("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"success\":true}")};
                }
            }
            bool open = true;
            for (const Step& step : script) {
                if (step.pauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
                if (step.close) {
                    open = false;
                    break;
                }
                if (step.hold) {
                    char ignored[256];
                    while (!m_stopping && ::recv(socket, ignored, sizeof ignored, 0) > 0) { }
                    open = false;
                    break;
                }
                if (::send(socket, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(step.bytes.size())) {
                    open = false;
                    break;
                }
            }
            if (!open)
                break;
        }
        ::shutdown(socket, SHUT_RDWR);
    }

    LoopbackListener m_listener;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connectionCount{0};
    mutable std::mutex m_mutex;
    std::vector<Script> m_scripts;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_connections;
    std::string m_last;
    std::thread m_thread;
};

HttpLimits shortLimits(int readMs = 300, int totalMs = 60000)
{
    HttpLimits limits;
    limits.connect = std::chrono::milliseconds(2000);
    limits.read = std::chrono::milliseconds(readMs);
    limits.total = std::chrono::milliseconds(totalMs);
    return limits;
}

// A reply cut into pieces of `size` bytes, each sent after a pause, so that every read ends inside it.
Script inPieces(const std::string& reply, size_t size)
{
    Script script;
    for (size_t at = 0; at < reply.size(); at += size)
        script.push_back(send(reply.substr(at, size), 2));
    return script;
}

const std::string kBody = "{\"success\":true,\"msg\":\"ok\",\"data\":\"0123456789\"}";
const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" + kBody;

// The body in two chunks (one with an extension) and a trailer.
std::string chunkedReply()
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx", kBody.size() - 16);
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10;ext=1\r\n" + kBody.substr(0, 16) + "\r\n" + size +
        "\r\n" + kBody.substr(16) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
}

struct SplitCase {
    const char* name;
    std::string reply;
    size_t piece;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitReplies : public ::testing::TestWithParam<SplitCase> { };

}  // namespace

// However the reply's bytes are cut into reads (inside the status line, a header name, the blank line, a
// chunk's size or its CRLF), the same body arrives and the connection is kept for the next request.
TEST_P(SplitReplies, ArriveWholeAndKeepTheConnection)
{
    const SplitCase& c = GetParam();
    SocketPeer peer;
    peer.queue(inPieces(c.reply, c.piece));
    HttpTransport http(shortLimits(5000));
    const HttpResponse response = http.send(HttpMethod::Post, peer.url(), "pass=pw");
    ASSERT_TRUE(response.transferred) << response.error.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.toStdString(), kBody);
    EXPECT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    EXPECT_EQ(peer.connections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitReplies,
                         ::testing::Values(SplitCase{"byteByByte", kReply, 1}, SplitCase{"threeBytes", kReply, 3},
                                           SplitCase{"chunkedByteByByte", chunkedReply(), 1},
                                           SplitCase{"continueThenReplyInPieces",
                                                     "HTTP/1.1 100 Continue\r\n\r\n" + kReply, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct BrokenCase {
    const char* name;
    Script script;
    HttpLimits limits;
    Code code;
    std::string message;  // the text's start; the peer's address follows
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenReplies : public ::testing::TestWithParam<BrokenCase> { };

}  // namespace

// Replies that end wrongly give a fault of their own kind, never a reply taken for whole; the next request
// goes out on a new connection and gets its answer.
TEST_P(BrokenReplies, EndInAFaultOfTheirKindAndTheNextRequestWorks)
{
    const BrokenCase& c = GetParam();
    SocketPeer peer;
    peer.queue(c.script);
    HttpTransport http(c.limits);
    const HttpResponse response = http.send(HttpMethod::Get, peer.url("/getDeviceKey?pass=pw"));
    EXPECT_FALSE(response.transferred);
    EXPECT_EQ(response.fault.code, c.code) << response.error.toStdString();
    EXPECT_EQ(response.error.toStdString().substr(0, c.message.size()), c.message) << response.error.toStdString();
    EXPECT_EQ(response.error.indexOf(QStringLiteral("pass=pw")), -1);
    const HttpResponse next = http.send(HttpMethod::Get, peer.url("/getDeviceKey?pass=pw"));
    EXPECT_TRUE(next.transferred) << next.error.toStdString();
    EXPECT_EQ(next.body.toStdString(), "{\"success\":true}");
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(peer.requests(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenReplies,
    ::testing::Values(
        BrokenCase{"closedInTheBody",
                   {send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"success\":"), closeNow()},
                   shortLimits(5000),
                   Code::PeerClosed,
                   "Connection closed by the peer in the middle of the reply (127.0.10.70:"},
        BrokenCase{"closedInTheHeader",
                   {send("HTTP/1.1 200 OK\r\nContent-Len"), closeNow()},
                   shortLimits(5000),
                   Code::PeerClosed,
                   "Connection closed by the peer in the middle of the reply (127.0.10.70:"},
        BrokenCase{"closedInAChunk",
                   {send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n{\"succ"), closeNow()},
                   shortLimits(5000),
                   Code::PeerClosed,
                   "Connection closed by the peer in the middle of the reply"},
        BrokenCase{"closedWithoutAByte",
                   {closeNow()},
                   shortLimits(5000),
                   Code::PeerClosed,
                   "Connection closed by the peer without a reply (127.0.10.70:"},
        // A length longer than the body: the client waits for the rest, and the read limit ends it.
        BrokenCase{"lengthBeyondTheBody",
                   {send("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{}"), hold()},
                   shortLimits(300),
                   Code::ReadTimedOut,
                   "Read timed out (127.0.10.70:"},
        BrokenCase{"neverAnswers", {hold()}, shortLimits(300), Code::ReadTimedOut, "Read timed out (127.0.10.70:"},
        // Each piece within the read limit: only the total limit ends it.
        BrokenCase{"tricklesPastTheTotal", inPieces(kReply, 1), shortLimits(5000, 60), Code::TotalTimedOut,
                   "No whole reply within 60 ms (127.0.10.70:"},
        BrokenCase{"notHttp",
                   {send("SSH-2.0-OpenSSH_9.2\r\n\r\n"), closeNow()},
                   shortLimits(5000),
                   Code::ProtocolError,
                   "The peer did not answer in HTTP (127.0.10.70:"},
        BrokenCase{"chunkSizeNotHex",
                   {send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n"), hold()},
                   shortLimits(5000),
                   Code::MalformedReply,
                   "The reply's chunked encoding is invalid (127.0.10.70:"},
        BrokenCase{"twoLengths",
                   {send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"), hold()},
                   shortLimits(5000),
                   Code::MalformedReply,
                   "The reply is malformed: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A Content-Length shorter than what follows: the reply is what the length says, and the bytes beyond it never
// become the next request's reply.
TEST(LanHttp, BytesBeyondTheAnnouncedLengthDoNotAnswerTheNextRequest)
{
    SocketPeer peer;
    peer.queue(
        {send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n\"stale\"")});
    HttpTransport http(shortLimits(5000));
    const HttpResponse first = http.send(HttpMethod::Get, peer.url());
    ASSERT_TRUE(first.transferred) << first.error.toStdString();
    EXPECT_EQ(first.body.toStdString(), "{}");
    const HttpResponse second = http.send(HttpMethod::Get, peer.url());
    ASSERT_TRUE(second.transferred) << second.error.toStdString();
    EXPECT_EQ(second.body.toStdString(), "{\"success\":true}");
    EXPECT_EQ(peer.connections(), 2);
}

// A peer that closes its end of a kept connection between requests: the next request notices before it goes
// out, or sends once more when the close crossed it; never twice to a peer that took it.
TEST(LanHttp, KeptConnectionClosedByThePeerIsReplacedAndTheRequestSentOnce)
{
    SocketPeer peer;
    peer.queue({send(kReply), closeNow()});
    HttpTransport http(shortLimits(5000));
    ASSERT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    const HttpResponse second = http.send(HttpMethod::Post, peer.url(), "pass=pw");
    EXPECT_TRUE(second.transferred) << second.error.toStdString();
    EXPECT_EQ(peer.requests(), 2);
    EXPECT_EQ(peer.connections(), 2);
}

// The peer takes the request on the kept connection and closes without a byte: sent once more on a new one.
// When that one closes the same way, the fault is told, and the request went out exactly twice.
TEST(LanHttp, RequestSwallowedByAKeptConnectionIsSentAgainOnceOnly)
{
    SocketPeer peer;
    HttpTransport http(shortLimits(5000));
    ASSERT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    peer.queue({closeNow()});
    EXPECT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    EXPECT_EQ(peer.requests(), 3);

    peer.queue({closeNow()});
    peer.queue({closeNow()});
    const HttpResponse failed = http.send(HttpMethod::Post, peer.url(), "pass=pw");
    EXPECT_EQ(failed.fault.code, Code::PeerClosed) << failed.error.toStdString();
    EXPECT_EQ(peer.requests(), 5);
    // A fresh connection that closes without a byte is not sent again.
    peer.queue({closeNow()});
    EXPECT_EQ(http.send(HttpMethod::Post, peer.url(), "pass=pw").fault.code, Code::PeerClosed);
    EXPECT_EQ(peer.requests(), 6);
}

// A cancel from another thread ends a request the peer never answers, though no limit would.
TEST(LanHttp, CancelFromAnotherThreadEndsAWaitWithoutLimits)
{
    SocketPeer peer;
    peer.queue({hold()});
    HttpLimits none;
    none.read = std::chrono::milliseconds(0);
    none.total = std::chrono::milliseconds(0);
    HttpTransport http(none);
    std::thread canceller([&] {
        while (peer.requests() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        http.cancel();
    });
    const HttpResponse response = http.send(HttpMethod::Get, peer.url());
    canceller.join();
    EXPECT_EQ(response.fault.code, Code::Cancelled);
    EXPECT_EQ(response.error.toStdString(), "Cancelled");
    // The cancel ended that request only.
    EXPECT_TRUE(http.send(HttpMethod::Get, peer.url()).transferred);
}

// A cancel that came before the request ends it before a byte goes out, and that request only.
TEST(LanHttp, CancelBeforeTheRequestSendsNothing)
{
    SocketPeer peer;
    HttpTransport http(shortLimits(5000));
    ASSERT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    http.cancel();
    const HttpResponse cancelled = http.send(HttpMethod::Post, peer.url(), "pass=pw");
    EXPECT_EQ(cancelled.fault.code, Code::Cancelled) << cancelled.error.toStdString();
    EXPECT_TRUE(http.send(HttpMethod::Post, peer.url(), "pass=pw").transferred);
    EXPECT_EQ(peer.requests(), 2);
}

// The request as the terminal expects it, and the address parts that are refused before anything is sent.
TEST(LanHttp, RequestCarriesHostFixedHeadersAndTheFormBody)
{
    SocketPeer peer;
    HttpTransport http(shortLimits(5000));
    ASSERT_TRUE(http.send(HttpMethod::Put, peer.url("/person/update?a=%2E%2E#frag"), "pass=pw&x=1").transferred);
    const std::string request = peer.lastRequest();
    const std::string host = std::string(kHost) + ':' + peer.url().split(':').at(2).split('/').at(0).toStdString();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "PUT /person/update?a=%2E%2E HTTP/1.1");
    EXPECT_NE(request.find("\r\nHost: " + host + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: 11\r\n\r\npass=pw&x=1"), std::string::npos) << request;
    ASSERT_TRUE(http.send(HttpMethod::Delete, peer.url("/x")).transferred);
    EXPECT_EQ(peer.lastRequest().find("Content-Length"), std::string::npos) << peer.lastRequest();
}

TEST(LanHttp, MalformedAddressesAreRefusedWithoutAConnection)
{
    HttpTransport http(shortLimits(5000));
    for (const char* url : {"http://bad host:8090/a", "http://127.0.0.1:99999/a", "http://127.0.0.1:80:8090/a",
                            "http://[::1/a", "http://:8090/a", "http://127.0.0.1:0/a", "http:///a"}) {
        const HttpResponse response = http.send(HttpMethod::Get, url);
        EXPECT_EQ(response.fault.code, Code::InvalidAddress) << url << ": " << response.error.toStdString();
        EXPECT_TRUE(response.error.startsWith(QStringLiteral("Invalid address"))) << url;
    }
}

namespace {

struct CookieCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> setCookies;  // request path, Set-Cookie value
    const char* host;
    const char* path;
    const char* header;  // what goes out, "" for none
};

void PrintTo(const CookieCase& c, std::ostream* os)
{
    *os << c.name;
}

class Cookies : public ::testing::TestWithParam<CookieCase> { };

}  // namespace

TEST_P(Cookies, GoBackOnlyWhereTheyBelong)
{
    const CookieCase& c = GetParam();
    LanCookies jar;
    for (const auto& [path, value] : c.setCookies)
        jar.store("127.0.0.2", path, value);
    QByteArray header;
    jar.appendHeader(c.host, c.path, header);
    EXPECT_EQ(header.toStdString(), c.header);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cookies,
    ::testing::Values(
        CookieCase{"sameHostAnyPath", {{"/device/a", "s=1; Path=/"}}, "127.0.0.2", "/person/b", "Cookie: s=1\r\n"},
        CookieCase{"otherHost", {{"/device/a", "s=1; Path=/"}}, "127.0.0.3", "/device/a", ""},
        CookieCase{
            "defaultPathIsTheDirectory", {{"/device/a?x=1", "s=1"}}, "127.0.0.2", "/device/b?y=2", "Cookie: s=1\r\n"},
        CookieCase{"defaultPathLeavesOtherDirectories", {{"/device/a", "s=1"}}, "127.0.0.2", "/devices/b", ""},
        CookieCase{
            "replacedByName", {{"/a", "s=1; Path=/"}, {"/a", "s=2; Path=/"}}, "127.0.0.2", "/a", "Cookie: s=2\r\n"},
        CookieCase{
            "twoInOrder", {{"/a", "s=1; Path=/"}, {"/a", "t=2; Path=/"}}, "127.0.0.2", "/a", "Cookie: s=1; t=2\r\n"},
        CookieCase{
            "maxAgeZeroRemoves", {{"/a", "s=1; Path=/"}, {"/a", "s=1; Path=/; Max-Age=0"}}, "127.0.0.2", "/a", ""},
        CookieCase{"pastExpiryRemoves",
                   {{"/a", "s=1; Path=/"}, {"/a", "s=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}},
                   "127.0.0.2",
                   "/a",
                   ""},
        CookieCase{"oldFormExpiryRemoves",
                   {{"/a", "s=1; Path=/"}, {"/a", "s=; Path=/; expires=Thursday, 01-Jan-70 00:00:00 GMT"}},
                   "127.0.0.2",
                   "/a",
                   ""},
        CookieCase{"futureExpiryKept",
                   {{"/a", "s=1; Path=/; Expires=Fri, 01-Jan-2100 00:00:00 GMT"}},
                   "127.0.0.2",
                   "/a",
                   "Cookie: s=1\r\n"},
        CookieCase{"secureNeverOverPlainHttp", {{"/a", "s=1; Path=/; Secure"}}, "127.0.0.2", "/a", ""},
        CookieCase{"noNameIgnored", {{"/a", "=1; Path=/"}}, "127.0.0.2", "/a", ""}),
    [](const auto& info) { return std::string(info.param.name); });
