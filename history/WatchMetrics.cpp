/*
 * Writes the watch's newest findings as metric families, each announced once and followed by its
 * samples. The terminal states are copied once at the top, so the terminal families describe the
 * same moment, while the duration and the round count are asked for at the end. A value that is
 * not known gives no sample rather than a zero, because zero is a real reading for an offset, a
 * drift or a check.
 */
#include "history/WatchMetrics.h"

#include "history/SiteWatch.h"
#include "intake/PrometheusText.h"

void writeWatchMetrics(const SiteWatch& watch, PrometheusText& out)
{
    const std::vector<TerminalWatch> states = watch.states();
    const auto labels = [](const TerminalWatch& state) {
        return PrometheusText::Labels{{"terminal", state.terminal.toStdString()},
                                      {"serial", state.serial.toStdString()}};
    };
    out.family("miravel_terminal_up", "gauge", "1 when the terminal answered the watch's last connect.");
    // A degraded terminal still counts as up: it gives 1 here and 1 in the state family below,
    // while a terminal that is down gives 0 and 2.
    for (const TerminalWatch& state : states)
        out.sample("miravel_terminal_up", labels(state), state.state == QLatin1String("down") ? 0 : 1);
    out.family("miravel_terminal_state", "gauge", "The watch's state of the terminal: 0 ok, 1 degraded, 2 down.");
    for (const TerminalWatch& state : states)
        out.sample("miravel_terminal_state", labels(state), state.stateNumber());
    out.family("miravel_terminal_last_heartbeat_timestamp_seconds", "gauge",
               "When this listener last received a heartbeat of the terminal (Unix seconds).");
    // 0 stands for no heartbeat heard. Written out, it would read as a heartbeat at the Unix epoch
    // and give an enormous age.
    for (const TerminalWatch& state : states)
        if (state.lastHeartbeatUtcMs > 0)
            out.sample("miravel_terminal_last_heartbeat_timestamp_seconds", labels(state),
                       static_cast<double>(state.lastHeartbeatUtcMs) / 1000.0);
    out.family("miravel_terminal_clock_offset_seconds", "gauge",
               "The terminal's clock minus this PC's, from its newest heartbeat or record.");
    // The sign is kept: a clock 1500 ms behind this PC gives -1.5. An offset of exactly 0 is
    // written too, since the test asks whether there is a value, not whether it is nonzero.
    for (const TerminalWatch& state : states)
        if (state.clockOffsetMs)
            out.sample("miravel_terminal_clock_offset_seconds", labels(state),
                       static_cast<double>(*state.clockOffsetMs) / 1000.0);
    out.family("miravel_terminal_roster_drift", "gauge",
               "Persons of the last roster sample that differ on the terminal.");
    // A drift of 0 means that the last sample matched and is written; a terminal without a drift
    // value has no line.
    for (const TerminalWatch& state : states)
        if (state.rosterDrift)
            out.sample("miravel_terminal_roster_drift", labels(state), *state.rosterDrift);
    out.family("miravel_terminal_check_failing", "gauge",
               "1 when the watch's check failed at the terminal, 0 when it passed (checks not judged are left out).");
    // The name of the check becomes a third label, so one terminal has a series per judged check.
    // The value is turned round against `ok`: a passed check gives 0 and a failed one 1.
    for (const TerminalWatch& state : states)
        for (const AcceptanceCheck& check : state.checks)
            if (check.ok) {
                PrometheusText::Labels checkLabels = labels(state);
                checkLabels.emplace_back("check", check.check.toStdString());
                out.sample("miravel_terminal_check_failing", checkLabels, *check.ok ? 0 : 1);
            }
    out.family("miravel_watch_clock_tolerance_seconds", "gauge",
               "How far a terminal's clock may be off (acceptance_clock_tolerance_ms).");
    // The values from here on describe the watch as a whole and carry no labels.
    out.sample("miravel_watch_clock_tolerance_seconds", {},
               static_cast<double>(watch.options().clockToleranceMs) / 1000.0);
    out.family("miravel_watch_check_duration_seconds", "gauge", "How long the watch's last round of checks took.");
    out.sample("miravel_watch_check_duration_seconds", {}, watch.lastRoundSeconds());
    out.family("miravel_watch_rounds_total", "counter", "Rounds of checks the watch finished.");
    out.sample("miravel_watch_rounds_total", {}, static_cast<double>(watch.rounds()));
}
