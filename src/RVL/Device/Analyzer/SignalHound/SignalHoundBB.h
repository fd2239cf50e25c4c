#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"

namespace qel {

// A BB60-family analyzer through its vendor library.
class SignalHoundBB : public Analyzer
{
public:
    // -1 opens the first device the library finds.
    explicit SignalHoundBB(std::int32_t serialNumber);

    // Serial numbers the library lists now; a 0 only once.
    static std::vector<std::int32_t> GetSerialNumbers();

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return m_connected; }
    bool CheckConnection() override;
    void QueryInfo() override;

    void InitAnalyzer() override;
    void ResetAnalyzer() override {}
    std::pair<double, double> GetFrequencyRange() override;
    std::vector<DecibelMilliwatts> GetMeasurement() override;
    void SetAnalyzerParameters(const AnalyzerParameters* parameters) override;

private:
    const SignalHoundBBParameters& Parameters() const;

    std::unique_ptr<SignalHoundBBParameters> m_parameters;
    std::vector<float> m_trace;
    std::vector<float> m_minimumTrace;
    std::uint32_t m_traceLength = 0;
    std::int32_t m_serialNumber;
    std::int32_t m_handle = 0;
    bool m_connected = false;
};

} // namespace qel
