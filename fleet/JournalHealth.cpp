/*
 * Fetches the terminals' health entries from the event journal and derives lookups from them. Only
 * read touches the journal; the other functions work on the list it returned, so one read can
 * serve them all.
 */
#include "fleet/JournalHealth.h"

#include "fleet/FleetDevice.h"

#include <QFileInfo>

namespace JournalHealth {

std::vector<DeviceHealth> read(QString* error)
{
    const QString path = EventJournal::defaultPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    EventJournal journal;
    if (!journal.openReadOnly(path, error))
        return {};
    return journal.health(std::nullopt, 60000, error);
}

const DeviceHealth* find(const std::vector<DeviceHealth>& health, const FleetDevice& device)
{
    // The whole list is searched by serial before any address counts, so a terminal that changed
    // address is still found. The result points into the caller's list and is valid only as long
    // as that is.
    if (!device.serial.isEmpty())
        for (const DeviceHealth& entry : health)
            if (entry.deviceKey == device.serial)
                return &entry;
    for (const DeviceHealth& entry : health)
        if (entry.ip == device.ip)
            return &entry;
    return nullptr;
}

QHash<QString, qint64> clockOffsets(const std::vector<DeviceHealth>& health)
{
    QHash<QString, qint64> offsets;
    for (const DeviceHealth& entry : health) {
        if (!entry.clockOffsetMs)
            continue;
        offsets.insert(entry.deviceKey, *entry.clockOffsetMs);
        // The first entry keeps a shared address: offsets 500 and then 900 from one address leave
        // 500.
        if (!entry.ip.isEmpty() && !offsets.contains(entry.ip))
            offsets.insert(entry.ip, *entry.clockOffsetMs);
    }
    return offsets;
}

QHash<QString, QString> serialsByAddress(const std::vector<DeviceHealth>& health)
{
    QHash<QString, QString> serials;
    QHash<QString, qint64> newest;
    for (const DeviceHealth& entry : health) {
        if (!entry.online || entry.ip.isEmpty() || entry.deviceKey.trimmed().isEmpty())
            continue;
        // With heartbeats at 1000, 3000 and 2000 the second replaces the first and the third is
        // passed over; a tie keeps the earlier entry.
        if (newest.contains(entry.ip) && newest.value(entry.ip) >= entry.lastHeartbeatUtcMs)
            continue;
        newest.insert(entry.ip, entry.lastHeartbeatUtcMs);
        serials.insert(entry.ip, entry.deviceKey.trimmed());
    }
    return serials;
}

}  // namespace JournalHealth
