/*
 * Checks that Ipv4Address::parse accepts just the plain dotted form and gives the address as a
 * 32-bit number, first part highest. A table of texts drives one parameterized test, and a second
 * test covers the way back to text and the refusal message.
 */
#include "base/Ipv4Address.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* text;
    std::optional<quint32> address;
};

class Ipv4AddressForms : public ::testing::TestWithParam<AddressCase> { };

// The short and octal forms inet_aton takes would send a password to another host than the one written.
TEST_P(Ipv4AddressForms, ReadsOnlyFourPlainDecimalParts)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(Ipv4Address::parse(QString::fromUtf8(c.text)), c.address) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Ipv4AddressForms,
    ::testing::Values(AddressCase{"127.0.0.1", 0x7f000001u}, AddressCase{"0.0.0.0", 0u},
                      AddressCase{"255.255.255.255", 0xffffffffu}, AddressCase{"192.168.1.20", 0xc0a80114u},
                      AddressCase{"127.1", std::nullopt}, AddressCase{"10.1", std::nullopt},
                      AddressCase{"127.0.0.011", std::nullopt}, AddressCase{"127.0.0.01", std::nullopt},
                      AddressCase{"256.0.0.1", std::nullopt}, AddressCase{"1.2.3.4.5", std::nullopt},
                      AddressCase{"1..3.4", std::nullopt}, AddressCase{"0x7f.0.0.1", std::nullopt},
                      AddressCase{" 1.2.3.4", std::nullopt}, AddressCase{"1.2.3.4 ", std::nullopt},
                      AddressCase{"+1.2.3.4", std::nullopt}, AddressCase{"1.2.3.1000", std::nullopt},
                      AddressCase{"١.٢.٣.٤", std::nullopt}, AddressCase{"", std::nullopt}));

TEST(Ipv4Address, WritesWhatItReadsAndShowsTheAcceptedForm)
{
    // The bytes c0, a8, 01 and 14 are 192, 168, 1 and 20.
    EXPECT_EQ(Ipv4Address::text(0xc0a80114u), QStringLiteral("192.168.1.20"));
    const QString refusal = Ipv4Address::refusal(QStringLiteral("127.1"));
    EXPECT_TRUE(refusal.contains(QStringLiteral("\"127.1\"")));
    EXPECT_TRUE(refusal.contains(QStringLiteral("192.168.1.20")));
}

}  // namespace
