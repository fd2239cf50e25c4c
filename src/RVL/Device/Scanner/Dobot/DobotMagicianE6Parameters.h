#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

// A Dobot E6 scan: a 77 x 77 grid of probe heights (tenths of a millimetre
// above the scan plane) with its reachability map, where the plane lies in
// robot coordinates, the refinement level, the interleave flag, and what the
// robot control panel and the scan planner keep with it.
class DobotMagicianE6Parameters : public ScannerParameters
{
public:
    static constexpr std::string_view Tag = "DobotMagE6SP";
    static constexpr std::int16_t NoHeight = -32768;
    static constexpr std::int32_t BaseGridSize = 77;
    static constexpr std::int32_t BaseCentre = 38;
    static constexpr std::int32_t MinimumVersion = 10;

    DobotMagicianE6Parameters();
    DobotMagicianE6Parameters(const DobotMagicianE6Parameters&) = default;
    DobotMagicianE6Parameters& operator=(const DobotMagicianE6Parameters&) = default;
    DobotMagicianE6Parameters(DobotMagicianE6Parameters&&) = default;
    DobotMagicianE6Parameters& operator=(DobotMagicianE6Parameters&&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    bool GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const override;
    float GetCellSize() const override;
    bool IsOrthogonal() const override { return orthogonal; }
    std::unique_ptr<ScannerState> CreateState() const override;

    int GetResolution() const noexcept { return resolution; }
    void SetOrthogonal(bool value) noexcept { orthogonal = value; }
    // Scan-grid cells per side, 77 x 2^(level-1), of the level in use
    // (stored levels are used within 1..6).
    int GetGridSize() const noexcept;
    // Scan-grid cells per base cell side, 2^(level-1), of the level in use.
    int GetSubdivisions() const noexcept;

    GridData<std::int16_t> heights;
    GridData<ScannerCellState> cellStates;
    std::array<double, 6> originPose{330.0, 0.0, 150.0, 180.0, 0.0, 0.0};
    std::array<double, 4> orientation{1.0, 0.0, 0.0, 0.0};
    std::int32_t resolution = 1;
    bool orthogonal = false;
    bool originFromRobot = false;
    double robotToolZ = 0.0;
    std::array<double, 6> robotToolPose{};
    bool referenceSet = false;
    std::array<double, 3> referencePoint{};
    std::array<double, 3> referenceNormal{-1.0, 0.0, 0.0};
    double maxTargetZ = -1.0;
    double minTargetZ = -1.0;
    double jogStep = 7.5;
};

} // namespace qel
