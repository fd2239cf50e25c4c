/*
 * Runs a scan that takes one analyzer spectrum at each position of a positioner. LockResources
 * must succeed first: it sets the analyzer and scan data that the measuring methods use unchecked.
 * MeasurePosition takes a reading and, if that fails, enters the retry state, in which
 * RetryMeasurement reconnects and tries again. Both end in Store, which builds the record, runs it
 * through the merge and gives it to the scan data. Finish resets the analyzer and sets the final
 * status.
 */
#include "RVL/App/Task/GenericScan.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "RVL/App/Data/CombinedScanData.h"
#include "RVL/App/Data/ISpectralScanData.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/SecondPass.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"

#include <fmt/compile.h>
#include <fmt/format.h>

namespace qel {

namespace {

constexpr const char* kAnalyzerGone =
    "The analyzer is no longer connected or has stopped taking measurements. Check your analyzer connection.";
// An analyzer that answers without points has not measured: retried like
// any other failed measurement rather than stored as a record without a peak.
constexpr const char* kEmptySpectrum = "The analyzer returned an empty spectrum.";

} // namespace

GenericScanTask::GenericScanTask(const std::shared_ptr<SAScanData>& scanData,
                                 const std::shared_ptr<DataViewOptions>& viewOptions,
                                 const GenericScanArguments& arguments)
    : PositionerTask(arguments.scannerKey, arguments.scannerKind, arguments.scannerParameters),
      m_analyzerKey(arguments.analyzerKey),
      m_analyzerParameters(CloneAs(arguments.analyzerParameters)),
      m_peakCount(arguments.peakCount),
      m_scanDataRef(scanData),
      m_viewOptions(viewOptions),
      m_repeatingBehavior(arguments.repeatingBehavior),
      m_positionerMode(arguments.positionerMode),
      m_orthogonalPower(arguments.orthogonalPower != 0)
{
    RequirePositioner(arguments.scannerKey, arguments.scannerKind);
    Assert(!arguments.analyzerKey.empty(), "An analyzer was not selected for this scan");
    Assert(DeviceRegistry::GetAnalyzer(arguments.analyzerKey) != nullptr, "The analyzer is not connected");

    // A null scanData is accepted here; LockResources returns false for it later.
    if (scanData)
        scanData->SetRepeatingBehavior(m_repeatingBehavior);
    // Set before m_merge, which is built from it. The merge is on only when the scan is
    // interleaved and orthogonal power was asked for.
    m_interleaved = GetScannerParameters() && GetScannerParameters()->IsOrthogonal();
    m_merge = OrthogonalPowerMerge(m_interleaved && m_orthogonalPower);
    SetProgress(0.0f);
    if (scanData)
        scanData->SetStatus(ScanDataStatus::Scanning);
}

GenericScanTask::~GenericScanTask() = default;

bool GenericScanTask::LockResources()
{
    FindPositioner();
    // Looked up again by key, since the analyzer may have gone since the constructor checked for
    // it.
    m_analyzer = DeviceRegistry::GetAnalyzer(m_analyzerKey);
    if (!m_analyzer)
        throw Error("The analyzer is not connected");

    const bool locked = LockDevices(*m_analyzer);
    // Holds the data for the scan. m_spatialData is a plain pointer into the same object, or null
    // for other kinds, and is valid only as long as m_scanData holds it.
    m_scanData = m_scanDataRef.lock();
    m_spatialData = dynamic_cast<SpatialScanData*>(m_scanData.get());
    if (!locked || !m_scanData)
        return false;

    // m_orthogonalPower counts only in an interleaved scan; otherwise the mode is 1 whatever its
    // value.
    const std::uint8_t orthogonalMode = !m_interleaved ? 1 : (m_orthogonalPower ? 2 : 3);
    if (m_spatialData)
        m_spatialData->SetOrthogonalMode(orthogonalMode);
    else if (auto* combined = dynamic_cast<CombinedScanData*>(m_scanData.get()))
        combined->SetOrthogonalMode(orthogonalMode);

    SetDisplayStatus("Connecting to scanner", 0);
    BeginPositionerScan();
    m_positioner->Connect();
    m_merge.SetMotorized(m_positioner->IsMotorized());
    SetDisplayStatus("Connecting to analyzer", 0);
    m_analyzer->Connect();
    SetDisplayStatus("Initializing devices", 0);

    StartFromFreshStateUnlessSaved();
    // Passed before InitAnalyzer, so that the parameters are there when the analyzer is
    // initialized. The pointer may be null, which LogStart allows for too.
    m_analyzer->SetAnalyzerParameters(m_analyzerParameters.get());
    m_positioner->InitScan();
    m_analyzer->InitAnalyzer();
    m_positioner->SetMode(m_positionerMode);

    LogStart();
    return true;
}

void GenericScanTask::LogStart()
{
    // The start line is only information, so a failure to read the range or describe the
    // parameters becomes a warning and the scan goes on.
    try
    {
        const auto [start, stop] = m_analyzer->GetFrequencyRange();
        const std::string details = m_analyzerParameters
                                        ? m_analyzerParameters->DescribeScanStart(start, stop)
                                        : AnalyzerParameters().DescribeScanStart(start, stop);
        LogSummary("[SCAN] Started | Analyzer: {} | Scanner: {} | {}", m_analyzerKey, ScannerKey(), details);
    }
    catch (const std::exception& e)
    {
        LogWarning("[SCAN] Failed to log full analyzer parameters: {}", e.what());
    }
}

std::shared_ptr<LegacyDevice> GenericScanTask::GetInstrument() const
{
    return m_analyzer;
}

IScanData* GenericScanTask::GetHeldScanData() const
{
    return m_scanData.get();
}

bool GenericScanTask::TryMeasure(Reading& reading, bool readRange, std::string& failure)
{
    return TryMeasurement(
        [&] {
            // A retry reads the range inside the guarded call, so a failure here counts as a
            // failed measurement. MeasurePosition passes false because it already has the range.
            if (readRange)
                std::tie(reading.start, reading.stop) = m_analyzer->GetFrequencyRange();
            reading.amplitudes = m_analyzer->GetMeasurement();
            // Thrown inside the guarded call, so it ends up in failure like a device error. Store
            // relies on this: it reads the amplitude at the peak and needs at least one point.
            if (reading.amplitudes.empty())
                throw std::runtime_error(kEmptySpectrum);
        },
        failure);
}

void GenericScanTask::MeasurePosition()
{
    Reading reading;
    reading.position = m_positioner->GetCurrentPosition();
    reading.cell = m_positioner->GetCellId();
    std::tie(reading.start, reading.stop) = m_analyzer->GetFrequencyRange();
    std::string failure;
    if (!TryMeasure(reading, false, failure))
    {
        EnterRetry(failure);
        return;
    }
    Store(reading);
}

void GenericScanTask::RetryMeasurement()
{
    CountRetry(kAnalyzerGone);

    Reading reading;
    reading.position = m_positioner->GetCurrentPosition();
    // Without ownership of the instrument the connection is left alone, and the measurement is
    // just tried again after the delay.
    if (m_analyzer && OwnsInstrument())
    {
        m_analyzer->Disconnect();
        // If Connect returns false, the analyzer is not initialized, but the measurement below is
        // still attempted and its failure is the one logged.
        if (m_analyzer->Connect())
            m_analyzer->InitAnalyzer();
    }
    Wait(Timing().retryDelay);

    std::string failure;
    if (!TryMeasure(reading, true, failure))
    {
        LogRetryFailure(failure);
        return;
    }
    reading.cell = m_positioner->GetCellId();
    // The retry state ends only once a reading is in hand; a failed attempt returns above and
    // stays in it.
    LeaveRetry();
    Store(reading);
}

void GenericScanTask::Store(Reading& reading)
{
    FullScanMeasurement record;
    record.time = IScanData::MonotonicNow();
    record.position = reading.position;
    record.startFrequency = reading.start;
    const std::size_t count = reading.amplitudes.size();
    // N points span N - 1 steps: 1000 to 2000 in 5 points gives a step of 250. A single point
    // divides by 1, and its peak at index 0 still lies at the start frequency.
    record.frequencyStep = (reading.stop - reading.start) / static_cast<double>(std::max<std::size_t>(count - 1, 1));
    record.pointCount = count;
    // The spectrum is moved, not copied, so count is taken before this line and reading has no
    // usable amplitudes after it. UpdatePeak needs them in the record.
    record.amplitudes = std::move(reading.amplitudes);
    record.UpdatePeak();
    record.orthogonalPhase = IsSecondPass(m_positioner->GetState()) ? 1 : 0;
    // Not every position has a cell; without one the compensation id and probeIndex are left as
    // they are.
    if (reading.cell)
    {
        m_scanData->SetCompensationId(std::string(reading.cell->key));
        record.probeIndex = reading.cell->index;
    }

    // Runs before the peak is read, so whatever the merge changes in the record shows in the
    // stored and the logged values alike.
    m_merge.Process(record);
    // These values are copied out for the log line because the record may be moved away below.
    // With start 1000, step 250 and peak index 2 the frequency is 1500.
    const float peakAmplitude = record.amplitudes[record.peakIndex];
    const double peakFrequency = record.startFrequency + static_cast<double>(record.peakIndex) * record.frequencyStep;
    const std::array<float, 3> position = record.position;
    // Spatial data keep the peak alone and take the one found above; the
    // other kinds keep the spectrum, which moves into them.
    if (m_spatialData)
        m_spatialData->AddMeasurement(record, record.peakIndex, m_repeatingBehavior);
    else
        m_scanData->AddMeasurement(std::move(record), m_repeatingBehavior);

    // Checked first so that no line is built when it would not be logged.
    if (IsLogged(LogSeverity::Info))
        LogCell(position, peakAmplitude, peakFrequency);
    CopyProgress();
    ClearDisplayStatus();
}

// Built piece by piece in a string the task keeps: a scan writes this line
// for every cell.
void GenericScanTask::LogCell(const std::array<float, 3>& position, float peakAmplitude, double peakFrequency)
{
    std::string& line = m_cellLine;
    line.assign("[SCAN] Cell (");
    AppendDistance(line, position[0]);
    line += ", ";
    AppendDistance(line, position[1]);
    line += ", ";
    AppendDistance(line, position[2]);
    line += "): Peak Amplitude = ";
    // The shortest text that reads back as the same float: at most nine
    // digits with sign, point and exponent.
    char amplitude[32];
    char* end = fmt::format_to(amplitude, FMT_COMPILE("{}"), peakAmplitude);
    // format_to writes no terminating null, so the length comes from the end pointer it returns.
    line.append(amplitude, static_cast<std::size_t>(end - amplitude));
    line += " dBm, Frequency = ";
    AppendFrequency(line, peakFrequency);
    LogInfo(std::string_view(line));
}

void GenericScanTask::Finish(bool)
{
    // The failure is kept and rethrown last, so the analyzer is still reset and the data still get
    // their final status.
    const std::exception_ptr positionerFailure = FinishPositioner();
    // As in ReleaseResources: a device whose lock is not owned is left alone.
    if (m_analyzer && OwnsInstrument() && m_analyzer->IsConnected())
        m_analyzer->ResetAnalyzer();
    // Locked anew from the weak reference, as m_scanData is unset when the scan never got through
    // LockResources.
    if (std::shared_ptr<SAScanData> data = m_scanDataRef.lock())
    {
        // Peaks are searched before the final status is set, so data marked as finished already
        // have them. Kinds without spectra skip the search.
        if (auto* spectral = dynamic_cast<ISpectralScanData*>(data.get()))
            spectral->FindPeaks(m_peakCount);
        SetFinalStatus(*data);
    }
    if (positionerFailure)
        std::rethrow_exception(positionerFailure);
}

std::vector<std::shared_ptr<IScanData>> GenericScanTask::GetScanData()
{
    // The task does not keep the data alive for this: once their other owners are gone, the list
    // is empty.
    if (std::shared_ptr<SAScanData> data = m_scanDataRef.lock())
        return {data};
    return {};
}

} // namespace qel
