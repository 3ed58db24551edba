#pragma once

#include <chrono>

// How often and how patiently a step is sent again after a transport fault (never after a refusal):
// `attempts` in all, waiting `backoff`, then `backoff * factor`, ... between them.
struct RetryPolicy {
    int attempts = 3;
    std::chrono::milliseconds backoff{500};
    int factor = 2;

    // The settings "fleet_retry_attempts" and "fleet_retry_backoff_ms".
    static RetryPolicy fromSettings();
    std::chrono::milliseconds waitBefore(int attempt) const;  // attempt counted from 2
};
