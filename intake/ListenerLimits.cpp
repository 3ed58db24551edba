#include "intake/ListenerLimits.h"

#include "base/AppSettings.h"

#include <algorithm>
#include <thread>

namespace {

int positive(const char* key, long long fallback)
{
    const int value = AppSettings::integer(QString::fromLatin1(key), static_cast<int>(fallback));
    return value > 0 ? value : static_cast<int>(fallback);
}

}  // namespace

ListenerLimits ListenerLimits::fromSettings()
{
    ListenerLimits limits;
    limits.ioThreads = std::max(0, AppSettings::integer(QStringLiteral("listener_io_threads"), 0));
    limits.maxConnections = positive("listener_max_connections", limits.maxConnections);
    limits.maxRequestsPerConnection = positive("listener_requests_per_connection", limits.maxRequestsPerConnection);
    limits.keepAliveIdle = std::chrono::milliseconds(positive("listener_keepalive_ms", limits.keepAliveIdle.count()));
    limits.requestTimeout =
        std::chrono::milliseconds(positive("listener_request_timeout_ms", limits.requestTimeout.count()));
    limits.writeTimeout = std::chrono::milliseconds(positive("listener_write_timeout_ms", limits.writeTimeout.count()));
    limits.maxHeaderBytes = static_cast<std::size_t>(positive("listener_header_bytes", 16 * 1024));
    limits.maxHeaderCount = positive("listener_header_count", limits.maxHeaderCount);
    limits.maxBodyBytes = static_cast<std::size_t>(positive("listener_body_bytes", 2 * 1024 * 1024));
    return limits;
}

int ListenerLimits::effectiveIoThreads() const
{
    if (ioThreads > 0)
        return ioThreads;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}
