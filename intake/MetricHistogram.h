#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// A lock-free histogram of durations in seconds, with fixed bucket bounds from 0.5 ms to 10 s (Prometheus
// buckets: each counts the observations at or below its bound).
class MetricHistogram {
public:
    static constexpr std::array<double, 14> kBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    void observe(double seconds);

    struct Snapshot {
        std::array<uint64_t, kBounds.size()> cumulative{};  // observations at or below each bound
        uint64_t count = 0;
        double sum = 0;
    };
    Snapshot snapshot() const;

private:
    std::array<std::atomic<uint64_t>, kBounds.size() + 1> m_buckets{};  // the last one: above every bound
    std::atomic<uint64_t> m_sumMicros{0};
};
