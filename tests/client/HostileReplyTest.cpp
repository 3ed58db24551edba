/*
 * Checks how the client deals with unusual bytes in both directions. In the table, a scripted peer
 * on the terminal's port sends a broken, oversized or endless reply; the call must fail with the
 * right fault code, and the next call on the same client must succeed. The two tests at the end
 * look at the request instead: odd keys and names must reach the peer as plain data that changes
 * neither the path nor the JSON.
 */
#include "client/CloudOperation.h"
#include "client/FaceClient.h"
#include "client/WireFormat.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestTexts.h"

#include <gtest/gtest.h>

// Peers that answer in ways no terminal should: every one ends the exchange with a clear fault of its own kind,
// and the client goes on working on a new connection.
namespace {

constexpr const char* kTerminal = "127.0.10.20";
// Used with port 0, so the system picks a free port and the client learns it from baseUrl().
constexpr const char* kPlatform = "127.0.10.21";

using Code = TransportFault::Code;

// One bad reply with the limits it runs under and the fault code and message it must lead to.
struct HostileReply {
    const char* name;
    ScriptedReply reply;
    HttpLimits limits;
    Code code;
    // Only the start of rltMsg; the two header cases stop before the part that follows "is".
    std::string message;
};

void PrintTo(const HostileReply& c, std::ostream* os)
{
    *os << c.name;
}

HttpLimits limits(int readMs, int totalMs)
{
    HttpLimits result;
    result.connect = std::chrono::milliseconds(2000);
    result.read = std::chrono::milliseconds(readMs);
    result.total = std::chrono::milliseconds(totalMs);
    return result;
}

// The text goes out byte for byte, with no header added, and the peer closes afterwards. A
// trickleMs above 0 makes it pause between bytes.
ScriptedReply raw(std::string text, int trickleMs = 0)
{
    ScriptedReply reply;
    reply.raw = std::move(text);
    reply.closeAfter = true;
    reply.trickleMs = trickleMs;
    return reply;
}

// The reply is well formed apart from its size, so only the amount of header can be the fault. For
// 100000 lines that comes to about 1.7 million bytes.
std::string manyHeaders(int count)
{
    std::string text = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < count; ++i)
        text += "X-Filler: " + std::to_string(i) + "\r\n";
    return text + "Content-Length: 2\r\n\r\n{}";
}

class HostileReplies : public ::testing::TestWithParam<HostileReply> { };

}  // namespace

TEST_P(HostileReplies, EndTheExchangeWithAFaultOfTheirKind)
{
    const HostileReply& c = GetParam();
    ScriptedPeer peer(kTerminal, 8090);
    peer.queueReply(c.reply);
    TFaceClient client;
    CallOutcome outcome;
    // Offline_openDoor returns only a bool; the fault code comes through the exchange record.
    client.setExchangeObserver([&outcome](const ExchangeRecord& record) { outcome = record.outcome; });
    client.setHttpLimits(c.limits);
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    EXPECT_FALSE(client.Offline_openDoor());
    EXPECT_EQ(s(client.rltMsg).substr(0, c.message.size()), c.message) << s(client.rltMsg);
    EXPECT_EQ(outcome.fault.code, c.code) << s(client.rltMsg);
    EXPECT_TRUE(outcome.noReply());
    // Queued only now, so the first call could not have received it. The peer has closed the old
    // connection, so this call needs a new one.
    peer.queueJson("{\"success\":true}");
    EXPECT_TRUE(client.Offline_openDoor()) << s(client.rltMsg);
}

// The trickled reply has 78 bytes at 40 ms each, about 3 seconds in all: far beyond the total of
// 500 ms, though each pause is far below the read limit of 5000 ms. "ZZ" is no hexadecimal chunk
// size. The two header cases reach the same fault by many short lines and by a single long one.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileReplies,
    ::testing::Values(
        // Each byte comes well within the read limit; only the total limit ends the reply.
        HostileReply{
            "tricklingReply",
            raw("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"success\":true,\"msg\":\"slowly, slowly\"}", 40),
            limits(5000, 500), Code::TotalTimedOut, "No whole reply within 500 ms (127.0.10.20:8090)"},
        HostileReply{
            "badChunkedEncoding", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n{}\r\n0\r\n\r\n"),
            limits(5000, 60000), Code::MalformedReply, "The reply's chunked encoding is invalid (127.0.10.20:8090)"},
        HostileReply{"hundredThousandHeaders", raw(manyHeaders(100000)), limits(5000, 60000), Code::HeaderTooLarge,
                     "The reply's header is "},
        HostileReply{"megabyteHeaderLine",
                     raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\n{}"),
                     limits(5000, 60000), Code::HeaderTooLarge, "The reply's header is "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileInput, DotSegmentsStaySegmentsOfTheirOwn)
{
    ScriptedPeer platform(kPlatform, 0);
    platform.setDefaultReply({200, "OK", "{\"result\":1,\"msg\":\"ok\",\"data\":\"TOKEN\"}"});
    TFaceClient client;
    client.UrlRoot = QString::fromStdString(platform.baseUrl());
    client.appId = QStringLiteral("APP1");
    // Sent bare, "/v1/APP1/device/.." would shrink to "/v1/APP1/" wherever the path is normalized
    // and so name something else. Three dots have no such meaning and go out unchanged.
    for (const auto& [key, path] : {std::pair{"..", "/v1/APP1/device/%2E%2E"}, std::pair{".", "/v1/APP1/device/%2E"},
                                    std::pair{"...", "/v1/APP1/device/..."}}) {
        EXPECT_TRUE(client.DeleteDevice(QString::fromLatin1(key))) << s(client.rltMsg);
        EXPECT_EQ(platform.lastRequest().path, path);
    }
}

TEST(HostileInput, ControlCharactersInANameGoOutEscaped)
{
    ScriptedPeer peer(kTerminal, 8090);
    peer.setDefaultReply({200, "OK", "{\"success\":true,\"data\":{\"id\":\"1\"}}"});
    TFaceClient client;
    client.Offline_initialize(QString::fromLatin1(kTerminal), QStringLiteral("pw"));
    QString guid, reData;
    // Holds a line break, the control character U+0001 and a tab between ordinary letters that are
    // not ASCII.
    const QString name = QStringLiteral("王\r\n小") + QChar(1) + QStringLiteral("明\t");
    EXPECT_TRUE(client.Offline_personCreate(QStringLiteral("1"), name, QString(), guid, reData));
    const std::string body = peer.lastRequest().body;
    // Skips the 7 characters of "person=" and takes the rest of the body, then undoes the form
    // encoding, so the checks below see the JSON itself.
    const std::string person =
        WireFormat::formDecode(QByteArray::fromStdString(body.substr(body.find("person=") + 7))).toStdString();
    EXPECT_NE(person.find("\\u4e0d"), 0u);
    EXPECT_NE(person.find("\\r\\n"), std::string::npos) << person;
    EXPECT_NE(person.find("\\u0001"), std::string::npos) << person;
    EXPECT_NE(person.find("\\t"), std::string::npos) << person;
    // JSON allows no raw control characters inside strings. The cast matters: bytes of the Chinese
    // letters are above 0x7F and would be negative where char is signed, failing the comparison.
    for (const char c : person)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << person;
}
