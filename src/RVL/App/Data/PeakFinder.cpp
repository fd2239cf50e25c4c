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
std::span<const std::size_t> PeakFinder::Find(std::span<const float> spectrum, std::int32_t count)
{
    m_result.clear();
    const std::size_t n = spectrum.size();
    if (n == 0 || count <= 0)
        return m_result;

    constexpr float minusInf = -std::numeric_limits<float>::infinity();
    std::vector<float>& v = m_values;
    v.assign(spectrum.begin(), spectrum.end());

    // For both ends of every maximal run of minus infinity, the other end.
    std::vector<std::size_t>& runOther = m_runOther;
    runOther.resize(n);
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
    // A heap ranks them: only the strongest few are ever taken, so a full
    // sort would be wasted. It ranks by the values as given, which the wiping
    // below does not touch.
    std::vector<std::size_t>& candidates = m_candidates;
    candidates.clear();
    for (std::size_t i = 0; i < n; ++i)
        if (v[i] != minusInf && !std::isnan(v[i]))
            candidates.push_back(i);
    const auto after = [&](std::size_t a, std::size_t b) {
        return spectrum[b] > spectrum[a] || (spectrum[b] == spectrum[a] && b < a);
    };
    std::make_heap(candidates.begin(), candidates.end(), after);
    auto heapEnd = candidates.end();

    while (m_result.size() < static_cast<std::size_t>(count))
    {
        std::size_t s;
        if (std::isnan(v[0]))
            s = 0;
        else
        {
            while (heapEnd != candidates.begin() && v[candidates.front()] == minusInf)
                std::pop_heap(candidates.begin(), heapEnd--, after);
            if (heapEnd == candidates.begin())
                break;
            s = candidates.front();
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

        m_result.push_back(s);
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
    return m_result;
}

PeakFinder& PeakFinder::ForThisThread()
{
    thread_local PeakFinder finder;
    return finder;
}

std::vector<std::size_t> FindPeakIndices(std::span<const float> spectrum, std::int32_t count)
{
    std::span<const std::size_t> peaks = PeakFinder::ForThisThread().Find(spectrum, count);
    return {peaks.begin(), peaks.end()};
}

} // namespace qel
