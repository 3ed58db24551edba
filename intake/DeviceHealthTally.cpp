#include "intake/DeviceHealthTally.h"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The local zone's offset from UTC at `utcMs`, in ms. A local QDateTime reads the zone again each time (a
// tenth of the listener's work at full load), so the offset is worked out once per minute of wall clock (zones
// change their offsets only at whole minutes) and again when TZ changes; per thread, so no lock.
qint64 localOffsetMs(qint64 utcMs)
{
    struct Cache {
        qint64 minute = std::numeric_limits<qint64>::min();
        qint64 offsetMs = 0;
        std::string zone;
        bool zoneSet = false;
    };
    thread_local Cache cache;
    const qint64 minute = utcMs >= 0 ? utcMs / 60000 : -((-utcMs + 59999) / 60000);
    const char* zone = std::getenv("TZ");
    if (minute != cache.minute || (zone != nullptr) != cache.zoneSet || (zone && cache.zone != zone)) {
        cache.minute = minute;
        cache.zoneSet = zone != nullptr;
        cache.zone = zone ? zone : "";
        cache.offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::LocalTime).offsetFromUtc()) * 1000;
    }
    return cache.offsetMs;
}

QString fieldValue(const EventRecord& event, const char* name)
{
    for (const EventField& field : event.fields)
        if (field.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return field.value;
    return QString();
}

}  // namespace

void DeviceHealthTally::add(const EventRecord& event, std::optional<qint64> clockOffsetMs)
{
    if (!event.accepted || event.deviceKey.isEmpty())
        return;
    Device& device = m_devices[event.deviceKey];
    if (!event.peer.isEmpty())
        device.peer = event.peer;
    if (event.kind == QLatin1String("heartbeat")) {
        device.heartbeats.push_back(event.receivedUtcMs);
        if (device.heartbeats.size() > kHeartbeatsKept)
            device.heartbeats.pop_front();
        const QString ip = fieldValue(event, "ip");
        if (!ip.isEmpty())
            device.ip = ip;
        device.personCount = fieldValue(event, "personCount").toInt();
        device.faceCount = fieldValue(event, "faceCount").toInt();
    } else if (event.kind == QLatin1String("attendance") || event.kind == QLatin1String("push")) {
        device.lastRecordUtcMs = std::max(device.lastRecordUtcMs, event.receivedUtcMs);
    }
    if (clockOffsetMs)
        device.clockOffsetMs = clockOffsetMs;
}

std::optional<qint64> DeviceHealthTally::clockOffsetOf(const EventRecord& event)
{
    // A push carries its time as text to show, not the terminal's milliseconds.
    bool ok = false;
    const qint64 deviceMs = event.kind == QLatin1String("push") ? 0 : event.deviceTime.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    // The terminal's clock reads local time as if it were UTC+8 (client/TimeStamps: DateTimeToUnixMs of the
    // local time at receipt).
    const qint64 ours = event.receivedUtcMs + localOffsetMs(event.receivedUtcMs) - 8 * 3600 * 1000;
    return deviceMs - (ours < 0 ? -ours : ours);
}

std::vector<DeviceHealth> DeviceHealthTally::result(qint64 nowUtcMs, qint64 fallbackIntervalMs) const
{
    std::vector<DeviceHealth> list;
    for (const auto& [key, device] : m_devices) {
        DeviceHealth health;
        health.deviceKey = key;
        health.ip = device.ip.isEmpty() ? device.peer : device.ip;
        health.personCount = device.personCount;
        health.faceCount = device.faceCount;
        health.clockOffsetMs = device.clockOffsetMs;
        health.lastRecordUtcMs = device.lastRecordUtcMs;
        health.notJournaled = device.notJournaled;
        if (!device.heartbeats.empty()) {
            health.lastHeartbeatUtcMs = device.heartbeats.back();
            std::vector<qint64> gaps;
            for (size_t i = 1; i < device.heartbeats.size(); ++i)
                gaps.push_back(device.heartbeats[i] - device.heartbeats[i - 1]);
            if (!gaps.empty()) {
                std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
                health.heartbeatIntervalMs = gaps[gaps.size() / 2];
            }
            const qint64 interval = health.heartbeatIntervalMs > 0 ? health.heartbeatIntervalMs : fallbackIntervalMs;
            health.online = nowUtcMs - health.lastHeartbeatUtcMs <= 3 * interval;
        }
        list.push_back(std::move(health));
    }
    return list;
}
