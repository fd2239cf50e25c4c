/*
 * Drives a network analyzer through its client library: settings are checked and turned into a
 * sweep, and each measurement runs that sweep and returns its S21 values. SetVnaParameters and
 * SetMeasurementMode only store values; InitVna applies them, so it must follow them and precede
 * GetVnaMeasurement. EnsureInfo, shared by the queries and InitVna, fills m_info, which supplies
 * the serial for opening and the frequency limits.
 */
#include "RVL/Device/Vna/LaVna/LaVna.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "RVL/Device/Vendor/VendorLibrary.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"

namespace qel {

namespace {

std::string Text(const char (&field)[32])
{
    // strnlen stops at the array's end, so a field with 32 characters and no terminator is still
    // read within bounds.
    return std::string(field, ::strnlen(field, sizeof field));
}

// The value of a setting when it is of the kind the sweep needs.
const KRTValue* Find(const IFeatureParameters& parameters, std::string_view label, std::size_t kind)
{
    const SCPIStoredValue* stored = GetFeatureParameterValue(parameters, label);
    // A missing label and a value of another kind both give null, which InitVna turns into one
    // exception.
    if (!stored || stored->value.index() != kind)
        return nullptr;
    return &stored->value;
}

std::string_view ModelName(std::int32_t code)
{
    switch (code)
    {
    case 0: return "LA19-13-04";
    case 1: return "LA19-13-04A";
    case 2: return "LA19-13-04B";
    case 3: return "LA-ECAL";
    case 4: return "LA19-14-06";
    default: return "LA-VNA";
    }
}

} // namespace

std::vector<std::unique_ptr<LaVna>> LaVna::ListDevices()
{
    std::vector<std::unique_ptr<LaVna>> out;
    // The analyzer's maker publishes no Linux library: the client library
    // here is our simulated stand-in, which serves only the simulated
    // instruments.
    if (!UsingVendorStandIns())
        return out;
    for (const vna::DeviceInfo& info : vna::getConnectedDeviceInfo())
        out.push_back(std::make_unique<LaVna>(info));
    return out;
}

// Details are fetched once and then kept. A device opened here just to ask for them is closed
// again unless keepOpen is set; one that was already open stays open.
void LaVna::EnsureInfo(bool keepOpen)
{
    if (m_info)
        return;
    const bool openedHere = !m_device;
    if (openedHere)
        m_device.emplace(vna::Device::openAny());
    m_info = m_device->getInfo();
    if (openedHere && !keepOpen)
        m_device.reset();
}

std::string LaVna::GetLongSerial()
{
    EnsureInfo(false);
    return Text(m_info->longSerial);
}

void LaVna::QueryInfo()
{
    EnsureInfo(false);
    manufacturer = "LA Techniques";
    model = std::string(ModelName(m_info->model));
    serial = Text(m_info->longSerial);
}

void LaVna::SetVnaParameters(const VnaParameters* parameters)
{
    // The cast gives null for a null pointer or another parameter type; the earlier values then
    // stay.
    if (const auto* own = dynamic_cast<const LaVnaParameters*>(parameters))
        m_parameters.GetValues() = own->GetValues();
}

void LaVna::InitVna()
{
    // Details can be present without an open device, after ListDevices or QueryInfo; the analyzer
    // is then opened by its serial, so that it is the one described.
    EnsureInfo(true);
    if (!m_device)
        m_device.emplace(vna::Device::open(Text(m_info->serial)));

    const KRTValue* startValue = Find(m_parameters, "Start Frequency", KRTValue::kFrequency);
    const KRTValue* stopValue = Find(m_parameters, "Stop Frequency", KRTValue::kFrequency);
    const KRTValue* stepValue = Find(m_parameters, "Step", KRTValue::kFrequency);
    const KRTValue* bandwidthValue = Find(m_parameters, "Bandwidth", KRTValue::kFrequency);
    const KRTValue* powerValue = Find(m_parameters, "Output Power", KRTValue::kAmplitude);
    if (!startValue || !stopValue || !stepValue || !bandwidthValue || !powerValue)
        throw std::runtime_error("The VNA's parameters have been set with incorrect types.");
    const double start = startValue->Frequency().hertz;
    const double stop = stopValue->Frequency().hertz;
    const double step = stepValue->Frequency().hertz;
    const double bandwidth = bandwidthValue->Frequency().hertz;
    const double power = powerValue->Amplitude();

    if (start > stop)
        throw std::runtime_error("The start frequency is greater than the stop frequency");
    const double minimum = static_cast<double>(m_info->minFrequency);
    const double maximum = static_cast<double>(m_info->maxFrequency);
    if (start < minimum || start > maximum)
        throw std::runtime_error(fmt::format("The start frequency {}MHz is out of range, expected ({}-{})",
                                             start * 0.000001, minimum * 0.000001, maximum * 0.000001));
    if (stop < minimum || stop > maximum)
        throw std::runtime_error(fmt::format("The stop frequency {}MHz is out of range, expected ({}-{})",
                                             stop * 0.000001, minimum * 0.000001, maximum * 0.000001));

    // With equal start and stop the step setting is not checked: one point is measured and
    // sweepStep holds the start frequency.
    std::uint64_t count = 1;
    double sweepStep = start;
    if (start != stop)
    {
        // The sweep takes an int32 count: a step that is not positive, or
        // so small that the count overflows, is refused before anything
        // changes.
        if (!(step > 0.0))
            throw std::runtime_error("The VNA's frequency step must be greater than zero.");
        // The 0.99 adds the end point and absorbs small rounding errors: a 10 MHz span in 5 MHz
        // steps gives 2.99, rounded up to 3 points.
        const double points = std::ceil((stop - start) / step + 0.99);
        // The negated comparison refuses NaN as well, and it comes before the cast, which is
        // undefined for values out of range.
        if (!(points <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
            throw std::runtime_error(fmt::format("The VNA's sweep would have more than {} points.",
                                                 std::numeric_limits<std::int32_t>::max()));
        count = static_cast<std::uint64_t>(points);
        sweepStep = step;
    }
    // Stored only after the checks pass, so a refused InitVna leaves the previous sweep's figures
    // and configuration in place.
    m_pointCount = count;
    m_sweepStart = start;
    m_sweepStep = sweepStep;

    m_configuration.clear();
    // Modes other than 1 and 2, the default 0 among them, measure everything.
    m_configuration.setActiveMeasurements(m_mode == 1   ? vna::ActiveMeasurements::Reflection
                                          : m_mode == 2 ? vna::ActiveMeasurements::Transmission
                                                        : vna::ActiveMeasurements::All);
    // The uniform sweep takes its last frequency rather than a step: 3 points from 100 MHz in 5
    // MHz steps end at 100 + 2 * 5 = 110 MHz.
    if (count == 1)
        m_configuration.addPoint({start, power, 1000.0, 0.0});
    else
        m_configuration.addUniformFrequencySweep(static_cast<std::int32_t>(count), start,
                                                 start + static_cast<double>(count - 1) * sweepStep, power,
                                                 bandwidth);
}

VnaMeasurement LaVna::GetVnaMeasurement()
{
    if (!m_device)
        throw std::runtime_error("The VNA is not open.");
    const std::vector<vna::SParameterMeasurementPoint> points = m_device->performMeasurement(m_configuration);
    VnaMeasurement out;
    out.points.reserve(points.size());
    for (const vna::SParameterMeasurementPoint& point : points)
        out.points.emplace_back(static_cast<float>(point.s21Real), static_cast<float>(point.s21Imag));
    out.startFrequency = m_sweepStart;
    out.stepFrequency = m_sweepStep;
    out.pointCount = m_pointCount;
    // steady_clock is not tied to the calendar: the timestamp suits intervals between
    // measurements, not dates.
    out.timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return out;
}

} // namespace qel
