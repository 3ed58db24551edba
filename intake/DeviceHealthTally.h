#pragma once

#include "intake/EventRecord.h"

#include <QString>
#include <deque>
#include <map>
#include <optional>
#include <vector>

// Works out each terminal's health from its events, fed oldest first (a session's events as they come, or
// the few rows of the journal that matter): the last heartbeat's ip and counts, the heartbeat interval (the
// median gap of the last heartbeats), online (a heartbeat within three intervals), the clock offset of the
// last event that carried the terminal's time, and the last record. Rejected events do not count.
class DeviceHealthTally {
public:
    static constexpr int kHeartbeatsKept = 8;

    // What is kept of one terminal between its events (the journal keeps it as a row of its own).
    struct Device {
        QString ip;
        QString peer;
        std::deque<qint64> heartbeats;  // received times, oldest first
        int personCount = 0;
        int faceCount = 0;
        std::optional<qint64> clockOffsetMs;
        qint64 lastRecordUtcMs = 0;
        int notJournaled = 0;  // heartbeats answered while the journal could not keep them
    };

    void add(const EventRecord& event) { add(event, clockOffsetOf(event)); }
    // add() with the event's clock offset worked out beforehand (clockOffsetOf, on any thread).
    void add(const EventRecord& event, std::optional<qint64> clockOffsetMs);
    // The terminal's `time` minus our wall clock at receipt, when the event carries it in milliseconds.
    static std::optional<qint64> clockOffsetOf(const EventRecord& event);
    // One entry per deviceKey, ordered by key. `fallbackIntervalMs` stands in for an unknown interval.
    std::vector<DeviceHealth> result(qint64 nowUtcMs, qint64 fallbackIntervalMs = 60000) const;

    const std::map<QString, Device>& devices() const { return m_devices; }
    Device& device(const QString& deviceKey) { return m_devices[deviceKey]; }
    void forget(const QString& deviceKey) { m_devices.erase(deviceKey); }

private:
    std::map<QString, Device> m_devices;
};
