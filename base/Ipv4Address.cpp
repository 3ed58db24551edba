/*
 * Converts between dotted text and a 32-bit number whose highest byte is the first part.
 */
#include "base/Ipv4Address.h"

#include <QStringList>

namespace Ipv4Address {

std::optional<quint32> parse(const QString& text)
{
    // split() keeps empty parts, so "1..2.3" yields four and is refused below for the empty one.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QString& part : parts) {
        // "0" passes, "00" and "01" do not. Three digits at most also keep `value` within 999, far
        // from overflow.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return std::nullopt;
        // 192.168 gives 192 * 256 + 168 = 49320 after two parts.
        address = (address << 8) | quint32(value);
    }
    return address;
}

bool isValid(const QString& text)
{
    return parse(text).has_value();
}

QString text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

QString refusal(const QString& text)
{
    return QStringLiteral("\"%1\" is not an IPv4 address; write four numbers 0-255 without leading zeros, "
                          "e.g. 192.168.1.20")
        .arg(text);
}

}  // namespace Ipv4Address
