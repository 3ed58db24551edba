/*
 * Builds the limits from the settings on each call, capping the first retry wait and trimming the
 * site name.
 */
#include "intake/ForwarderSettings.h"

#include "base/AppSettings.h"

#include <algorithm>

namespace {

std::chrono::milliseconds milliseconds(const char* key)
{
    return std::chrono::milliseconds(AppSettings::integer(QString::fromLatin1(key)));
}

}  // namespace

ForwarderSettings ForwarderSettings::fromSettings()
{
    ForwarderSettings s;
    s.batch = AppSettings::integer(QStringLiteral("event_forward_batch"));
    s.poll = milliseconds("event_forward_poll_ms");
    s.retryMax = milliseconds("event_forward_retry_max_ms");
    // Needs retryMax set before it: a first wait of 60000 ms against a maximum of 30000 becomes
    // 30000.
    s.retryFirst = std::min(milliseconds("event_forward_retry_ms"), s.retryMax);
    s.timeout = milliseconds("event_forward_timeout_ms");
    s.site = AppSettings::text(QStringLiteral("site_name")).trimmed();
    return s;
}
