#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "RVL/Device/Scanner.h"
#include "RVL/Device/ScannerState.h"

namespace qel {

class DobotMagicianE6State;
class DobotMagicianState;
class LinkoraV1State;
class LinkoraV2State;

// A positioner without hardware: it walks the pattern of whatever state it
// is given, so every scan path runs on a desk. Created by the device loader
// under the debug launch option.
class NullScanner : public Scanner
{
public:
    explicit NullScanner(std::int32_t index = 0);
    ~NullScanner() override;

    bool Connect() override;
    void Disconnect() override {}
    bool IsConnected() override;
    void QueryInfo() override;

    ScanStatus NextScanPosition() override;
    std::array<float, 3> GetCurrentPosition() override { return PositionSnapshot(); }
    int GetPhase() override { return m_phase; }
    std::optional<CellId> GetCellId() override { return m_cellId; }
    ScannerState* GetState() override { return m_state.get(); }
    const ScannerState* GetState() const override { return m_state.get(); }
    // Keeps a clone of any state class; null leaves the positioner without one.
    void RestoreState(const ScannerState* state) override;
    bool GetProgress(float& progress) override;

    // The position, safe to read from another thread (the simulated source
    // of the null analyzer follows it).
    std::array<float, 3> PositionSnapshot() const;

protected:
    void SetPosition(float x, float y, float z);

private:
    // One step of the walk of each positioner's state class; Moved with the
    // new position set, or Finished.
    ScanStatus WalkLinkoraV1(LinkoraV1State& state);
    ScanStatus WalkLinkoraV2(LinkoraV2State& state);
    ScanStatus WalkDobotMagician(DobotMagicianState& state);
    ScanStatus WalkDobotE6(DobotMagicianE6State& state);
    void SetTravixCell(std::int32_t column, std::int32_t row);

    std::int32_t m_index;
    std::unique_ptr<ScannerState> m_state;
    mutable std::mutex m_positionMutex;
    std::array<float, 3> m_position{};
    int m_phase = 0;
    std::optional<CellId> m_cellId;
};

} // namespace qel
