#pragma once

#include <QList>
#include <QString>
#include <optional>

// A CIDR range of IPv4 addresses ("192.168.1.0/24", or one address), and the hosts a scan tries in it.
struct Ipv4Range {
    quint32 network = 0;
    int prefix = 32;

    static std::optional<Ipv4Range> parse(const QString& text, QString* error);
    QString text() const;
    // Every address but the network and broadcast addresses (all of them for a /31 or /32).
    quint32 firstHost() const;
    quint32 lastHost() const;
    quint64 hostCount() const { return quint64(lastHost()) - firstHost() + 1; }

    static QString addressText(quint32 address);

    // The PC's own IPv4 subnets (up, not loopback), each cut down to the /22 around the PC's address.
    static QList<Ipv4Range> localSubnets();
};
