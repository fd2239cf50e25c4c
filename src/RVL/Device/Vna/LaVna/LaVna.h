#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RVL/Device/Vna.h"
#include "RVL/Device/Vna/LaVna/LaVnaParameters.h"

#include "vna/vna.h"

namespace qel {

// An LA Techniques network analyzer. InitVna opens it and it stays open
// until the object goes; Connect and Disconnect touch nothing.
class LaVna : public Vna
{
public:
    LaVna() = default;
    explicit LaVna(const vna::DeviceInfo& info) : m_info(info) {}

    // One closed driver per analyzer the library lists, in its order.
    static std::vector<std::unique_ptr<LaVna>> ListDevices();
    std::string GetLongSerial();

    bool Connect() override { return true; }
    void Disconnect() override {}
    bool IsConnected() override { return m_device.has_value(); }
    void QueryInfo() override;

    void InitVna() override;
    void ResetVna() override {}
    VnaMeasurement GetVnaMeasurement() override;
    void SetMeasurementMode(int mode) override { m_mode = mode; }
    void SetVnaParameters(const VnaParameters* parameters) override;

    const vna::MeasurementConfiguration& Configuration() const noexcept { return m_configuration; }

private:
    void EnsureInfo(bool keepOpen);

    LaVnaParameters m_parameters;
    std::int32_t m_mode = 0;
    std::optional<vna::Device> m_device;
    std::optional<vna::DeviceInfo> m_info;
    vna::MeasurementConfiguration m_configuration;
    double m_sweepStart = 0.0;
    double m_sweepStep = 0.0;
    std::uint64_t m_pointCount = 0;
};

} // namespace qel
