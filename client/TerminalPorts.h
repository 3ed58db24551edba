#pragma once

#include <QtGlobal>

// The ports of a terminal's own services, unless a device was set up with another LAN port.
namespace TerminalPorts {

inline constexpr quint16 kLan = 8090;  // the HTTP interface
inline constexpr quint16 kFtp = 8010;  // the photo FTP service

}  // namespace TerminalPorts
