#include "RVL/App/Data/PeakFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

// The straightforward search (find the first largest bin, walk its flanks,
// wipe them to minus infinity, repeat) costs a full scan per peak, which is
// too slow for a thousand peaks of a long combined spectrum. This gives the
// same result: the candidates are ranked once, and wiped ranges, which walks
// always pass through whole, are crossed in one step.
std::vector<std::size_t> FindPeakIndices(std::span<const float> spectrum, std::int32_t count)
{
    std::vector<std::size_t> result;
    const std::size_t n = spectrum.size();
    if (n == 0 || count <= 0)
        return result;

    constexpr float minusInf = -std::numeric_limits<float>::infinity();
    std::vector<float> v(spectrum.begin(), spectrum.end());

    // For both ends of every maximal run of minus infinity, the other end.
    std::vector<std::size_t> runOther(n);
    for (std::size_t i = 0; i < n;)
    {
        if (v[i] != minusInf)
        {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + 1 < n && v[j + 1] == minusInf)
            ++j;
        runOther[i] = j;
        runOther[j] = i;
        i = j + 1;
    }

    // Candidates strongest first, ties by position: the order in which a
    // front-to-back search for the first largest value would pick them.
    // NaN is never picked by that search, except when it stands in the first
    // bin, where the search starts and nothing compares greater than it.
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != minusInf && !std::isnan(v[i]))
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return v[a] > v[b] || (v[a] == v[b] && a < b); });

    std::size_t next = 0;
    while (result.size() < static_cast<std::size_t>(count))
    {
        std::size_t s;
        if (std::isnan(v[0]))
            s = 0;
        else
        {
            while (next < order.size() && v[order[next]] == minusInf)
                ++next;
            if (next == order.size())
                break;
            s = order[next];
        }

        std::size_t left = s;
        while (left > 0)
        {
            if (v[left - 1] == minusInf)
                left = runOther[left - 1];
            else if (v[left - 1] > v[left])
                break;
            else
                --left;
        }
        std::size_t right = s;
        while (right + 1 < n)
        {
            if (v[right + 1] == minusInf)
                right = runOther[right + 1];
            else if (v[right + 1] > v[right])
                break;
            else
                ++right;
        }

        result.push_back(s);
        for (std::size_t i = left; i <= right;)
        {
            if (v[i] == minusInf)
            {
                i = runOther[i] + 1;
                continue;
            }
            v[i] = minusInf;
            ++i;
        }
        runOther[left] = right;
        runOther[right] = left;
    }
    return result;
}

} // namespace qel
