/*
 * Finds the device at an address, writes the serial into its row through Inventory and tells in
 * the returned Change what happened. The list is opened for this one call, and the kind becomes
 * filled or replaced only after the update has succeeded.
 */
#include "fleet/InventorySerial.h"

#include "fleet/Inventory.h"

#include <QFileInfo>

InventorySerial::Change InventorySerial::record(const QString& ip, int port, const QString& serial,
                                                const QString& inventoryPath)
{
    Change change;
    // Tested before open(), whose schema steps would make the list.
    if (serial.trimmed().isEmpty() || !QFileInfo::exists(inventoryPath))
        return change;
    Inventory inventory;
    if (!inventory.open(inventoryPath, &change.error)) {
        change.kind = Kind::Failed;
        return change;
    }
    std::optional<FleetDevice> device = inventory.findByAddress(ip, port);
    if (!device || device->serial == serial)
        return change;
    change.name = device->name;
    change.previous = device->serial;
    device->serial = serial;
    if (!inventory.update(*device, &change.error)) {
        change.kind = Kind::Failed;
        return change;
    }
    change.kind = change.previous.isEmpty() ? Kind::Filled : Kind::Replaced;
    return change;
}
