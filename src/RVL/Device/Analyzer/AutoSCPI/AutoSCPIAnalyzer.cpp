/*
 * Drives a spectrum analyzer or VNA by passing one shared scan state to the SCPI runtime
 * functions. Connect opens the connection and Bind looks up the feature set by the identity the
 * instrument reports. Parameters are then copied into the state, and Init switches the mode,
 * checks the features and runs the setup commands. Measurements go through Retry, and the Reset
 * methods run the end commands. The state only points at the feature set, which the shared store
 * entry held beside it keeps alive.
 */
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzer.h"

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"
#include "RVL/Visa/VisaConnection.h"

#include <algorithm>
#include <thread>

namespace qel {

namespace {

constexpr int kAttempts = 4;
constexpr std::string_view kNoFeatureSet = "There is no feature set for this device. Please run SCPI Feature Discovery.";
constexpr std::string_view kInvalidParameters = "Tried to apply invalid parameters to a SCPI device";

} // namespace

AutoSCPIAnalyzer::AutoSCPIAnalyzer(std::string_view resource)
    : AutoSCPIAnalyzer(resource, std::make_unique<VisaConnection>(std::string(resource)))
{
}

AutoSCPIAnalyzer::AutoSCPIAnalyzer(std::string_view resource, std::unique_ptr<Connection> connection)
    : m_resource(resource), m_connection(std::move(connection))
{
}

// Defined here because the header only forward-declares Connection, and deleting it through the
// unique_ptr needs the complete type.
AutoSCPIAnalyzer::~AutoSCPIAnalyzer() = default;

// Starts the scan state afresh on the connection and attaches the stored feature set. If the
// instrument does not identify itself or the store has no entry for it, featureSet stays null,
// which Init takes as the sign to try again.
void AutoSCPIAnalyzer::Bind()
{
    m_entry.reset();
    m_state.featureSet = nullptr;
    SCPIScanInit(m_state, m_connection.get(), nullptr);
    SCPIIdentity id;
    if (!SCPIScanIdentify(m_state, id))
        return;
    m_entry = KRTMapStore::Instance().Find(id.manufacturer, id.serial);
    // Points into the entry, so m_entry must be held for as long as the state uses the feature
    // set.
    if (m_entry)
        m_state.featureSet = &m_entry->feature_set;
}

bool AutoSCPIAnalyzer::Connect()
{
    // An open connection is not bound a second time, so the current scan state survives a repeated
    // call.
    if (IsConnected())
        return true;
    if (!m_connection->Open())
        return false;
    // A missing feature set does not fail the connection; it surfaces as an Error from Init.
    Bind();
    return true;
}

void AutoSCPIAnalyzer::Disconnect()
{
    // The scan state is released while the connection is still open, and even when it was already
    // closed.
    SCPIScanRelease(m_state);
    if (m_connection->IsOpen())
        m_connection->Close();
}

bool AutoSCPIAnalyzer::IsConnected()
{
    return m_connection->IsOpen();
}

bool AutoSCPIAnalyzer::CheckConnection()
{
    return m_connection->IsReachable();
}

void AutoSCPIAnalyzer::QueryInfo()
{
    SCPIIdentity id;
    // On failure the identity is blanked, so the fields below do not keep the values of an earlier
    // query.
    if (!SCPIScanIdentify(m_state, id))
        id = {};
    model = id.model;
    manufacturer = id.manufacturer;
    serial = id.serial;
}

// Common start of both scan kinds: mode is 0 for spectrum and 1 for VNA, and what names the
// instrument in the messages. Each step relies on the one before, and the first that fails throws,
// so setup commands run only after the feature check has passed.
void AutoSCPIAnalyzer::Init(std::int32_t mode, std::string_view what)
{
    // Looks in the store again, so a feature set added after Connect is found without
    // reconnecting.
    if (!m_state.featureSet)
        Bind();
    if (!m_state.featureSet)
        throw Error(kNoFeatureSet);
    SCPIScanSwitchMode(m_state, mode);
    m_state.mode = mode;
    std::string report;
    if (!SCPIScanCheckFeatures(m_state, report))
        throw Error(fmt::format("The feature set for this {} does not contain the required features to run a scan:\n{}",
                                what, report));
    if (!SCPIScanPrepareSetup(m_state))
        throw Error(fmt::format("Ravelin was unable to generate the setup commands for this {}.", what));
    if (!SCPIScanRunSetup(m_state))
        throw Error(fmt::format("Ravelin failed to run the setup commands for this {}.", what));
}

void AutoSCPIAnalyzer::InitAnalyzer()
{
    Init(0, "analyzer");
}

void AutoSCPIAnalyzer::InitVna()
{
    Init(1, "VNA");
}

// Without a connection in the scan state there is nothing to end, and the call returns quietly.
void AutoSCPIAnalyzer::ResetAnalyzer()
{
    if (m_state.connection && !SCPIScanRunEnd(m_state))
        throw Error("Ravelin failed to run the end commands for this analyzer.");
}

void AutoSCPIAnalyzer::ResetVna()
{
    if (m_state.connection && !SCPIScanRunEnd(m_state))
        throw Error("Ravelin failed to run the end commands for this VNA.");
}

std::pair<double, double> AutoSCPIAnalyzer::GetFrequencyRange()
{
    double start = 0, stop = 0;
    SCPIScanGetFrequencyRange(m_state, start, stop);
    return {start, stop};
}

// Runs attempt up to kAttempts times and returns its first result. Each failure is logged with its
// cause and followed by the wait, so with the default 500 ms a lasting failure adds 4 x 500 ms = 2
// s before the final Error, which no longer carries the cause.
template <class Result, class Attempt>
Result AutoSCPIAnalyzer::Retry(Attempt attempt)
{
    for (int i = 1; i <= kAttempts; ++i)
    {
        try
        {
            return attempt();
        }
        catch (const std::exception& e)
        {
            LogError("Failed to get measurement data from SCPI device (attempt {}/{}): {}", i, kAttempts, e.what());
        }
        std::this_thread::sleep_for(m_retryWait);
    }
    throw Error("Ravelin failed to collect measurements from the analyzer.");
}

std::vector<DecibelMilliwatts> AutoSCPIAnalyzer::GetMeasurement()
{
    // The sweep is part of the attempt, so a retry measures anew instead of fetching old values
    // again.
    return Retry<std::vector<DecibelMilliwatts>>([this] {
        if (!SCPIScanMeasure(m_state))
            throw Error("failed to run measurement");
        std::uint64_t count = 0;
        if (!SCPIScanGetSweepPoints(m_state, count))
            throw Error("failed to fetch meas count");
        std::vector<float> values;
        if (!SCPIScanGetMeasValues(m_state, values))
            throw Error("failed to fetch meas values");
        return values;
    });
}

VnaMeasurement AutoSCPIAnalyzer::GetVnaMeasurement()
{
    return Retry<VnaMeasurement>([this] {
        if (!SCPIScanMeasure(m_state))
            throw Error("failed to run measurement");
        std::vector<std::complex<float>> values;
        if (!SCPIScanGetVNAMeasValues(m_state, values))
            throw Error("failed to fetch meas values");
        double start = 0, stop = 0;
        SCPIScanGetFrequencyRange(m_state, start, stop);
        VnaMeasurement m;
        m.points.assign(values.begin(), values.end());
        m.pointCount = values.size();
        m.startFrequency = start;
        // N points span N - 1 steps: 201 points from 10 MHz to 110 MHz give 100 MHz / 200 = 500
        // kHz. The lower bound of 2 keeps the divisor at 1 for one point or none, where the
        // subtraction would otherwise give zero or wrap around.
        m.stepFrequency = (stop - start) / static_cast<double>(std::max<std::uint64_t>(m.pointCount, 2) - 1);
        // Ticks of the monotonic clock: good for order and intervals, not a time of day.
        m.timestamp = std::chrono::steady_clock::now().time_since_epoch().count();
        return m;
    });
}

void AutoSCPIAnalyzer::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    if (!parameters)
        throw Error("Spectrum analyzer has not been set up. In node properties, please go to the Analyzer tab.");
    // A record of another class is refused before the settings are touched, so the earlier ones
    // stay in force.
    const auto* own = dynamic_cast<const AutoSCPIAnalyzerParameters*>(parameters);
    if (!own)
        throw Error(kInvalidParameters);
    m_state.settings.clear();
    m_state.settings = own->values;
}

