#include "fleet/ScanResults.h"

#include "base/AppSettings.h"
#include "fleet/Inventory.h"
#include "fleet/PasswordStore.h"

#include <QHash>

namespace ScanResults {

std::function<std::optional<QString>(const QString& ip)> passwords(const Inventory& inventory, PasswordStore& store,
                                                                   const std::optional<QString>& given)
{
    QHash<QString, QString> known;
    if (!given) {
        for (const FleetDevice& device : inventory.list()) {
            const PasswordStore::ReadResult read = store.read(PasswordStore::passwordKey(device.name));
            if (read.lookup == PasswordStore::Lookup::Found)
                known.insert(device.ip, read.password);
            else if (read.lookup == PasswordStore::Lookup::Failed)
                break;  // no keyring now: the factory password alone
        }
    }
    const QString fallback = given.value_or(AppSettings::factoryPassword());
    return [known, fallback](const QString& ip) -> std::optional<QString> { return known.value(ip, fallback); };
}

std::optional<FleetDevice> add(Inventory& inventory, const ScanHit& hit, QString* error)
{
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
