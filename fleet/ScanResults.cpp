/*
 * Serves a scan at both ends: before it, the passwords of listed devices are gathered into a
 * lookup by address; after it, a hit becomes a new inventory entry.
 */
#include "fleet/ScanResults.h"

#include "base/AppSettings.h"
#include "fleet/Inventory.h"
#include "fleet/PasswordStore.h"

#include <QHash>

namespace ScanResults {

std::function<std::optional<QString>(const QString& ip)> passwords(const Inventory& inventory, PasswordStore& store,
                                                                   const std::optional<QString>& given, int port)
{
    QHash<QString, QString> known;
    bool keyring = !given;
    for (const FleetDevice& device : inventory.list()) {
        if (device.port != port)
            continue;
        // After a failed read this value also stands for the device whose read failed, and the
        // store is not asked again.
        QString password = given.value_or(AppSettings::factoryPassword());
        if (keyring) {
            const PasswordStore::ReadResult read = store.read(PasswordStore::passwordKey(device.name));
            if (read.lookup == PasswordStore::Lookup::Found)
                password = read.password;
            else if (read.lookup == PasswordStore::Lookup::Failed)
                keyring = false;  // no keyring now: the factory password for the rest
        }
        known.insert(device.ip, password);
    }
    // The map is captured by value, so the lookup needs neither the inventory nor the store later,
    // and concurrent calls just read it.
    return [known](const QString& ip) -> std::optional<QString> {
        const auto it = known.constFind(ip);
        if (it == known.constEnd())
            return std::nullopt;
        return *it;
    };
}

std::optional<FleetDevice> add(Inventory& inventory, const ScanHit& hit, QString* error)
{
    // Returns without touching `error`, which is how a caller tells a listed terminal from a
    // failed add.
    if (inventory.findByAddress(hit.ip, hit.port))
        return std::nullopt;
    FleetDevice device;
    device.name = hit.serial.isEmpty() || inventory.find(hit.serial) ? hit.ip : hit.serial;
    device.ip = hit.ip;
    device.port = hit.port;
    device.serial = hit.serial;
    if (!inventory.add(device, error))
        return std::nullopt;
    return device;
}

}  // namespace ScanResults
