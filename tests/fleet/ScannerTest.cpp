#include "fleet/Scanner.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/SimGroup.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

// Only 127.0.12.32/27 is scanned here: three terminals, an HTTP server that is no terminal, a JSON server
// that is none either.
TEST(ScannerTest, FindsTheTerminalsOfALoopbackRangeAndNothingElse)
{
    SimGroup sims;
    std::string error;
    for (const char* host : {"127.0.12.40", "127.0.12.41", "127.0.12.42"})
        ASSERT_TRUE(sims.start(host, "scan-pass", &error)) << error;
    ScriptedPeer webPage("127.0.12.43", 8090);
    webPage.setDefaultReply(ScriptedReply{200, "OK", "<html>hello</html>"});
    ScriptedPeer otherJson("127.0.12.44", 8090);
    otherJson.setDefaultReply(ScriptedReply{200, "OK", "{\"status\":\"up\"}"});

    ScanOptions options;
    options.hostLimit = std::chrono::milliseconds(2000);
    std::mutex askedMutex;
    QStringList asked;
    options.passwordFor = [&](const QString& ip) -> std::optional<QString> {
        std::lock_guard<std::mutex> lock(askedMutex);  // the scan asks from several threads at once
        asked << ip;
        if (ip == QLatin1String("127.0.12.42"))
            return std::nullopt;  // nobody knows this one's password
        return QStringLiteral("scan-pass");
    };
    Scanner scanner(options);
    QList<ScanHit> streamed;
    ScanProgress last;
    scanner.setHitSink([&](const ScanHit& hit) { streamed << hit; });
    scanner.setProgressSink([&](const ScanProgress& p) { last = p; });

    QString parseError;
    const auto ranges = Scanner::parseRanges({QStringLiteral("127.0.12.32/27")}, false, &parseError);
    ASSERT_TRUE(ranges) << parseError.toStdString();
    const QList<ScanHit> hits = scanner.run(*ranges);

    std::map<QString, QString> serials;
    for (const ScanHit& hit : hits)
        serials[hit.ip] = hit.serial;
    const std::map<QString, QString> expected{{QStringLiteral("127.0.12.40"), QStringLiteral("SIM-40")},
                                              {QStringLiteral("127.0.12.41"), QStringLiteral("SIM-41")},
                                              {QStringLiteral("127.0.12.42"), QString()}};
    EXPECT_EQ(serials, expected);
    EXPECT_EQ(streamed.size(), hits.size());
    EXPECT_EQ(last.total, 30u);
    EXPECT_EQ(last.tried, 30u);
    EXPECT_EQ(last.found, 3);
    // Passwords went only to what answered like a terminal.
    asked.sort();
    EXPECT_EQ(
        asked,
        (QStringList{QStringLiteral("127.0.12.40"), QStringLiteral("127.0.12.41"), QStringLiteral("127.0.12.42")}));
    for (const RecordedRequest& request : webPage.requests())
        EXPECT_EQ(request.target, "/getDeviceKey?pass=");
}

TEST(ScannerTest, RangesAreCheckedAndLargeOnesNeedForce)
{
    struct Case {
        QString text;
        bool force;
        bool ok;
        quint64 hosts;
    };
    const Case cases[] = {
        {QStringLiteral("127.0.12.0/24"), false, true, 254},
        {QStringLiteral("127.0.12.7"), false, true, 1},
        {QStringLiteral("127.0.12.6/31"), false, true, 2},
        {QStringLiteral("127.0.12.77/30"), false, true, 2},
        {QStringLiteral("127.0.0.0/16"), false, true, 65534},
        {QStringLiteral("127.0.0.0/15"), false, false, 0},
        {QStringLiteral("127.0.0.0/15"), true, true, 131070},
        {QStringLiteral("127.0.12.0/33"), false, false, 0},
        {QStringLiteral("localhost"), false, false, 0},
        {QStringLiteral("::1/128"), false, false, 0},
        // The forms inet_aton reads as other hosts, and prefixes written oddly.
        {QStringLiteral("127.1"), false, false, 0},
        {QStringLiteral("10.1/32"), false, false, 0},
        {QStringLiteral("127.0.0.011"), false, false, 0},
        {QStringLiteral("127.0.12.0/024"), false, false, 0},
        {QStringLiteral("127.0.12.0/"), false, false, 0},
        // A /8 at most, and only with force; more is refused whatever is said.
        {QStringLiteral("10.0.0.0/8"), true, true, 16777214},
        {QStringLiteral("10.0.0.0/7"), true, false, 0},
        {QStringLiteral("0.0.0.0/0"), true, false, 0},
    };
    for (const Case& c : cases) {
        QString error;
        const auto ranges = Scanner::parseRanges({c.text}, c.force, &error);
        EXPECT_EQ(ranges.has_value(), c.ok) << c.text.toStdString() << " " << error.toStdString();
        if (ranges && c.ok) {
            EXPECT_EQ(ranges->first().hostCount(), c.hosts) << c.text.toStdString();
        }
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// A host's whole exchange is bounded by the reply limit, not only its silences: a reply that trickles in a
// byte at a time (well within any idle limit) does not make a terminal of it, nor does an oversized one.
TEST(ScannerTest, ATricklingOrOversizedHostIsNoTerminal)
{
    const std::string body = "{\"success\":true,\"data\":\"SIM-TRICKLE\"}";
    ScriptedPeer trickler("127.0.12.50", 8090);
    ScriptedReply slow;
    slow.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    slow.trickleMs = 20;  // about two seconds in all, each byte far inside the idle limit
    trickler.setDefaultReply(slow);
    ScriptedPeer oversized("127.0.12.51", 8090);
    oversized.setDefaultReply(
        ScriptedReply{200, "OK", "{\"success\":false,\"pad\":\"" + std::string(32 * 1024, 'x') + "\"}"});
    SimGroup sims;
    std::string error;
    ASSERT_TRUE(sims.start("127.0.12.52", "scan-pass", &error)) << error;

    ScanOptions options;
    options.hostLimit = std::chrono::milliseconds(2000);
    options.replyLimit = std::chrono::milliseconds(400);
    Scanner scanner(options);
    QString parseError;
    const auto ranges =
        Scanner::parseRanges({QStringLiteral("127.0.12.48/30"), QStringLiteral("127.0.12.52")}, false, &parseError);
    ASSERT_TRUE(ranges) << parseError.toStdString();
    const QList<ScanHit> hits = scanner.run(*ranges);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().ip, QStringLiteral("127.0.12.52"));
    EXPECT_EQ(trickler.requests().size(), 1u);
}

TEST(ScannerTest, LocalSubnetsAreAtMostSlash22AndNeverLoopback)
{
    for (const Ipv4Range& range : Ipv4Range::localSubnets()) {
        EXPECT_GE(range.prefix, 22) << range.text().toStdString();
        EXPECT_NE(range.network >> 24, 127u) << range.text().toStdString();
    }
}

}  // namespace
