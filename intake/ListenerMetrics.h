#pragma once

#include "intake/MetricHistogram.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class PrometheusText;

// The listener's own counters for /metrics, lock-free so that counting never slows a request.
class ListenerMetrics {
public:
    enum class Route { Attendance, Heartbeat, Imgreg, Metrics, Other, Count };

    void request(Route route, int status);
    void event(const std::string& kind, bool accepted);
    void commit(bool ok, double seconds);

    // Requests by route and status, journal commits with their latency, events by kind and status.
    void write(PrometheusText& out) const;

private:
    static constexpr std::array<int, 7> kStatuses{200, 400, 404, 413, 431, 503, 0};  // 0: any other
    static constexpr std::array<const char*, 4> kKinds{"attendance", "heartbeat", "imgreg", "push"};

    std::array<std::array<std::atomic<uint64_t>, kStatuses.size()>, size_t(Route::Count)> m_requests{};
    std::array<std::array<std::atomic<uint64_t>, 2>, kKinds.size()> m_events{};  // [kind][accepted]
    std::atomic<uint64_t> m_commits{0};
    std::atomic<uint64_t> m_commitFailures{0};
    MetricHistogram m_commitLatency;
};
