#include "intake/DeviceHealthTally.h"

#include "client/TimeStamps.h"

#include <QDateTime>
#include <algorithm>

namespace {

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
    return deviceMs - DateTimeToUnixMs(QDateTime::fromMSecsSinceEpoch(event.receivedUtcMs, Qt::LocalTime));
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
