/*
 * Scrapes a running CallbackListener over loopback and checks both the syntax and the numbers of
 * what GET /metrics returns. parseExposition turns a reply body into samples and fails the test on
 * malformed text; valueOf then picks one series out of them. The first test compares scrapes taken
 * around a fixed run of requests, so adding, dropping or reordering a request changes the expected
 * counts. The second checks who may read the metrics, first as a plain rule and then through a
 * live listener, and that one site label reaches every series.
 */
#include "intake/CallbackListener.h"
#include "intake/EventJournal.h"
#include "intake/ListenerLimits.h"
#include "intake/PrometheusText.h"
#include "tests/intake/IntakeProbes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <sstream>

// GET /metrics on the listener, read by the rules of the Prometheus text format (127.0.23.7).

namespace {

// One line of the reply. Label values stay as written on the wire, escapes included, so expected
// values in the tests carry the backslashes too.
struct Sample {
    std::string name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Parses `text` as the text exposition format and fails the test on any line that breaks its rules: names,
// label syntax and escapes, values, one TYPE per family before its samples, histograms' buckets.
std::vector<Sample> parseExposition(const std::string& text)
{
    static const std::regex kName("[a-zA-Z_:][a-zA-Z0-9_:]*");
    static const std::regex kHelp("# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*");
    static const std::regex kType("# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)");
    // Group 1 is the name, group 3 the text between the braces and group 4 the value. The value is
    // any run without spaces here and is checked as a number later; a timestamp after it would
    // make the whole line fail to match.
    static const std::regex kSample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*)\})? ([^ ]+))");
    // The closing quote is written with a backslash because a bare quote after the parenthesis
    // would end the raw string.
    static const std::regex kLabel(R"(([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)\")");
    std::map<std::string, std::string> types;
    std::set<std::string> sampled;
    std::vector<Sample> samples;
    EXPECT_TRUE(!text.empty() && text.back() == '\n') << "the text ends with a line feed";
    std::istringstream lines(text);
    std::string line;
    std::string family;
    while (std::getline(lines, line)) {
        std::smatch match;
        // Help text is only checked for its form. Any comment line that is neither HELP nor TYPE
        // falls through and is reported as not being a sample.
        if (std::regex_match(line, match, kHelp))
            continue;
        if (std::regex_match(line, match, kType)) {
            family = match[1];
            EXPECT_EQ(types.count(family), 0u) << "a second TYPE for " << family;
            EXPECT_EQ(sampled.count(family), 0u) << "TYPE after samples of " << family;
            types[family] = match[2];
            continue;
        }
        if (!std::regex_match(line, match, kSample)) {
            ADD_FAILURE() << "not a sample: " << line;
            continue;
        }
        Sample sample;
        sample.name = match[1];
        // Empty when the line has no braces. It is a named copy because the iterator below keeps
        // pointing into it.
        const std::string labels = match[3];
        for (auto it = std::sregex_iterator(labels.begin(), labels.end(), kLabel); it != std::sregex_iterator(); ++it)
            sample.labels[(*it)[1]] = (*it)[2];
        const std::string value = match[4];
        char* end = nullptr;
        // strtod is skipped for the two infinities, which leaves end null; the next line therefore
        // accepts them by their text. For other values end must sit on the terminating zero, so
        // "3x" fails.
        sample.value = value == "+Inf" ? INFINITY : value == "-Inf" ? -INFINITY : std::strtod(value.c_str(), &end);
        EXPECT_TRUE(value == "+Inf" || value == "-Inf" || value == "NaN" || (end && *end == 0)) << line;
        // Histogram series carry suffixes that their TYPE line lacks:
        // miravel_journal_commit_seconds_count has no TYPE, so it is cut to
        // miravel_journal_commit_seconds. A name that has its own TYPE is left whole, even if it
        // ends in _count.
        std::string base = sample.name;
        for (const char* suffix : {"_bucket", "_sum", "_count"})
            if (!types.count(base) && base.size() > strlen(suffix) &&
                base.compare(base.size() - strlen(suffix), strlen(suffix), suffix) == 0)
                base.resize(base.size() - strlen(suffix));
        // family is the latest TYPE seen, so the samples of a family must follow it without
        // another family in between, and a sample ahead of the first TYPE fails.
        EXPECT_EQ(base, family) << "a sample outside its family: " << line;
        EXPECT_TRUE(sample.name.rfind("miravel_", 0) == 0 || sample.name.rfind("process_", 0) == 0) << line;
        sampled.insert(base);
        samples.push_back(sample);
    }
    // Histograms: buckets ascend, counts never fall, and +Inf equals _count.
    for (const auto& [name, type] : types) {
        if (type != "histogram")
            continue;
        // The start values lie below any real count. infinite and count start out different, so a
        // histogram without a +Inf bucket or without a _count fails the comparison at the end.
        double last = -1;
        double lastBound = -INFINITY;
        double infinite = -1;
        double count = -2;
        for (const Sample& s : samples) {
            if (s.name == name + "_bucket") {
                // at() and stod throw when a bucket has no le label or its bound is not a number.
                const double bound = s.labels.at("le") == "+Inf" ? INFINITY : std::stod(s.labels.at("le"));
                // Bounds must rise strictly, while counts may repeat because buckets are
                // cumulative: bounds 0.1, 0.5, +Inf with counts 2, 2, 7 pass, and _count must then
                // be 7.
                EXPECT_GT(bound, lastBound) << name;
                EXPECT_GE(s.value, last) << name;
                lastBound = bound;
                last = s.value;
                if (std::isinf(bound)) {
                    infinite = s.value;
                    lastBound = -INFINITY;  // the next label set starts over
                    last = -1;
                }
            } else if (s.name == name + "_count") {
                count = s.value;
            }
        }
        EXPECT_EQ(infinite, count) << name;
    }
    return samples;
}

