#pragma once

// The network analyzer client library as the LA Techniques driver uses it:
// a move-only device handle, a sweep configuration, and the records whose
// layouts callers read by offset. Failures are exceptions derived from
// std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define VNA_API __attribute__((visibility("default")))

namespace vna {

class VNA_API Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct DeviceInfo
{
    char serial[32];        // 0
    std::int32_t model;     // 32
    std::int32_t revision;  // 36
    std::uint64_t minFrequency; // 40, Hz
    std::uint64_t maxFrequency; // 48, Hz
    char firmware[32];      // 56
    char longSerial[32];    // 88
    char calibration[32];   // 120
    char description[32];   // 152
};
static_assert(offsetof(DeviceInfo, model) == 32 && offsetof(DeviceInfo, minFrequency) == 40 &&
              offsetof(DeviceInfo, maxFrequency) == 48 && offsetof(DeviceInfo, longSerial) == 88 &&
              offsetof(DeviceInfo, description) == 152 && sizeof(DeviceInfo) == 184);

struct MeasurementPoint
{
    double frequency; // Hz
    double power;     // dBm
    double bandwidth; // Hz
    double reserved;
};

struct SParameterMeasurementPoint
{
    double frequency;          // 0, Hz
    double otherParameters[21]; // 8..175: the parameters besides S21
    double s21Real;            // 176
    double s21Imag;            // 184
    double tail[4];            // 192..223
};
static_assert(offsetof(SParameterMeasurementPoint, s21Real) == 176 &&
              offsetof(SParameterMeasurementPoint, s21Imag) == 184 && sizeof(SParameterMeasurementPoint) == 224);

enum class ActiveMeasurements : std::int32_t
{
    All = 0,
    Reflection = 1,
    Transmission = 2,
};

class VNA_API MeasurementConfiguration
{
public:
    MeasurementConfiguration();
    ~MeasurementConfiguration();
    MeasurementConfiguration(const MeasurementConfiguration& other);
    MeasurementConfiguration& operator=(const MeasurementConfiguration& other);

    void clear();
    void setActiveMeasurements(ActiveMeasurements active);
    void addPoint(const MeasurementPoint& point);
    // count points evenly from first to last; count must be positive.
    void addUniformFrequencySweep(std::int32_t count, double first, double last, double power, double bandwidth);

    ActiveMeasurements activeMeasurements() const;
    const std::vector<MeasurementPoint>& points() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class VNA_API Device
{
public:
    static Device openAny();
    static Device open(const std::string& serial);

    Device(Device&& other) noexcept;
    Device& operator=(Device&& other) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device();

    DeviceInfo getInfo() const;
    // Blocks for the sweep; one record per configured point, in order.
    std::vector<SParameterMeasurementPoint> performMeasurement(const MeasurementConfiguration& configuration);

private:
    explicit Device(int slot) : m_slot(slot) {}
    int m_slot = -1;
};

VNA_API std::vector<DeviceInfo> getConnectedDeviceInfo();

} // namespace vna
