/*
 * Reads the retry settings and works out the pause before each repeated attempt, capped at one
 * minute.
 */
#include "fleet/RetryPolicy.h"

#include "base/AppSettings.h"

#include <algorithm>

RetryPolicy RetryPolicy::fromSettings()
{
    RetryPolicy policy;
    policy.attempts = AppSettings::integer(QStringLiteral("fleet_retry_attempts"));
    policy.backoff = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("fleet_retry_backoff_ms")));
    return policy;
}

std::chrono::milliseconds RetryPolicy::waitBefore(int attempt) const
{
    std::chrono::milliseconds wait = backoff;
    // With 500 ms and factor 2, attempts 2, 3 and 4 wait 500, 1000 and 2000 ms; stopping at a
    // minute keeps the product from overflowing.
    for (int i = 2; i < attempt && wait < std::chrono::minutes(1); ++i)
        wait *= std::max(1, factor);
    return std::min<std::chrono::milliseconds>(wait, std::chrono::minutes(1));
}
