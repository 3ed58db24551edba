#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// The ports of a terminal's own services, unless a device was set up with another LAN port.
namespace TerminalPorts {

inline constexpr quint16 kLan = 8090;  // the HTTP interface
inline constexpr quint16 kFtp = 8010;  // the photo FTP service

// "ip" or "ip:port" as a person types a terminal's address: the address and its LAN port.
inline std::pair<QString, int> splitAddress(const QString& typed)
{
    const qsizetype colon = typed.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return {typed, kLan};
    return {typed.left(colon), typed.mid(colon + 1).toInt()};
}

}  // namespace TerminalPorts
