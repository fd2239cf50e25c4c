#pragma once

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/Vna.h"
#include "RVL/KRT/SCPI/SCPIState.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qel {

class Connection;
class AutoSCPIAnalyzerParameters;
class AutoSCPIVnaParameters;
struct KRTMapStoreEntry;

// Any SCPI spectrum analyzer or VNA reachable through VISA for which the
// feature-set store holds a feature set. Every command comes from the SCPI
// scan runtime.
class AutoSCPIAnalyzer : public Analyzer, public Vna
{
public:
    explicit AutoSCPIAnalyzer(std::string_view resource);
    // The same over a connection of the caller's.
    AutoSCPIAnalyzer(std::string_view resource, std::unique_ptr<Connection> connection);
    ~AutoSCPIAnalyzer() override;

    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() override;
    bool CheckConnection() override;
    void QueryInfo() override;

    void InitAnalyzer() override;
    void ResetAnalyzer() override;
    std::pair<double, double> GetFrequencyRange() override;
    std::vector<DecibelMilliwatts> GetMeasurement() override;
    std::unique_ptr<AnalyzerParameters> CreateDefaultParameters() override { return nullptr; }
    void SetAnalyzerParameters(const AnalyzerParameters* parameters) override;

    void InitVna() override;
    void ResetVna() override;
    VnaMeasurement GetVnaMeasurement() override;
    void SetMeasurementMode(int mode) override { m_measurementMode = mode; }
    void SetVnaParameters(const VnaParameters* parameters) override;

    bool HasFeatureSet();
    std::unique_ptr<AutoSCPIAnalyzerParameters> CreateFeatureParameters();
    std::unique_ptr<AutoSCPIVnaParameters> CreateVnaFeatureParameters();

    const std::string& GetResource() const noexcept { return m_resource; }
    // Pauses and time-outs, for instruments (and simulators) faster or
    // slower than usual; set before Connect.
    SCPITimings& Timings() noexcept { return m_state.timings; }
    void SetRetryWait(std::chrono::nanoseconds wait) noexcept { m_retryWait = wait; }

private:
    void Bind();
    void Init(std::int32_t mode, std::string_view what);
    template <class Result, class Attempt>
    Result Retry(Attempt attempt);

    std::string m_resource;
    std::unique_ptr<Connection> m_connection;
    std::shared_ptr<const KRTMapStoreEntry> m_entry;
    SCPIState m_state;
    std::int32_t m_measurementMode = 0;
    std::chrono::nanoseconds m_retryWait = std::chrono::milliseconds(500);
};

} // namespace qel
