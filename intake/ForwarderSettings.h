#pragma once

#include <QString>
#include <chrono>

// The forwarders' limits, from the settings (`event_forward_batch`, `event_forward_poll_ms`,
// `event_forward_retry_ms`, `event_forward_retry_max_ms`, `event_forward_timeout_ms`), and the site's name
// (`site_name`) that goes with every forwarded event.
struct ForwarderSettings {
    int batch = 500;  // rows per delivery
    std::chrono::milliseconds poll{50};  // how often an idle sink looks for new rows
    std::chrono::milliseconds retryFirst{500};  // the first wait after a fault, doubled after each further one
    std::chrono::milliseconds retryMax{30000};
    std::chrono::milliseconds timeout{10000};  // one connection or delivery at most
    QString site;  // empty when the setting is

    static ForwarderSettings fromSettings();
};
