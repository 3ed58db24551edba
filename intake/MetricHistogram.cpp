/*
 * Sorts durations into buckets as they come and adds the buckets up only when a snapshot is taken.
 */
#include "intake/MetricHistogram.h"

#include <algorithm>

void MetricHistogram::observe(double seconds)
{
    // The first bound not below the value: 0.005 goes to index 3, 12 to index 14, past the bounds.
    const auto bound = std::lower_bound(kBounds.begin(), kBounds.end(), seconds);
    m_buckets[static_cast<size_t>(bound - kBounds.begin())].fetch_add(1, std::memory_order_relaxed);
    m_sumMicros.fetch_add(static_cast<uint64_t>(std::max(0.0, seconds) * 1e6), std::memory_order_relaxed);
}

MetricHistogram::Snapshot MetricHistogram::snapshot() const
{
    Snapshot snapshot;
    uint64_t running = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
        running += m_buckets[i].load(std::memory_order_relaxed);
        snapshot.cumulative[i] = running;
    }
    // Built from the same loads as the buckets, so count is never below the last cumulative value.
    snapshot.count = running + m_buckets[kBounds.size()].load(std::memory_order_relaxed);
    snapshot.sum = static_cast<double>(m_sumMicros.load(std::memory_order_relaxed)) / 1e6;
    return snapshot;
}
