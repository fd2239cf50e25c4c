#include "RVL/Device/Analyzer/SignalHound/SignalHoundBB.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"
#include <qel/DeviceEnumeration.h>

#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer/SignalHound/BBError.h"
#include "RVL/Device/Analyzer/SignalHound/SerialList.h"
#include "RVL/Device/ScanCancelledException.h"

namespace qel {

namespace {

// Listings of the family never overlap.
std::mutex& BbFamilyMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr int kBbFetchAttempts = 4;
constexpr float kLowestGoodVoltage = 4.4f;
// The hub that sits in front of an analyzer built into the scanner.
constexpr std::uint16_t kInternalHubVendor = 0x05E3;
constexpr std::uint16_t kInternalHubProduct = 0x0610;

void CheckBbStatus(int status)
{
    if (status < 0)
        throw BBError(status);
    if (status > 0)
        LogWarning("BB60 API: {}", BbApi().bbGetErrorString(static_cast<bbStatus>(status)));
}

} // namespace

SignalHoundBB::SignalHoundBB(std::int32_t serialNumber) : m_serialNumber(serialNumber) {}

std::vector<std::int32_t> SignalHoundBB::GetSerialNumbers()
{
    // Without the maker's library there is no BB60 to list.
    const BbFunctions* api = FindBbFunctions();
    if (api == nullptr)
        return {};
    std::lock_guard lock(BbFamilyMutex());
    std::array<int, BB_MAX_DEVICES> list{};
    int count = 0;
    api->bbGetSerialNumberList(list.data(), &count);
    return ListedSerials(list, count);
}

bool SignalHoundBB::Connect()
{
    if (IsConnected())
        return true;
    int handle = 0;
    const int status =
        m_serialNumber == -1 ? BbApi().bbOpenDevice(&handle) : BbApi().bbOpenDeviceBySerialNumber(&handle, m_serialNumber);
    if (status == bbDeviceNotOpenErr)
    {
        m_connected = false;
        return false;
    }
    if (status == bbUncalibratedDevice)
        LogWarning("The connected BB60 device is not calibrated. Contact SignalHound!");
    else if (status != bbNoError)
        CheckBbStatus(status);
    m_handle = handle;
    m_connected = true;
    return true;
}

void SignalHoundBB::Disconnect()
{
    m_trace.clear();
    if (IsConnected())
    {
        BbApi().bbCloseDevice(m_handle);
        m_connected = false;
    }
}

bool SignalHoundBB::CheckConnection()
{
    const BbFunctions* api = FindBbFunctions();
    if (api == nullptr)
        return false;
    std::lock_guard lock(BbFamilyMutex());
    std::array<int, BB_MAX_DEVICES> list{};
    int count = 0;
    api->bbGetSerialNumberList(list.data(), &count);
    const auto listed = list.begin() + std::clamp(count, 0, static_cast<int>(list.size()));
    return std::find(list.begin(), listed, m_serialNumber) != listed;
}

void SignalHoundBB::QueryInfo()
{
    int type = -1;
    BbApi().bbGetDeviceType(m_handle, &type);
    manufacturer = "SignalHound";
    serial = std::to_string(m_serialNumber);
    // BB_DEVICE_NONE is the library saying that no device answers on the
    // handle: it names no model, not even behind the scanner's own hub, and
    // a device without one is not listed.
    if (type == BB_DEVICE_NONE)
        return;
    if (!GetUSBHubDevicePaths(kInternalHubVendor, kInternalHubProduct).empty())
    {
        model = "Internal Analyzer";
        return;
    }
    switch (type)
    {
    case BB_DEVICE_BB60A: model = "BB60A"; break;
    case BB_DEVICE_BB60C: model = "BB60C"; break;
    case BB_DEVICE_BB60D: model = "BB60D"; break;
    default: break;
    }
}

void SignalHoundBB::InitAnalyzer()
{
    const SignalHoundBBParameters& parameters = Parameters();

    float temperature = 0.0f;
    float voltage = 0.0f;
    float current = 0.0f;
    BbApi().bbGetDeviceDiagnostics(m_handle, &temperature, &voltage, &current);
    LogInfo("Resetting the BB60...\nDiagnostics:\nTemperature: {}C\nVoltage: {}V\nCurrent: {}mA", temperature, voltage,
            current);
    if (voltage < kLowestGoodVoltage)
        LogError("The voltage reading from the BB60 is below 4.4V. This may cause reading to be out of spec; check "
                 "your cable for damage and USB connectors for damage or oxidation.");

    const double start = parameters.GetStart();
    const double stop = parameters.GetStop();
    const double rbw = parameters.rbw;
    const double centre = (start + stop) * 0.5;
    const double span = std::max(rbw, stop - start);
    const double vbw = parameters.automaticVideoBandwidth ? rbw * 2.0 : parameters.videoBandwidth;

    // The device reports what it refuses at initiation; these are not examined.
    BbApi().bbConfigureAcquisition(m_handle, 0, 0);
    BbApi().bbConfigureCenterSpan(m_handle, centre, span);
    BbApi().bbConfigureRefLevel(m_handle, static_cast<double>(parameters.referenceLevel));
    BbApi().bbConfigureGainAtten(m_handle, -1, -1);
    BbApi().bbConfigureSweepCoupling(m_handle, rbw, vbw, 0.001, 1, 0);
    BbApi().bbConfigureProcUnits(m_handle, 0);

    CheckBbStatus(BbApi().bbInitiate(m_handle, 0, 0));
    unsigned int traceLength = 0;
    double binSize = 0.0;
    double startFrequency = 0.0;
    CheckBbStatus(BbApi().bbQueryTraceInfo(m_handle, &traceLength, &binSize, &startFrequency));
    m_traceLength = traceLength;
    m_trace.resize(m_traceLength, 0.0f);
}

std::pair<double, double> SignalHoundBB::GetFrequencyRange()
{
    const SignalHoundBBParameters& parameters = Parameters();
    return {parameters.GetStart(), parameters.GetStop()};
}

std::vector<DecibelMilliwatts> SignalHoundBB::GetMeasurement()
{
    // A trace emptied by Disconnect must not be written past its end.
    m_trace.resize(m_traceLength, 0.0f);
    for (int failures = 0;;)
    {
        const int status = BbApi().bbFetchTrace_32f(m_handle, static_cast<int>(m_traceLength), nullptr, m_trace.data());
        if (status == bbNoError)
            break;
        ++failures;
        if (status == bbADCOverflow)
        {
            LogError("Signal Hound BB60: The maximum amplitude value was reached during a measurement (ADC overflow). "
                     "Increase the reference level in the analyzer settings.");
            try
            {
                AskForUserChoice({.title = "BB60 Measurement Error",
                                  .message = "The maximum amplitude value was reached during a measurement (ADC "
                                             "overflow).\n\nStopping scan.",
                                  .choices = {"OK"}});
            }
            catch (const std::exception& e)
            {
                // The scan stops all the same: nobody being asked is no reason to go on.
                LogWarning("BB60 Measurement Error could not be shown: {}", e.what());
            }
            throw ScanCancelledException();
        }
        if (status == bbUncalSweep)
        {
            // An uncalibrated sweep is invalid or incomplete: fetch another
            // rather than hand it on.
            if (failures >= kBbFetchAttempts)
                throw std::runtime_error("Failed to obtain measurement. The BB60 kept returning uncalibrated "
                                         "sweeps, whose data is invalid or incomplete.");
            continue;
        }
        CheckBbStatus(status);
        if (failures >= kBbFetchAttempts)
            throw BBError(status);
    }
    return {m_trace.begin(), m_trace.end()};
}

void SignalHoundBB::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    // A record of another analyzer clears the held one, so a scan never runs
    // on the settings that an earlier node left behind.
    const auto* own = dynamic_cast<const SignalHoundBBParameters*>(parameters);
    m_parameters = own ? std::make_unique<SignalHoundBBParameters>(*own) : nullptr;
}

const SignalHoundBBParameters& SignalHoundBB::Parameters() const
{
    if (!m_parameters)
        throw std::runtime_error("The analyzer has not been set up: the scan gave it no settings of its kind");
    return *m_parameters;
}

} // namespace qel
