#pragma once

#include <QString>
#include <optional>

// The one reading of an IPv4 address Miravel accepts from a person, a file or a command line: four decimal
// numbers 0-255 separated by dots, without leading zeros. The short and octal forms that inet_aton and
// QHostAddress take ("127.1", "10.1", "127.0.0.011") are refused, since they name another host than the
// one the reader meant.
namespace Ipv4Address {

std::optional<quint32> parse(const QString& text);
bool isValid(const QString& text);
QString text(quint32 address);

// "\"127.1\" is not an IPv4 address; write four numbers 0-255 without leading zeros, e.g. 192.168.1.20"
QString refusal(const QString& text);

}  // namespace Ipv4Address
