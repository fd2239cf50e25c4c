#include "RVL/Device/Analyzer/Tektronix/TektronixRSA.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "RVL/Device/Analyzer/Tektronix/RsaLibrary.h"
#include <fmt/format.h>

#include "RVL/Base/Log.h"

namespace qel {

namespace {

constexpr int kTraceReadyTimeoutMs = 2000;

void CheckRsaStatus(ReturnStatus status)
{
    if (status != noError)
        throw std::runtime_error(fmt::format("The spectrum analyzer failed: {}", RsaApi().DEVICE_GetErrorString(status)));
}

// Device text fields need not end in a NUL when the text fills them.
std::string FieldText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

void CheckRange(std::string_view name, double value, double minimum, double maximum)
{
    if (value < minimum || value > maximum)
        throw std::runtime_error(fmt::format("{} is out of range: {:.02f}MHz (expected {}-{}MHz)", name,
                                             value / 1'000'000.0, minimum / 1'000'000.0, maximum / 1'000'000.0));
}

} // namespace

TektronixRSA::TektronixRSA(std::int32_t deviceId) : m_deviceId(deviceId) {}

std::vector<std::int32_t> TektronixRSA::SearchDevices()
{
    // Without the maker's library there is no RSA to search for.
    const RsaFunctions* api = FindRsaFunctions();
    if (api == nullptr)
        return {};
    int found = 0;
    int ids[DEVSRCH_MAX_NUM_DEVICES] = {};
    char serials[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_SERIAL_MAX_STRLEN] = {};
    char types[DEVSRCH_MAX_NUM_DEVICES][DEVSRCH_TYPE_MAX_STRLEN] = {};
    if (api->DEVICE_Search(&found, ids, serials, types) != noError)
        return {};
    return {ids, ids + std::clamp(found, 0, static_cast<int>(DEVSRCH_MAX_NUM_DEVICES))};
}

bool TektronixRSA::Connect()
{
    if (IsConnected())
        return true;
    m_connected = RsaApi().DEVICE_Connect(m_deviceId) == noError;
    return m_connected;
}

void TektronixRSA::Disconnect()
{
    if (RsaApi().DEVICE_Disconnect() == noError)
        m_connected = false;
}

bool TektronixRSA::CheckConnection()
{
    const std::vector<std::int32_t> ids = SearchDevices();
    return std::ranges::find(ids, m_deviceId) != ids.end();
}

void TektronixRSA::QueryInfo()
{
    if (!IsConnected())
        return;
    DEVICE_INFO info{};
    if (RsaApi().DEVICE_GetInfo(&info) != noError)
        return;
    model = FieldText(info.nomenclature, sizeof info.nomenclature);
    manufacturer = "Tektronix";
    serial = FieldText(info.serialNum, sizeof info.serialNum);
}

void TektronixRSA::InitAnalyzer()
{
    const TektronixRSAParameters& parameters = Parameters();

    CheckRsaStatus(RsaApi().CONFIG_Preset());
    CheckRsaStatus(RsaApi().SPECTRUM_SetEnable(true));

    const double start = parameters.GetStart();
    const double stop = parameters.GetStop();
    const double rbw = parameters.rbw;
    const double vbw = parameters.automaticVideoBandwidth ? rbw * 2.0 : parameters.videoBandwidth;
    const double centre = (start + stop) * 0.5;

    CheckRsaStatus(RsaApi().CONFIG_SetCenterFreq(centre));
    CheckRsaStatus(RsaApi().CONFIG_SetReferenceLevel(static_cast<double>(parameters.referenceLevel)));
    CheckRsaStatus(RsaApi().CONFIG_SetAutoAttenuationEnable(parameters.automaticAttenuation));
    if (!parameters.automaticAttenuation)
        CheckRsaStatus(RsaApi().CONFIG_SetRFAttenuator(parameters.rfAttenuation));
    if (RsaApi().CONFIG_SetRFPreampEnable(parameters.preamplifier) != noError)
        LogError("Failed to set pre-amplifier on this SA");

    Spectrum_Limits limits{};
    CheckRsaStatus(RsaApi().SPECTRUM_GetLimits(&limits));

    Spectrum_Settings settings{};
    const double floor = std::max(rbw, limits.minSpan);
    settings.span = std::max(stop - start, floor);
    settings.rbw = rbw;
    settings.enableVBW = true;
    settings.vbw = vbw;
    settings.traceLength = floor >= settings.span ? limits.minTraceLength : DefaultTraceLength;
    settings.window = 0;
    settings.verticalUnit = 0;

    CheckRange("RBW", rbw, limits.minRBW, limits.maxRBW);
    CheckRange("VBW", vbw, limits.minVBW, limits.maxVBW);

    CheckRsaStatus(RsaApi().SPECTRUM_SetSettings(settings));
}

void TektronixRSA::ResetAnalyzer()
{
    RsaApi().SPECTRUM_SetEnable(false);
}

std::pair<double, double> TektronixRSA::GetFrequencyRange()
{
    const TektronixRSAParameters& parameters = Parameters();
    return {parameters.GetStart(), parameters.GetStop()};
}

std::vector<DecibelMilliwatts> TektronixRSA::GetMeasurement()
{
    const auto began = std::chrono::steady_clock::now();
    CheckRsaStatus(RsaApi().SPECTRUM_AcquireTrace());
    bool ready = false;
    CheckRsaStatus(RsaApi().SPECTRUM_WaitForTraceReady(kTraceReadyTimeoutMs, &ready));
    Spectrum_Settings settings{};
    CheckRsaStatus(RsaApi().SPECTRUM_GetSettings(&settings));
    const int length = std::max(settings.traceLength, 0);
    std::vector<DecibelMilliwatts> trace(static_cast<std::size_t>(length), 0.0f);
    int points = 0;
    CheckRsaStatus(RsaApi().SPECTRUM_GetTrace(SpectrumTrace1, length, trace.data(), &points));
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
    LogInfo("[Tektronix RSA] Trace acquired in {:.2f} ms ({} points)", static_cast<double>(elapsed.count()) / 1'000'000.0,
            points);
    return trace;
}

void TektronixRSA::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    // A record of another analyzer clears the held one, so a scan never runs
    // on the settings that an earlier node left behind.
    const auto* own = dynamic_cast<const TektronixRSAParameters*>(parameters);
    m_parameters = own ? std::make_unique<TektronixRSAParameters>(*own) : nullptr;
}

const TektronixRSAParameters& TektronixRSA::Parameters() const
{
    if (!m_parameters)
        throw std::runtime_error("The analyzer has not been set up: the scan gave it no settings of its kind");
    return *m_parameters;
}

} // namespace qel
