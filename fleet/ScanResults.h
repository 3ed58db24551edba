#pragma once

#include "fleet/FleetDevice.h"
#include "fleet/Scanner.h"

#include <optional>

class Inventory;
class PasswordStore;

// What the scan's users share: the passwords a scan may read serials with, and taking a find into the list.
namespace ScanResults {

// For `ScanOptions::passwordFor`: the run's password when given; else each known device's keyring entry by
// its address, and the factory password for the rest. Reads the store now, on the calling thread.
std::function<std::optional<QString>(const QString& ip)> passwords(const Inventory& inventory, PasswordStore& store,
                                                                   const std::optional<QString>& given);

// Adds a found terminal under its serial (its address when the serial is unknown or taken). nullopt when it
// is in the list already, or with `error` set when it cannot be added.
std::optional<FleetDevice> add(Inventory& inventory, const ScanHit& hit, QString* error);

}  // namespace ScanResults
