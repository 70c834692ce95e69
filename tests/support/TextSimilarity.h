#pragma once

#include <QString>

#include <algorithm>
#include <vector>

namespace orvantix::test {

// 1 minus the edit distance between `a` and `b` over the longer length:
// 1 for equal texts, 0 for texts with nothing in common.
inline double textSimilarity(const QString& a, const QString& b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1;
    std::vector<qsizetype> previous(size_t(b.size() + 1)), current(size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return 1.0 - double(previous[size_t(b.size())]) / double(std::max(a.size(), b.size()));
}

} // namespace orvantix::test
