#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "RVL/App/Data/IScanData.h"
#include "RVL/Device/CellId.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/VnaMeasurement.h"
#include "RVL/Device/VnaParameters.h"

namespace qel {

struct ProbeCompensation;

// One VNA sweep taken at one cell.
struct VnaCellSweep
{
    VnaMeasurement sweep;
    std::array<float, 3> position{}; // metres
    std::int32_t orientation = 0;    // 1 first probe orientation, 2 second, 0 none
    std::optional<CellId> cellId;
};

// S21 over a grid of cells: for both probe orientations one amplitude map
// and one phase map per frequency point, and the peak amplitude of every
// point over all cells. Cells not measured are estimated from measured
// neighbours so that the maps have no holes along the scan path.
//
// Element (o, n, x, y) of the maps and flags is
// o * N * W * H + n * W * H + (y - y0) * W + (x - x0).
// Fields are read directly under `dataLock`; `sweepSignal` fires after the
// lock is released.
class VnaSweepScanData final : public IScanData
{
public:
    static constexpr std::string_view Tag = "SD_Vna";

    VnaSweepScanData() = default;
    ~VnaSweepScanData() override;

    using IScanData::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    bool IsEmpty() const override { return empty.load() != 0; }

    // Sets up the grid for an area and a cell edge in metres and discards
    // the maps; peaks and frequency settings stay. A cell size that is not
    // positive, a corner that is not a number, a maximum below the minimum
    // or a grid too large to address raise Error and change nothing.
    void SetScanArea(const std::array<float, 3>& minimum, const std::array<float, 3>& maximum, float cellSize);
    // Stores one sweep at its cell. A sweep that does not fit (no points,
    // other frequency settings, no orientation, a position outside the grid
    // or not a number) is refused: the refused flag is set and nothing is
    // signalled.
    void AddSweep(const VnaCellSweep& sweep);

    // The W x H values of one orientation at frequency point n; empty while
    // the maps are. The caller holds the data lock for reading.
    std::span<const float> GetHxAmplitudeMap(std::size_t n) const { return Layer(amplitudeMaps, 0, n); }
    std::span<const float> GetHyAmplitudeMap(std::size_t n) const { return Layer(amplitudeMaps, 1, n); }
    std::span<const float> GetHxPhaseMap(std::size_t n) const { return Layer(phaseMaps, 0, n); }
    std::span<const float> GetHyPhaseMap(std::size_t n) const { return Layer(phaseMaps, 1, n); }

    VnaParameters* GetVnaParameters() const noexcept { return vnaParameters.get(); }
    ScannerParameters* GetScannerParameters() const noexcept { return scannerParameters.get(); }
    void SetVnaParameters(const VnaParameters* parameters);
    void SetScannerParameters(const ScannerParameters* parameters);

    boost::signals2::signal<void()> sweepSignal;
    mutable std::shared_mutex dataLock;
    std::array<float, 3> scanAreaMin{};
    std::array<float, 3> scanAreaMax{};
    float cellSize = 0.0075f;
    std::int32_t gridOriginX = 0;
    std::int32_t gridOriginY = 0;
    std::int32_t gridWidth = 0;
    std::int32_t gridHeight = 0;
    std::uint8_t initialised = 0;
    double startFrequency = 0.0;
    double frequencyStep = 1.0;
    std::uint64_t pointCount = 1;
    float lowestAmplitude = 0.0f;
    float highestAmplitude = 1.0f;
    std::vector<float> peakAmplitudes;
    std::vector<float> amplitudeMaps;
    std::vector<float> phaseMaps;
    std::vector<std::uint8_t> measuredFlags;
    std::uint8_t areaSet = 0;
    std::atomic<std::uint8_t> refused{0};
    std::atomic<std::uint8_t> empty{1};
    std::string compensationId;
    const ProbeCompensation* compensationTable = nullptr;
    // Whether `compensationTable` has been looked up for `compensationId`.
    bool compensationSought = false;
    std::unique_ptr<VnaParameters> vnaParameters;
    std::unique_ptr<ScannerParameters> scannerParameters;

private:
    std::size_t CellCount() const noexcept;
    std::size_t Index(std::size_t o, std::size_t n, std::int32_t x, std::int32_t y) const noexcept;
    bool InGrid(std::int32_t x, std::int32_t y) const noexcept;
    std::span<const float> Layer(const std::vector<float>& maps, std::size_t o, std::size_t n) const;
    void FillEmptyCell(std::size_t o, std::size_t n, std::int32_t x, std::int32_t y);
};

} // namespace qel