void AutoSCPIAnalyzer::SetVnaParameters(const VnaParameters* parameters)
{
    if (!parameters)
        throw Error("VNA has not been set up. In node properties, please go to the \"Vector Network Analyzer\" tab.");
    const auto* own = dynamic_cast<const AutoSCPIVnaParameters*>(parameters);
    if (!own)
        throw Error(kInvalidParameters);
    m_state.settings.clear();
    m_state.settings = own->values;
}

bool AutoSCPIAnalyzer::HasFeatureSet()
{
    // The store is asked by the identity fields, so this can hold before Bind has attached a
    // feature set.
    return m_state.featureSet || KRTMapStore::Instance().FindByKey({manufacturer, serial});
}

std::unique_ptr<AutoSCPIAnalyzerParameters> AutoSCPIAnalyzer::CreateFeatureParameters()
{
    auto entry = KRTMapStore::Instance().FindByKey({manufacturer, serial});
    if (!entry)
        return nullptr;
    auto p = std::make_unique<AutoSCPIAnalyzerParameters>();
    p->manufacturer = manufacturer;
    p->serial = serial;
    // These pointers refer to features inside entry, which must stay in scope until the defaults
    // are set.
    std::vector<const KRTFeature*> features;
    GetFeaturesForMode(m_state.mode, entry->feature_set.features, features);
    SetDefaultFeatureValues(features, p->values);
    // Changes a value only where the defaults already have that label, so no setting appears that
    // the feature set lacks.
    auto overwrite = [&](const char* label, KRTValue value) {
        if (auto it = p->values.find(label); it != p->values.end())
            it->second.value = std::move(value);
    };
    overwrite("Pre-Amplifier", KRTValue(std::int64_t{1}));
    overwrite("Low Noise Amplifier (LNA)", KRTValue(std::int64_t{1}));
    overwrite("Reference Level", KRTValue(DecibelMilliwatts{0.0f}));
    // 10 MHz to 110 MHz, the same range the parameter record falls back to.
    overwrite("Frequency Start", KRTValue(Frequency{10000000.0}));
    overwrite("Frequency Stop", KRTValue(Frequency{110000000.0}));
    return p;
}

// Null without a stored feature set. Unlike the spectrum record, this one keeps the feature set's
// defaults as they are.
std::unique_ptr<AutoSCPIVnaParameters> AutoSCPIAnalyzer::CreateVnaFeatureParameters()
{
    auto entry = KRTMapStore::Instance().FindByKey({manufacturer, serial});
    if (!entry)
        return nullptr;
    auto p = std::make_unique<AutoSCPIVnaParameters>();
    p->manufacturer = manufacturer;
    p->serial = serial;
    std::vector<const KRTFeature*> features;
    GetFeaturesForMode(m_state.mode, entry->feature_set.features, features);
    SetDefaultFeatureValues(features, p->values);
    return p;
}

} // namespace qel
