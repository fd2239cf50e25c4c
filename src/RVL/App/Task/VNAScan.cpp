#include "RVL/App/Task/VNAScan.h"

#include <stdexcept>

#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Vna.h"

namespace qel {

namespace {

constexpr const char* kVnaGone =
    "The Vna is no longer connected or has stopped taking measurements. Check your connection.";
// The measurement mode the S21 scan asks of the VNA.
constexpr int kS21MeasurementMode = 2;

} // namespace

VnaScanTask::VnaScanTask(const std::shared_ptr<VnaSweepScanData>& scanData,
                         const std::shared_ptr<VnaSweepDataViewOptions>& viewOptions,
                         const VnaScanArguments& arguments)
    : PositionerTask(arguments.scannerKey, arguments.scannerKind, arguments.scannerParameters),
      m_vnaKey(arguments.vnaKey),
      m_vnaParameters(CloneAs(arguments.vnaParameters)),
      m_scanDataRef(scanData),
      m_viewOptions(viewOptions)
{
    Assert(arguments.scannerKind == 0, "Live tracking cannot be used for this scan");
    RequirePositioner(arguments.scannerKey, arguments.scannerKind);
    Assert(!arguments.vnaKey.empty(), "A Vna was not selected for this scan");
    Assert(DeviceRegistry::GetVna(arguments.vnaKey) != nullptr, "The Vna is not connected");

    SetProgress(0.0f);
    if (scanData)
        scanData->SetStatus(ScanDataStatus::Scanning);
}

VnaScanTask::~VnaScanTask() = default;

bool VnaScanTask::LockResources()
{
    FindPositioner();
    m_vna = DeviceRegistry::GetVna(m_vnaKey);
    if (!m_vna)
        throw Error("The vna is not connected");

    const bool locked = LockDevices(*m_vna);
    m_scanData = m_scanDataRef.lock();
    if (!locked || !m_scanData)
        return false;

    SetDisplayStatus("Connecting to scanner", 0);
    BeginPositionerScan();
    m_positioner->Connect();
    SetDisplayStatus("Connecting to vna", 0);
    m_vna->Connect();
    SetDisplayStatus("Initializing devices", 0);

    StartFromFreshStateUnlessSaved();
    m_vna->SetVnaParameters(m_vnaParameters.get());
    m_positioner->InitScan();
    m_vna->SetMeasurementMode(kS21MeasurementMode);
    m_vna->InitVna();
    m_positioner->SetMode(1);
    return true;
}

std::shared_ptr<LegacyDevice> VnaScanTask::GetInstrument() const
{
    return m_vna;
}

IScanData* VnaScanTask::GetHeldScanData() const
{
    return m_scanData.get();
}

void VnaScanTask::ReadPosition(VnaCellSweep& cell)
{
    cell.position = m_positioner->GetCurrentPosition();
    cell.orientation = m_positioner->GetPhase();
    cell.cellId = m_positioner->GetCellId();
}

void VnaScanTask::MeasurePosition()
{
    VnaCellSweep cell;
    ReadPosition(cell);
    std::string failure;
    if (!TryMeasurement([&] { cell.sweep = m_vna->GetVnaMeasurement(); }, failure))
    {
        EnterRetry(failure);
        return;
    }
    Store(cell);
}

void VnaScanTask::RetryMeasurement()
{
    CountRetry(kVnaGone);
    // The cell is read here too: a sweep stored after a retry is corrected
    // with the same probe's compensation as any other.
    VnaCellSweep cell;
    ReadPosition(cell);
    if (m_vna && OwnsInstrument())
    {
        m_vna->Disconnect();
        if (m_vna->Connect())
            m_vna->InitVna();
    }
    Wait(Timing().retryDelay);

    std::string failure;
    if (!TryMeasurement([&] { cell.sweep = m_vna->GetVnaMeasurement(); }, failure))
    {
        LogRetryFailure(failure);
        return;
    }
    LeaveRetry();
    Store(cell);
}

void VnaScanTask::Store(const VnaCellSweep& cell)
{
    m_scanData->AddSweep(cell);
    CopyProgress();
    ClearDisplayStatus();
}

void VnaScanTask::Finish(bool)
{
    const std::exception_ptr positionerFailure = FinishPositioner();
    // A device whose lock is not owned is left to whoever holds it.
    if (m_vna && OwnsInstrument() && m_vna->IsConnected())
        m_vna->ResetVna();
    if (std::shared_ptr<VnaSweepScanData> data = m_scanDataRef.lock())
        SetFinalStatus(*data);
    if (positionerFailure)
        std::rethrow_exception(positionerFailure);
}

std::vector<std::shared_ptr<IScanData>> VnaScanTask::GetScanData()
{
    if (std::shared_ptr<VnaSweepScanData> data = m_scanDataRef.lock())
        return {data};
    return {};
}

} // namespace qel
