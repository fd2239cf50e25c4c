#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"

namespace qel {

// A real-time spectrum analyzer through its vendor library, which serves
// one connected device per process.
class TektronixRSA : public Analyzer
{
public:
    // A trace holds this many points unless the span had to be widened.
    static constexpr std::int32_t DefaultTraceLength = 801;

    explicit TektronixRSA(std::int32_t deviceId);

    // Device ids the library's search reports now; none when it fails.
    static std::vector<std::int32_t> SearchDevices();

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return m_connected; }
    bool CheckConnection() override;
    void QueryInfo() override;

    void InitAnalyzer() override;
    void ResetAnalyzer() override;
    std::pair<double, double> GetFrequencyRange() override;
    std::vector<DecibelMilliwatts> GetMeasurement() override;
    void SetAnalyzerParameters(const AnalyzerParameters* parameters) override;

private:
    const TektronixRSAParameters& Parameters() const;

    std::unique_ptr<TektronixRSAParameters> m_parameters;
    std::int32_t m_deviceId;
    bool m_connected = false;
};

} // namespace qel
