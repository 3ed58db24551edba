/*
 * Asks the system's routing which local IPv4 address leads to a given one: it connects a UDP
 * socket to that address and reads the socket's own end back. A failure at any stage gives an
 * empty string.
 */
#include "fleet/PcAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace PcAddress {

QString towards(const QString& ip)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(9);
    // Only numeric IPv4 text parses; a host name or an IPv6 address ends here, before a socket is
    // opened.
    if (::inet_pton(AF_INET, ip.toLatin1().constData(), &remote.sin_addr) != 1)
        return QString();
    // Connecting a datagram socket only picks the route and the source address; no packet leaves.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QString();
    QString address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The local address is filled in by connect, so getsockname is asked only after it succeeds.
    // On failure `address` stays empty and the socket is still closed.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
            address = QString::fromLatin1(text);
    }
    ::close(fd);
    return address;
}

}  // namespace PcAddress
