#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Vna.h"

namespace qel {

// An analyzer and VNA without hardware: noise around -80 dBm, a fixed line in
// the middle of the span, and a simulated emission source whose strength
// follows the null positioner (see SimulatedDevices.h).
class NullAnalyzer : public Analyzer, public Vna
{
public:
    static constexpr std::size_t VnaPointCount = 58;

    explicit NullAnalyzer(std::int32_t index = 0);

    bool Connect() override;
    void Disconnect() override {}
    bool IsConnected() override;
    void QueryInfo() override;

    std::pair<double, double> GetFrequencyRange() override;
    // One bin per resolution bandwidth from start to stop. No bins (an empty
    // trace) when the span holds none, the bandwidth is not a positive finite
    // number or the span is not finite.
    std::vector<DecibelMilliwatts> GetMeasurement() override;
    // Refuses every record but NullAnalyzerParameters.
    void SetAnalyzerParameters(const AnalyzerParameters* parameters) override;

    VnaMeasurement GetVnaMeasurement() override;
    void SetMeasurementMode(int) override {}
    void SetVnaParameters(const VnaParameters*) override {}

    const NullAnalyzerParameters& GetParameters() const noexcept { return m_parameters; }

private:
    std::int32_t m_index;
    NullAnalyzerParameters m_parameters;
    std::normal_distribution<float> m_noise{-80.0f, 3.0f};
    std::minstd_rand m_random;
};

} // namespace qel
