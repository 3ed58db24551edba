/*
 * Turns the application's settings into the callback listener's limits and answers the two
 * questions that take more than a stored number. fromSettings() returns a plain value, so a
 * setting changed later is seen only after another call; the other two methods work on that value
 * alone.
 */
#include "intake/ListenerLimits.h"

#include "base/AppSettings.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <thread>

ListenerLimits ListenerLimits::fromSettings()
{
    ListenerLimits limits;
    limits.ioThreads = AppSettings::integer(QStringLiteral("listener_io_threads"));
    limits.maxConnections = AppSettings::integer(QStringLiteral("listener_max_connections"));
    limits.maxRequestsPerConnection = AppSettings::integer(QStringLiteral("listener_requests_per_connection"));
    limits.keepAliveIdle = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("listener_keepalive_ms")));
    limits.requestTimeout =
        std::chrono::milliseconds(AppSettings::integer(QStringLiteral("listener_request_timeout_ms")));
    limits.writeTimeout = std::chrono::milliseconds(AppSettings::integer(QStringLiteral("listener_write_timeout_ms")));
    limits.maxHeaderBytes = static_cast<std::size_t>(AppSettings::integer(QStringLiteral("listener_header_bytes")));
    limits.maxHeaderCount = AppSettings::integer(QStringLiteral("listener_header_count"));
    limits.maxBodyBytes = static_cast<std::size_t>(AppSettings::integer(QStringLiteral("listener_body_bytes")));
    const QString metrics = AppSettings::text(QStringLiteral("metrics")).toLower();
    // The text is already in lower case here, so "OFF" and "off" are the same; whatever matches
    // neither word means On.
    limits.metrics = metrics == QLatin1String("off") ? MetricsAccess::Off
        : metrics == QLatin1String("loopback")       ? MetricsAccess::Loopback
                                                     : MetricsAccess::On;
    limits.site = AppSettings::text(QStringLiteral("site_name")).trimmed().toStdString();
    return limits;
}

int ListenerLimits::effectiveIoThreads() const
{
    if (ioThreads > 0)
        return ioThreads;
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1, while
    // 16 cores become 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

bool ListenerLimits::mayReadMetrics(const std::string& address) const
{
    switch (metrics) {
    case MetricsAccess::On:
        return true;
    case MetricsAccess::Off:
        return false;
    case MetricsAccess::Loopback:
        break;
    }
    boost::system::error_code error;
    boost::asio::ip::address peer = boost::asio::ip::make_address(address, error);
    if (error)
        return false;
    // A dual-stack socket can give an IPv4 peer as an IPv4-mapped IPv6 address, for which
    // is_loopback() is false, so it is turned back into IPv4 first.
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        peer = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6());
    return peer.is_loopback();  // 127.0.0.0/8 or ::1
}
