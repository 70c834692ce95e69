#pragma once

// The processor time the benchmarks report.

#include <sys/resource.h>

namespace orvantix::bench {

// Processor seconds (user and system) used so far by `who`: RUSAGE_SELF (all
// threads of this process) or RUSAGE_CHILDREN (children waited for).
inline double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace orvantix::bench
