#pragma once

class PrometheusText;

// The standard process families of Prometheus clients, read from /proc/self (process_cpu_seconds_total,
// process_resident_memory_bytes, process_virtual_memory_bytes, process_start_time_seconds, process_open_fds,
// process_max_fds), and miravel_build_info{version} = 1.
namespace ProcessMetrics {

void write(PrometheusText& out);

}  // namespace ProcessMetrics
