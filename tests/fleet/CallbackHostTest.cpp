/*
 * Checks which address replaces {pc} in a plan's URLs. For each row of a table the test parses a
 * one-step plan, hands PlanTask a CallbackHost made from the row's two hosts, and resolves the
 * plan for a loopback terminal; the chosen host, its source and the finished URL must all agree.
 * The last test checks the question the rule rests on, whether an address belongs to this PC.
 */
#include "fleet/CallbackHost.h"
#include "fleet/FleetTarget.h"
#include "fleet/PlanTask.h"

#include <gtest/gtest.h>

// The callback host rule, with no terminal contacted: addresses of 127.0.12.128 to .143.
namespace {

struct HostCase {
    const char* name;
    const char* listenerHost;
    const char* typedHost;
    const char* expected;
    CallbackHost::Source source;
};

const HostCase kCases[] = {
    {"listener address wins over a typed one", "127.0.12.128", "127.0.12.129", "127.0.12.128",
     CallbackHost::Source::ListenerHost},
    {"listener on every address, typed address of this PC", "0.0.0.0", "127.0.12.129", "127.0.12.129",
     CallbackHost::Source::Typed},
    {"no listener address, nothing typed", "", "", "127.0.0.1", CallbackHost::Source::Route},
    {"typed host that is not this PC's", "0.0.0.0", "10.255.12.66", "127.0.0.1", CallbackHost::Source::Route},
    {"typed name instead of an address", "0.0.0.0", "localhost", "127.0.0.1", CallbackHost::Source::Route},
    {"listener host that is no address", "not-an-address", "", "127.0.0.1", CallbackHost::Source::Route},
    // A short form names another host than it seems to: never a callback host.
    {"listener host in a short form", "127.1", "127.0.12.129", "127.0.12.129", CallbackHost::Source::Typed},
    {"typed host in a short form", "0.0.0.0", "127.1", "127.0.0.1", CallbackHost::Source::Route},
};

class CallbackHostRule : public testing::TestWithParam<HostCase> { };

TEST_P(CallbackHostRule, PlanStepsCarryTheChosenHost)
{
    const HostCase& c = GetParam();
    QString error;
    const std::optional<Plan> plan = Plan::fromJson(
        R"({"steps":[{"op":"setDeviceHeartBeat","args":{"url":"http://{pc}:9901/heartbeat"}}]})", QString(), &error);
    ASSERT_TRUE(plan) << error.toStdString();
    const PlanTask task(*plan, false,
                        CallbackHost(QString::fromLatin1(c.listenerHost), QString::fromLatin1(c.typedHost)));
    FleetTarget terminal;
    terminal.ip = QStringLiteral("127.0.12.130");
    const PlanTask::Resolved resolved = task.resolvedFor(terminal);
    ASSERT_TRUE(resolved.error.isEmpty()) << resolved.error.toStdString();
    ASSERT_TRUE(resolved.pc.has_value());
    EXPECT_EQ(resolved.pc->host.toStdString(), c.expected);
    EXPECT_EQ(resolved.pc->source, c.source);
    ASSERT_EQ(resolved.calls.size(), 1);
    // Arguments are name and value pairs, so second is the URL. value(0) on an empty list gives an
    // empty pair, which fails the comparison instead of reading out of range.
    EXPECT_EQ(resolved.calls[0].args.value(0).second.toStdString(),
              std::string("http://") + c.expected + ":9901/heartbeat");
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackHostRule, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and refuses duplicates, so two rows must differ in more than
                             // punctuation. "typed host in a short form" becomes
                             // typed_host_in_a_short_form.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(CallbackHost, AddressesOfThisPc)
{
    EXPECT_TRUE(CallbackHost::isThisPc(QStringLiteral("127.0.12.131")));
    // Holds as long as no network interface of the machine running the test carries this address.
    EXPECT_FALSE(CallbackHost::isThisPc(QStringLiteral("10.255.12.66")));
    EXPECT_FALSE(CallbackHost::isThisPc(QStringLiteral("0.0.0.0")));
    EXPECT_FALSE(CallbackHost::isThisPc(QString()));
}

}  // namespace
