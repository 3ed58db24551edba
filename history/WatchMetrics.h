#pragma once

class PrometheusText;
class SiteWatch;

// The watch's families for the listener's /metrics, one sample per terminal of the device list (labels
// `terminal` and `serial`): miravel_terminal_up, miravel_terminal_state (0 ok, 1 degraded, 2 down),
// miravel_terminal_last_heartbeat_timestamp_seconds, miravel_terminal_clock_offset_seconds and
// miravel_terminal_roster_drift where known, miravel_terminal_check_failing per judged check; and
// miravel_watch_check_duration_seconds of the last round, the rounds and the clock tolerance.
void writeWatchMetrics(const SiteWatch& watch, PrometheusText& out);
