#pragma once

// The median the benchmarks report: the middle value, or the mean of the two
// middle ones; 0 for no values.

#include <algorithm>
#include <vector>

namespace orvantix::bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace orvantix::bench
