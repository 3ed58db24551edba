#pragma once

#include <atomic>
#include <chrono>

// The limits of one exchange or download beside the connect limit, checked from curl's progress callback or by
// the plain HTTP client between its socket's events:
// an idle limit (nothing moved while connected), a total limit (from the start, however the bytes trickle) and
// a cancel from another thread. A zero duration means "no limit".
class DeadlineWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class Expiry { None, Idle, Total, Cancelled };

    // Starts a new watch: the total clock runs from now, the idle clock once connected() is called.
    void begin(std::chrono::milliseconds idle, std::chrono::milliseconds total);
    // Another step of the same watch (a second pass on one FTP connection): the total clock keeps running.
    void resume();

    void connected();  // a connection (new or kept) carries the exchange: the idle clock starts
    void moved();  // bytes arrived or left: the idle clock starts again

    // From the progress callback: `bytes` moved so far in this step. True when the transfer must stop.
    bool shouldStop(long long bytes);

    void cancel() { m_cancelled = true; }
    // A cancel that came before a step still ends that step; one that came after ends no later one.
    void clearCancel() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

    Expiry expiry() const { return m_expiry; }
    // Whether a connection carried this step: curl's own time-out after that is the total limit's backstop.
    bool wasConnected() const { return m_connected; }
    bool totalPassed() const;
    // What is left of the total limit for curl's own timer (0: no limit), at least 1 ms.
    long remainingMs() const;
    // The earliest time a limit can pass (the total's end, the idle limit's while connected); max() when none
    // can: a transport that waits for its socket itself checks shouldStop() again then.
    Clock::time_point nextCheck() const;
    std::chrono::milliseconds idleLimit() const { return m_idle; }
    std::chrono::milliseconds totalLimit() const { return m_total; }

private:
    std::chrono::milliseconds m_idle{0};
    std::chrono::milliseconds m_total{0};
    Clock::time_point m_start;
    Clock::time_point m_lastActivity;
    long long m_lastBytes = 0;
    bool m_connected = false;
    Expiry m_expiry = Expiry::None;
    std::atomic<bool> m_cancelled{false};
};
