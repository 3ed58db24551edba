#pragma once

#include "fleet/FleetDevice.h"
#include "fleet/Scanner.h"

#include <optional>

class Inventory;
class PasswordStore;

// What the scan's users share: the passwords a scan may read serials with, and taking a find into the list.
namespace ScanResults {

// For `ScanOptions::passwordFor`: a password only for an address (and port) that is in the device list
// already, since a scan meets hosts nobody vouched for: the run's password when given, else that device's
// keyring entry, else the factory password. Every other host gets none. Reads the store now, on the calling
// thread.
std::function<std::optional<QString>(const QString& ip)> passwords(const Inventory& inventory, PasswordStore& store,
                                                                   const std::optional<QString>& given, int port);

// What a scan line says of a host's serial: the serial, or that it stays unknown until the host is added.
inline constexpr const char* kSerialUnknown = "serial unknown until added";

// Adds a found terminal under its serial (its address when the serial is unknown or taken). nullopt when it
// is in the list already, or with `error` set when it cannot be added.
std::optional<FleetDevice> add(Inventory& inventory, const ScanHit& hit, QString* error);

}  // namespace ScanResults
