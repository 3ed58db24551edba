#pragma once

#include <QString>

// This PC's address as a terminal sees it: the local address the system would send from towards `ip`
// (found without sending anything). Empty when there is no route.
namespace PcAddress {
QString towards(const QString& ip);
}
