#include "intake/ForwarderSettings.h"

#include "base/AppSettings.h"

namespace {

int setting(const char* key, int fallback, int low, int high)
{
    const int value = AppSettings::integer(QString::fromLatin1(key), fallback);
    return value >= low && value <= high ? value : fallback;
}

}  // namespace

ForwarderSettings ForwarderSettings::fromSettings()
{
    ForwarderSettings s;
    s.batch = setting("event_forward_batch", s.batch, 1, 10000);
    s.poll = std::chrono::milliseconds(setting("event_forward_poll_ms", int(s.poll.count()), 1, 10000));
    s.retryMax = std::chrono::milliseconds(setting("event_forward_retry_max_ms", int(s.retryMax.count()), 1, 30000));
    s.retryFirst = std::chrono::milliseconds(
        setting("event_forward_retry_ms", int(std::min(s.retryFirst, s.retryMax).count()), 1, 30000));
    s.timeout = std::chrono::milliseconds(setting("event_forward_timeout_ms", int(s.timeout.count()), 100, 300000));
    return s;
}
