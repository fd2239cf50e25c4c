#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"

namespace qel {

class HarogicSession;

// A Harogic network analyzer. Every object shares the session's one device
// handle; Disconnect keeps it open for the next scan.
class HarogicAnalyzer : public Analyzer
{
public:
    explicit HarogicAnalyzer(std::int32_t deviceIndex,
                             std::shared_ptr<HarogicSession> session = nullptr);
    ~HarogicAnalyzer() override;

    // Device indices the library lists: empty without the library, when it
    // lists none or the listing fails; the last listing's while a device is
    // open or the next listing is not due (one every 5 s).
    static std::vector<std::int32_t> GetAvailableDevices(std::shared_ptr<HarogicSession> session = nullptr);

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    bool CheckConnection() override;
    void QueryInfo() override;

    void InitAnalyzer() override;
    void ResetAnalyzer() override {}
    std::pair<double, double> GetFrequencyRange() override;
    std::vector<DecibelMilliwatts> GetMeasurement() override;
    std::unique_ptr<AnalyzerParameters> CreateDefaultParameters() override;
    void SetAnalyzerParameters(const AnalyzerParameters* parameters) override;

    const HarogicAnalyzerParameters& Parameters() const noexcept { return m_parameters; }
    std::int64_t TracePoints() const noexcept { return m_tracePoints; }

private:
    // This object's handle, dropped when the session closed it meanwhile;
    // else the active one when this has none. Caller holds the mutex.
    void* CurrentHandle();
    void AdoptHandle(void* handle);
    void CopyCalibrationFiles();

    HarogicAnalyzerParameters m_parameters;
    void* m_handle = nullptr;
    std::uint64_t m_handleGeneration = 0;
    std::int32_t m_deviceIndex = 0;
    std::int64_t m_tracePoints = 0;
    double m_sweepTime = 0.0;
    std::shared_ptr<HarogicSession> m_session;
};

} // namespace qel
