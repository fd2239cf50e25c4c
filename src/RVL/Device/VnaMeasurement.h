#pragma once

#include <complex>
#include <cstdint>

#include <boost/container/small_vector.hpp>

namespace qel {

// One VNA sweep: the S21 value of every frequency point.
struct VnaMeasurement
{
    boost::container::small_vector<std::complex<float>, 1> points;
    double startFrequency = 0.0; // Hz, first point
    double stepFrequency = 0.0;  // Hz, spacing of the points
    std::uint64_t pointCount = 0;
    std::int64_t timestamp = 0;  // steady clock, nanoseconds
};

} // namespace qel