// Value of the first series with this name and exactly these labels; one label more or less is no
// match. A missing series is recorded as a failure, and -1 merely lets the test run on.
double valueOf(const std::vector<Sample>& samples, const std::string& name,
               const std::map<std::string, std::string>& labels = {})
{
    for (const Sample& s : samples)
        if (s.name == name && s.labels == labels)
            return s.value;
    ADD_FAILURE() << "no " << name;
    return -1;
}

}  // namespace

TEST(ListenerMetricsTest, MetricsFollowTheTextFormatAndTheirCountersMove)
{
    QTemporaryDir dir;
    EventJournal journal;
    QString error;
    ASSERT_TRUE(journal.open(dir.filePath(QStringLiteral("events.db")), &error)) << error.toStdString();
    QueueDisplay display;
    // Declared after the journal and the display, so it is destroyed before the two objects it was
    // given.
    CallbackListener listener(display);
    listener.setJournal(&journal);
    // A host's families go through the same writer, label values with every character that needs escaping.
    listener.setMoreMetrics([](PrometheusText& out) {
        out.family("miravel_forward_lag_events", "gauge", "Rows waiting.\nSecond line \\ too.");
        // The sink holds two quotes, a backslash and a real line feed, the three characters that
        // need escaping in a label value.
        out.sample("miravel_forward_lag_events", {{"sink", "http://h/\"q\"\\\n"}}, 3);
    });
    // Port 0 lets the system pick a free port, which is why the requests ask listener.port().
    listener.setAddress(QStringLiteral("127.0.23.7"), 0);
    ASSERT_TRUE(listener.start(&error)) << error.toStdString();
    // Uses EXPECT throughout, since ASSERT cannot be used in a function that returns a value. Each
    // call is also a request the listener counts, so an extra scrape shifts the /metrics count
    // checked below.
    auto scrape = [&] {
        const RawReply reply =
            rawExchange(listener.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.23.7");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), PrometheusText::kContentType);
        return parseExposition(reply.body);
    };
    const std::vector<Sample> before = scrape();
    const std::map<std::string, std::string> attendanceOk{{"route", "/attendance"}, {"status", "200"}};
    // The series must already be there at zero before the first request; valueOf would fail if it
    // were absent.
    EXPECT_EQ(valueOf(before, "miravel_http_requests_total", attendanceOk), 0);
    EXPECT_EQ(valueOf(before, "miravel_forward_lag_events", {{"sink", "http://h/\\\"q\\\"\\\\\\n"}}), 3);

    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(rawExchange(listener.port(),
                              formPost("/attendance", "deviceKey=K&personId=P&time=" + std::to_string(i)), "127.0.23.7")
                      .status,
                  200);
    // Each answered before the next was sent: five groups of one row.
    const std::vector<Sample> answered = scrape();
    EXPECT_EQ(valueOf(answered, "miravel_journal_groups_total"), 5);
    EXPECT_EQ(valueOf(answered, "miravel_journal_group_rows_total"), 5);
    // No personId, and a time that is not a number: counted as a rejected event although the HTTP
    // answer is 200.
    rawExchange(listener.port(), formPost("/attendance", "deviceKey=K&time=soon"), "127.0.23.7");
    rawExchange(listener.port(), formPost("/heartbeat", "deviceKey=K&time=1&personCount=1&faceCount=1&ip=x"),
                "127.0.23.7");
    // A path the listener does not know is counted under the route "other", not under its own
    // text.
    rawExchange(listener.port(), formPost("/nowhere", ""), "127.0.23.7");
    journal.close();  // the next record cannot be kept: 503
    rawExchange(listener.port(), formPost("/attendance", "deviceKey=K&personId=P&time=9"), "127.0.23.7");

    const std::vector<Sample> after = scrape();
    EXPECT_EQ(valueOf(after, "miravel_http_requests_total", attendanceOk), 6);  // the rejected one got 200 too
    EXPECT_EQ(valueOf(after, "miravel_http_requests_total", {{"route", "/attendance"}, {"status", "503"}}), 1);
    EXPECT_EQ(valueOf(after, "miravel_http_requests_total", {{"route", "other"}, {"status", "404"}}), 1);
    EXPECT_EQ(valueOf(after, "miravel_http_requests_total", {{"route", "/metrics"}, {"status", "200"}}),
              2);  // the two scrapes before this one
    // Five from the loop plus the one sent after the journal was closed: it was a valid event,
    // even though it was answered 503. The request count of 6 above is a different six, with the
    // rejected one in its place.
    EXPECT_EQ(valueOf(after, "miravel_events_total", {{"kind", "attendance"}, {"status", "accepted"}}), 6);
    EXPECT_EQ(valueOf(after, "miravel_events_total", {{"kind", "attendance"}, {"status", "rejected"}}), 1);
    EXPECT_EQ(valueOf(after, "miravel_events_total", {{"kind", "heartbeat"}, {"status", "accepted"}}), 1);
    // Five from the loop and two from the requests sent before the close; the record that could
    // not be kept adds nothing here.
    EXPECT_EQ(valueOf(after, "miravel_journal_commits_total", {{"result", "committed"}}), 7);
    EXPECT_EQ(valueOf(after, "miravel_journal_commit_seconds_count"), 7);

    // The standard process families tell this process, read against what the test itself sees of it.
    EXPECT_EQ(valueOf(after, "miravel_build_info", {{"version", MIRAVEL_VERSION}}), 1);
    // The listener runs inside the test process, so these figures describe the test itself. time()
    // drops the fraction of a second, hence the extra second allowed; the lower bound catches a
    // zero or a time counted from boot.
    const double started = valueOf(after, "process_start_time_seconds");
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_LE(started, now + 1);
    EXPECT_GT(started, now - 3600);
    // At least 1 MiB: a size left in kilobytes, say 20000, would fail.
    EXPECT_GT(valueOf(after, "process_resident_memory_bytes"), 1 << 20);
    EXPECT_GE(valueOf(after, "process_virtual_memory_bytes"), valueOf(after, "process_resident_memory_bytes"));
    EXPECT_GE(valueOf(after, "process_cpu_seconds_total"), 0);
    const double fds = valueOf(after, "process_open_fds");
    // The three standard streams are normally open, besides the listener's socket.
    EXPECT_GE(fds, 3);
    EXPECT_GE(valueOf(after, "process_max_fds"), fds);
    listener.stop();
}

TEST(ListenerMetricsTest, TheMetricsSettingDecidesWhoReadsAndTheSiteLabelsEverySeries)
{
    // peer is the client's address as text, the form mayReadMetrics takes.
    struct Case {
        ListenerLimits::MetricsAccess access;
        const char* peer;
        bool allowed;
    };
    using enum ListenerLimits::MetricsAccess;
    const Case cases[] = {
        {On, "192.168.1.5", true},
        {Off, "127.0.0.1", false},
        {Loopback, "127.0.0.1", true},
        {Loopback, "127.200.3.4", true},
        {Loopback, "::1", true},
        {Loopback, "::ffff:127.0.0.9", true},
        {Loopback, "192.168.1.5", false},
        {Loopback, "::ffff:10.0.0.1", false},
        {Loopback, "fe80::1", false},
        {Loopback, "128.0.0.1", false},
        {Loopback, "", false},
        {Loopback, "localhost", false},
    };
    for (const Case& c : cases) {
        ListenerLimits limits;
        limits.metrics = c.access;
        EXPECT_EQ(limits.mayReadMetrics(c.peer), c.allowed) << c.peer;
    }

    // Against a running listener: off answers 404 as for any unknown path; the site labels every series.
    for (const auto access : {Off, Loopback}) {
        QueueDisplay display;
        CallbackListener listener(display);
        ListenerLimits limits;
        limits.metrics = access;
        // The quotes check that the site value is escaped like any other label value.
        limits.site = "north \"gate\"";
        listener.setLimits(limits);
        listener.setMoreMetrics([](PrometheusText& out) {
            out.family("miravel_forward_lag_events", "gauge", "Rows waiting.");
            out.sample("miravel_forward_lag_events", {{"sink", "mqtt://h:1883"}}, 3);
        });
        listener.setAddress(QStringLiteral("127.0.23.7"), 0);
        QString error;
        ASSERT_TRUE(listener.start(&error)) << error.toStdString();
        const RawReply reply =
            rawExchange(listener.port(), "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.23.7");
        if (access == Off) {
            EXPECT_EQ(reply.status, 404);
            // The refusal must not carry any metric text in its body either.
            EXPECT_EQ(reply.body.find("miravel_"), std::string::npos) << reply.body;
            continue;
        }
        ASSERT_EQ(reply.status, 200);
        const std::vector<Sample> samples = parseExposition(reply.body);
        // Without samples the loop below would pass having checked nothing.
        ASSERT_FALSE(samples.empty());
        // A missing label is compared as an empty string, so it shows up as a failure naming the
        // series instead of an exception. The process families and the host's own family are held
        // to this too.
        for (const Sample& sample : samples)
            EXPECT_EQ(sample.labels.count("site") ? sample.labels.at("site") : "", "north \\\"gate\\\"") << sample.name;
        EXPECT_EQ(
            valueOf(samples, "miravel_forward_lag_events", {{"site", "north \\\"gate\\\""}, {"sink", "mqtt://h:1883"}}),
            3);
        // The label map sorts its keys and loses the written order, so the raw body is searched to
        // show that site comes first.
        EXPECT_NE(reply.body.find("miravel_forward_lag_events{site=\"north \\\"gate\\\"\",sink="), std::string::npos);
    }
}
