#pragma once

#include "intake/EventJournal.h"

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

struct FleetDevice;

// What the event journal knows about the site's terminals: online state, last heartbeat and clock offset,
// read from the journal file of the setting "event_journal_path". A journal that does not exist yet is no
// error (nothing is known); it is never created by reading.
namespace JournalHealth {

std::vector<DeviceHealth> read(QString* error);
// The entry for a device: by its serial (the device key), else by its address.
const DeviceHealth* find(const std::vector<DeviceHealth>& health, const FleetDevice& device);
// Clock offsets (terminal minus this PC) by device key and by address, for the time sync.
QHash<QString, qint64> clockOffsets(const std::vector<DeviceHealth>& health);
// The serial (device key) each address sends its heartbeats with now: only terminals online (a heartbeat
// within three intervals), the newest heartbeat where several serials came from one address.
QHash<QString, QString> serialsByAddress(const std::vector<DeviceHealth>& health);

}  // namespace JournalHealth
