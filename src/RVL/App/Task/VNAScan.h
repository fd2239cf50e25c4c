#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/App/Task/PositionerTask.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/VnaParameters.h"

namespace qel {

class VnaSweepDataViewOptions;
class VnaSweepScanData;
class Vna;
struct VnaCellSweep;

struct VnaScanArguments
{
    std::string_view scannerKey;
    std::int32_t scannerKind = 0; // must be 0: a registered positioner
    const ScannerParameters* scannerParameters = nullptr;
    std::string_view vnaKey;
    const VnaParameters* vnaParameters = nullptr;
};

// Steps a positioner over the scan area and takes one VNA sweep per
// position into the S21 scan data.
class VnaScanTask : public PositionerTask
{
public:
    VnaScanTask(const std::shared_ptr<VnaSweepScanData>& scanData,
                const std::shared_ptr<VnaSweepDataViewOptions>& viewOptions, const VnaScanArguments& arguments);
    ~VnaScanTask() override;

    bool LockResources() override;
    void Finish(bool aborted) override;
    std::vector<std::shared_ptr<IScanData>> GetScanData() override;

private:
    std::shared_ptr<LegacyDevice> GetInstrument() const override;
    IScanData* GetHeldScanData() const override;
    void DropHeldScanData() override { m_scanData.reset(); }
    void MeasurePosition() override;
    void RetryMeasurement() override;
    // The position, orientation pass and cell of the positioner's current
    // position.
    void ReadPosition(VnaCellSweep& cell);
    void Store(const VnaCellSweep& cell);

    std::string m_vnaKey;
    std::unique_ptr<VnaParameters> m_vnaParameters;
    std::weak_ptr<VnaSweepScanData> m_scanDataRef;
    std::weak_ptr<VnaSweepDataViewOptions> m_viewOptions;
    std::shared_ptr<Vna> m_vna;
    std::shared_ptr<VnaSweepScanData> m_scanData;
};

} // namespace qel
