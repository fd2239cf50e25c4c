#include "RVL/Device/Analyzer/SignalHound/SignalHoundSA.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <stdexcept>

#include "RVL/Device/Analyzer/SignalHound/SignalHoundLibraries.h"

#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer/SignalHound/SerialList.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAError.h"

namespace qel {

namespace {

// Listings of the family never overlap; the BB family has its own.
std::mutex& SaFamilyMutex()
{
    static std::mutex mutex;
    return mutex;
}

constexpr int kSaFetchAttempts = 4;
constexpr int kListSize = 8;

void CheckSaStatus(int status)
{
    if (status < 0)
        throw SignalHoundSAError(status);
    if (status > 0)
        LogWarning("SA_API: {}", SaApi().saGetErrorString(static_cast<saStatus>(status)));
}

} // namespace

SignalHoundSA::SignalHoundSA(std::int32_t serialNumber) : m_serialNumber(serialNumber) {}

std::vector<std::int32_t> SignalHoundSA::GetSerialNumbers()
{
    // Without the maker's library there is no SA44 or SA124 to list.
    const SaFunctions* api = FindSaFunctions();
    if (api == nullptr)
        return {};
    std::lock_guard lock(SaFamilyMutex());
    std::array<int, kListSize> list{};
    int count = 0;
    api->saGetSerialNumberList(list.data(), &count);
    return ListedSerials(list, count);
}

bool SignalHoundSA::Connect()
{
    if (IsConnected())
        return true;
    int handle = 0;
    const int status =
        m_serialNumber == -1 ? SaApi().saOpenDevice(&handle) : SaApi().saOpenDeviceBySerialNumber(&handle, m_serialNumber);
    if (status == saDeviceNotOpenErr)
    {
        m_connected = false;
        return false;
    }
    if (status != saNoError)
        CheckSaStatus(status);
    m_handle = handle;
    m_connected = true;
    return true;
}

void SignalHoundSA::Disconnect()
{
    m_trace.clear();
    if (IsConnected())
    {
        SaApi().saCloseDevice(m_handle);
        m_connected = false;
    }
}

bool SignalHoundSA::CheckConnection()
{
    const SaFunctions* api = FindSaFunctions();
    if (api == nullptr)
        return false;
    std::lock_guard lock(SaFamilyMutex());
    std::array<int, kListSize> list;
    list.fill(-1);
    int count = 0;
    api->saGetSerialNumberList(list.data(), &count);
    // The whole list is searched: entries the library left alone keep -1,
    // so a driver made for "the first device" always finds itself.
    return std::ranges::find(list, m_serialNumber) != list.end();
}

void SignalHoundSA::QueryInfo()
{
    saDeviceType type = saDeviceTypeNone;
    SaApi().saGetDeviceType(m_handle, &type);
    manufacturer = "SignalHound";
    serial = std::to_string(m_serialNumber);
    switch (type)
    {
    case saDeviceTypeSA44: model = "SA44"; break;
    case saDeviceTypeSA44B: model = "SA44B"; break;
    case saDeviceTypeSA124A: model = "SA124A"; break;
    case saDeviceTypeSA124B: model = "SA124B"; break;
    default: break; // no device (or one the library knows and we do not)
    }
}

void SignalHoundSA::InitAnalyzer()
{
    const SignalHoundSAParameters& parameters = Parameters();
    const double start = parameters.GetStart();
    const double stop = parameters.GetStop();
    const double rbw = parameters.rbw;
    const double centre = (start + stop) * 0.5;
    const double span = std::max(rbw, stop - start);

    // The device reports what it refuses at initiation; these are not examined.
    SaApi().saConfigAcquisition(m_handle, 0, 0);
    SaApi().saConfigCenterSpan(m_handle, centre, span);
    SaApi().saConfigLevel(m_handle, static_cast<double>(parameters.referenceLevel));
    SaApi().saConfigGainAtten(m_handle, -1, -1, false);
    SaApi().saConfigSweepCoupling(m_handle, rbw, rbw, true);
    SaApi().saConfigProcUnits(m_handle, 0);

    CheckSaStatus(SaApi().saInitiate(m_handle, 0, 0));
    int sweepLength = 0;
    double startFrequency = 0.0;
    double binSize = 0.0;
    CheckSaStatus(SaApi().saQuerySweepInfo(m_handle, &sweepLength, &startFrequency, &binSize));
    m_traceLength = static_cast<std::uint32_t>(std::max(sweepLength, 0));
    m_trace.resize(m_traceLength, 0.0f);
    m_minimumTrace.resize(m_traceLength, 0.0f);
}

std::pair<double, double> SignalHoundSA::GetFrequencyRange()
{
    const SignalHoundSAParameters& parameters = Parameters();
    return {parameters.GetStart(), parameters.GetStop()};
}

std::vector<DecibelMilliwatts> SignalHoundSA::GetMeasurement()
{
    // The library fills whole sweeps: a trace emptied by Disconnect must be
    // back to the sweep length before it is handed over.
    m_trace.resize(m_traceLength, 0.0f);
    m_minimumTrace.resize(m_traceLength, 0.0f);
    for (int failures = 0;;)
    {
        const int status = SaApi().saGetSweep_32f(m_handle, m_minimumTrace.data(), m_trace.data());
        if (status == saNoError)
            break;
        ++failures;
        CheckSaStatus(status);
        if (failures >= kSaFetchAttempts)
            throw SignalHoundSAError(status);
    }
    if (m_trace.empty())
        return {};
    return {m_trace.begin() + 1, m_trace.end()};
}

void SignalHoundSA::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    // A record of another analyzer clears the held one, so a scan never runs
    // on the settings that an earlier node left behind.
    const auto* own = dynamic_cast<const SignalHoundSAParameters*>(parameters);
    m_parameters = own ? std::make_unique<SignalHoundSAParameters>(*own) : nullptr;
}

const SignalHoundSAParameters& SignalHoundSA::Parameters() const
{
    if (!m_parameters)
        throw std::runtime_error("The analyzer has not been set up: the scan gave it no settings of its kind");
    return *m_parameters;
}

} // namespace qel
