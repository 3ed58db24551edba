#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A run's cancel request, which also cuts short the waits between retries.
class CancelFlag {
public:
    void cancel()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }
    bool cancelled() const { return m_cancelled; }
    // Waits `duration` unless cancelled first; true when the whole wait passed.
    bool sleepFor(std::chrono::milliseconds duration)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_changed.wait_for(lock, duration, [this] { return m_cancelled.load(); });
    }

private:
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
