#pragma once

#include "intake/EventJournal.h"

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

    void add(const EventRecord& event);
    // One entry per deviceKey, ordered by key. `fallbackIntervalMs` stands in for an unknown interval.
    std::vector<DeviceHealth> result(qint64 nowUtcMs, qint64 fallbackIntervalMs = 60000) const;

private:
    struct Device {
        QString ip;
        QString peer;
        std::deque<qint64> heartbeats;  // received times, oldest first
        int personCount = 0;
        int faceCount = 0;
        std::optional<qint64> clockOffsetMs;
        qint64 lastRecordUtcMs = 0;
    };
    std::map<QString, Device> m_devices;
};
