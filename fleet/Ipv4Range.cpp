/*
 * Does CIDR arithmetic on addresses held as 32-bit numbers, for ranges typed as text and for those
 * of the PC's own interfaces. Both ways clear the host bits first, because the host bounds are
 * reckoned from `network` as the lowest address of the range.
 */
#include "fleet/Ipv4Range.h"

#include "base/Ipv4Address.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Prefix 0 is a case of its own, since shifting a 32-bit value by 32 is undefined in C++. Prefix
// 24 shifts by 8 and gives 0xFFFFFF00.
quint32 maskOf(int prefix)
{
    return prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
}

}  // namespace

std::optional<Ipv4Range> Ipv4Range::parse(const QString& text, QString* error)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    const std::optional<quint32> address = Ipv4Address::parse(parts.value(0));
    if (!address) {
        *error = Ipv4Address::refusal(parts.value(0));
        return std::nullopt;
    }
    int prefix = 32;
    if (parts.size() == 2) {
        const QString& bits = parts[1];
        // Takes one or two digits without a sign or leading zero. "024", "+24" and an empty part
        // become -1, while "33" passes here; the range test below refuses them all.
        static const QRegularExpression decimal(QStringLiteral("^(0|[1-9][0-9]?)$"));
        prefix = decimal.match(bits).hasMatch() ? bits.toInt() : -1;
    }
    if (parts.size() > 2 || prefix < 0 || prefix > 32) {
        *error = QStringLiteral("\"%1\" is not an IPv4 address or CIDR range (e.g. 192.168.1.0/24)").arg(text);
        return std::nullopt;
    }
    Ipv4Range range;
    range.prefix = prefix;
    range.network = *address & maskOf(prefix);
    return range;
}

QString Ipv4Range::text() const
{
    return QStringLiteral("%1/%2").arg(addressText(network)).arg(prefix);
}

quint32 Ipv4Range::firstHost() const
{
    return prefix >= 31 ? network : network + 1;
}

quint32 Ipv4Range::lastHost() const
{
    const quint32 broadcast = network | ~maskOf(prefix);
    return prefix >= 31 ? broadcast : broadcast - 1;
}

QString Ipv4Range::addressText(quint32 address)
{
    return Ipv4Address::text(address);
}

QList<Ipv4Range> Ipv4Range::localSubnets()
{
    QList<Ipv4Range> ranges;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.ip().isLoopback())
                continue;
            Ipv4Range range;
            range.prefix = std::clamp(entry.prefixLength(), 22, 32);
            range.network = entry.ip().toIPv4Address() & maskOf(range.prefix);
            // Two adapters on the same subnet give one range.
            const bool known = std::any_of(ranges.begin(), ranges.end(), [&](const Ipv4Range& r) {
                return r.network == range.network && r.prefix == range.prefix;
            });
            if (!known)
                ranges << range;
        }
    }
    return ranges;
}
