/*
 * Serves the time from a replaceable source, guarded by one mutex.
 */
#include "base/Clock.h"

#include <mutex>

namespace {

std::mutex g_mutex;
std::function<QDateTime()> g_override;

}  // namespace

QDateTime Clock::localNow()
{
    {
        std::lock_guard lock(g_mutex);
        // Runs under the lock, so the source must not call Clock: std::mutex is not recursive.
        if (g_override)
            return g_override();
    }
    return QDateTime::currentDateTime();
}

void Clock::setOverride(std::function<QDateTime()> source)
{
    std::lock_guard lock(g_mutex);
    g_override = std::move(source);
}
