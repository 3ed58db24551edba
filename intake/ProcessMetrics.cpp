/*
 * Reads the process's own figures from the kernel on each call of write and puts them out as
 * Prometheus families. One line of /proc/self/stat gives CPU time, memory and start time, with the
 * boot time turning a start counted from boot into one counted from the epoch. The descriptors are
 * counted in /proc/self/fd and their limit comes from getrlimit. Nothing is kept between calls.
 */
#include "intake/ProcessMetrics.h"

#include "intake/PrometheusText.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#ifndef MIRAVEL_VERSION
// The build may define it beforehand; otherwise the version label reads "unknown".
#define MIRAVEL_VERSION "unknown"
#endif

namespace {

struct Stat {
    double cpuSeconds = 0;
    double startSeconds = 0;  // since the epoch
    double virtualBytes = 0;
    double residentBytes = 0;
    // Set only once field 24, the last one wanted, has been reached, so a line cut short leaves it
    // false and write leaves out these families.
    bool read = false;
};

// When the machine booted, in seconds since the epoch: the wall clock less the time since boot. /proc/stat's
// btime says the same, but a service started with ProcSubset=pid cannot read /proc/stat.
double bootTime()
{
    timespec wall{};
    timespec sinceBoot{};
    if (::clock_gettime(CLOCK_REALTIME, &wall) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return 0;
    // The nanosecond difference may be negative and still adds up: 100.2 s less 40.7 s is 60 +
    // (-0.5) = 59.5.
    return static_cast<double>(wall.tv_sec - sinceBoot.tv_sec) +
        static_cast<double>(wall.tv_nsec - sinceBoot.tv_nsec) / 1e9;
}

Stat readStat()
{
    Stat stat;
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line))
        return stat;
    // The command name (field 2) may hold blanks and parentheses: the fields after it follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return stat;
    // Skips the ')' and the blank after it, so the first word read is field 3.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // From field 3 (state) on; utime is field 14, stime 15, starttime 22, vsize 23, rss 24.
    for (int n = 3; n <= 24 && rest >> field; ++n) {
        // Field 3 is a letter, not a number.
        const double value = n == 3 ? 0 : std::strtod(field.c_str(), nullptr);
        const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
        // Both times count in clock ticks and are summed: at 100 ticks a second, 250 user and 50
        // system ticks make 3 seconds.
        if (n == 14 || n == 15)
            stat.cpuSeconds += value / ticks;
        else if (n == 22)
            stat.startSeconds = bootTime() + value / ticks;
        else if (n == 23)
            stat.virtualBytes = value;
        else if (n == 24) {
            // rss counts pages, while vsize above is in bytes already.
            stat.residentBytes = value * static_cast<double>(::sysconf(_SC_PAGESIZE));
            stat.read = true;
        }
    }
    return stat;
}

double openFds()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    double count = 0;
    // Leaves out "." and "..", which are no descriptors.
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(dir);
    return count - 1;  // the folder's own descriptor
}

}  // namespace

void ProcessMetrics::write(PrometheusText& out)
{
    out.family("miravel_build_info", "gauge", "The program's version; always 1.");
    out.sample("miravel_build_info", {{"version", MIRAVEL_VERSION}}, 1);
    const Stat stat = readStat();
    // Without a full reading the families are absent rather than zero, since Prometheus takes a
    // counter that falls for a restart.
    if (stat.read) {
        out.family("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
        out.sample("process_cpu_seconds_total", {}, stat.cpuSeconds);
        out.family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
        out.sample("process_resident_memory_bytes", {}, stat.residentBytes);
        out.family("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
        out.sample("process_virtual_memory_bytes", {}, stat.virtualBytes);
        out.family("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
        out.sample("process_start_time_seconds", {}, stat.startSeconds);
    }
    out.family("process_open_fds", "gauge", "Number of open file descriptors.");
    out.sample("process_open_fds", {}, openFds());
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        out.family("process_max_fds", "gauge", "Maximum number of open file descriptors.");
        // -1 stands for no limit, in place of the huge number RLIM_INFINITY would become as a
        // double.
        out.sample("process_max_fds", {}, limit.rlim_cur == RLIM_INFINITY ? -1 : static_cast<double>(limit.rlim_cur));
    }
}
