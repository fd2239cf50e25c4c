#include "RVL/Device/Analyzer/NullAnalyzer.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "RVL/Device/SimulatedDevices.h"

namespace qel {

namespace {

std::minstd_rand::result_type RandomSeed()
{
    // minstd_rand takes the seed modulo its modulus and turns 0 into 1.
    return std::random_device{}();
}

} // namespace

NullAnalyzer::NullAnalyzer(std::int32_t index) : m_index(index), m_random(RandomSeed()) {}

bool NullAnalyzer::Connect()
{
    return GetSimulatedDevicesConnected();
}

bool NullAnalyzer::IsConnected()
{
    return GetSimulatedDevicesConnected();
}

void NullAnalyzer::QueryInfo()
{
    model = "NullAnalyzer";
    manufacturer = "QEL Technologies";
    serial = fmt::format("nullan{}", m_index);
}

std::pair<double, double> NullAnalyzer::GetFrequencyRange()
{
    return {m_parameters.GetStart(), m_parameters.GetStop()};
}

std::vector<DecibelMilliwatts> NullAnalyzer::GetMeasurement()
{
    const double rbw = m_parameters.rbw;
    if (!std::isfinite(rbw) || rbw <= 0.0)
        return {};
    const double bins = (m_parameters.GetStop() - m_parameters.GetStart()) / rbw + 1.0;
    if (!std::isfinite(bins) || bins < 1.0)
        return {};
    // Beyond what a vector can hold the conversion would be undefined; let
    // the allocation refuse it as a failed measurement instead.
    std::vector<DecibelMilliwatts> trace;
    if (!(bins < static_cast<double>(trace.max_size())))
        throw std::length_error("The frequency span holds too many bins for the null analyzer.");
    const auto count = static_cast<std::size_t>(bins);
    trace.resize(count);
    for (DecibelMilliwatts& value : trace)
        value = m_noise(m_random);
    trace[count / 2] += 50.0f;
    trace[std::min<std::size_t>(count - 1, 20)] += SimulatedCoupling::SourceLevel();
    return trace;
}

void NullAnalyzer::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    const auto* own = dynamic_cast<const NullAnalyzerParameters*>(parameters);
    if (!own)
        throw std::runtime_error("Cannot use these parameters with this analyzer.");
    m_parameters = *own;
}

VnaMeasurement NullAnalyzer::GetVnaMeasurement()
{
    const float angle = SimulatedCoupling::SourceLevel() / 5.0f;
    VnaMeasurement sweep;
    sweep.points.reserve(VnaPointCount);
    for (std::size_t i = 0; i < VnaPointCount; ++i)
    {
        // A uniform draw in [0, 1] whatever the C library's RAND_MAX is.
        const float u = static_cast<float>(std::rand()) / static_cast<float>(RAND_MAX);
        const float magnitude = std::pow(10.0f, (u * 80.0f - 100.0f) / 20.0f);
        sweep.points.emplace_back(magnitude * std::cos(angle), magnitude * std::sin(angle));
    }
    sweep.startFrequency = 3e8;
    sweep.stepFrequency = 1e8;
    sweep.pointCount = VnaPointCount;
    sweep.timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return sweep;
}

} // namespace qel
