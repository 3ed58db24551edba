/*
 * Counts the callback listener's requests, events and journal commits and writes the totals as
 * Prometheus series. The counters are added to with relaxed order, since each stands alone and
 * orders no other data; write() may run beside the counting, so its figures can be a moment apart
 * from one another.
 */
#include "intake/ListenerMetrics.h"

#include "intake/PrometheusText.h"

#include <algorithm>

namespace {

// Indexed by Route, so the order must follow the enum; a new route needs its name at the same
// place here.
const char* const kRouteNames[] = {"/attendance", "/heartbeat", "/imgreg", "/metrics", "other"};

}  // namespace

void ListenerMetrics::request(Route route, int status)
{
    // The search leaves out the last slot, so a status that is not listed ends on it: 404 gives
    // index 2, 500 gives index 6, written as "other".
    const auto found = std::find(kStatuses.begin(), kStatuses.end() - 1, status);
    m_requests[size_t(route)][size_t(found - kStatuses.begin())].fetch_add(1, std::memory_order_relaxed);
}

void ListenerMetrics::event(const std::string& kind, bool accepted)
{
    // With a std::string on one side this compares text, not pointers. A kind outside kKinds is
    // not counted.
    const auto found = std::find(kKinds.begin(), kKinds.end(), kind);
    if (found != kKinds.end())
        m_events[size_t(found - kKinds.begin())][accepted ? 1 : 0].fetch_add(1, std::memory_order_relaxed);
}

void ListenerMetrics::commit(bool ok, double seconds)
{
    (ok ? m_commits : m_commitFailures).fetch_add(1, std::memory_order_relaxed);
    // Failed commits are timed too, so the histogram covers both results.
    m_commitLatency.observe(seconds);
}

void ListenerMetrics::write(PrometheusText& out) const
{
    out.family("miravel_http_requests_total", "counter", "Requests answered by the callback listener.");
    // Each combination is written, zeros included, so a series exists before its first request.
    for (size_t route = 0; route < size_t(Route::Count); ++route)
        for (size_t status = 0; status < kStatuses.size(); ++status) {
            const uint64_t count = m_requests[route][status].load(std::memory_order_relaxed);
            out.sample("miravel_http_requests_total",
                       {{"route", kRouteNames[route]},
                        {"status", kStatuses[status] ? std::to_string(kStatuses[status]) : "other"}},
                       static_cast<double>(count));
        }
    out.family("miravel_journal_commits_total", "counter", "Rows the event journal committed or failed to.");
    out.sample("miravel_journal_commits_total", {{"result", "committed"}}, double(m_commits.load()));
    out.sample("miravel_journal_commits_total", {{"result", "failed"}}, double(m_commitFailures.load()));
    out.family("miravel_journal_commit_seconds", "histogram", "From a row's arrival to its commit.");
    out.histogram("miravel_journal_commit_seconds", {}, m_commitLatency.snapshot());
    out.family("miravel_events_total", "counter", "Events received, by kind and status.");
    for (size_t kind = 0; kind < kKinds.size(); ++kind)
        for (const int accepted : {1, 0})
            out.sample("miravel_events_total", {{"kind", kKinds[kind]}, {"status", accepted ? "accepted" : "rejected"}},
                       static_cast<double>(m_events[kind][size_t(accepted)].load(std::memory_order_relaxed)));
}
