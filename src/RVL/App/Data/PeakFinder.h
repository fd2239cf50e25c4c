#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qel {

// Finds up to `count` peaks of a spectrum, strongest first, as bin indices.
// Each peak is the first largest bin left; it takes its falling flanks and
// plateaus with it (walking outward while the next bin is not greater), so
// a flank that rises again into a neighbouring peak ends the range and the
// neighbour survives. Bins at minus infinity are never peaks.
//
// The working arrays (three of the spectrum's length) are kept between
// calls, so that a finder used again searches without allocating.
class PeakFinder
{
public:
    // The indices stay valid until the next call on this finder.
    std::span<const std::size_t> Find(std::span<const float> spectrum, std::int32_t count);

    // One finder per thread: the scan data search on their task's thread,
    // and the arrays go with the thread.
    static PeakFinder& ForThisThread();

private:
    std::vector<float> m_values;
    std::vector<std::size_t> m_runOther;
    std::vector<std::size_t> m_candidates;
    std::vector<std::size_t> m_result;
};

// The same as a list of its own.
std::vector<std::size_t> FindPeakIndices(std::span<const float> spectrum, std::int32_t count);

} // namespace qel
