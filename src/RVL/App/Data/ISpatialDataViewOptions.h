#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "RVL/App/Data/DataViewOptions.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Device/ScannerCellState.h"

namespace qel {

// An axis-aligned box in metres.
struct ViewBox
{
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};

    bool operator==(const ViewBox&) const = default;
};

// An optional box as view options store it: a flag, then the six floats
// (minimum x, y, z, maximum x, y, z) only when the flag is set.
void SerializeViewBox(std::string& out, const std::optional<ViewBox>& box);
std::optional<ViewBox> DeserializeViewBox(ByteView& view);

enum class ScannerGridLayout : std::int32_t
{
    None = 0,
    Standard = 1,
    DobotMagician = 2,
    CameraTracked = 3,
    DobotMagicianRail = 4,
    DobotE6 = 5,
};

// How the spatial map is built and drawn: grid, overlay, opacities,
// selections, colour range, 3-D camera and the positioner's cell states.
class ISpatialDataViewOptions
{
public:
    // Which kind's rules the spatial block is read by.
    enum class BlockForm
    {
        Spatial,
        Combined,
        Comparison,
    };

    virtual ~ISpatialDataViewOptions() = default;

    void SerializeSpatialBlock(std::string& out, BlockForm form) const;
    void DeserializeSpatialBlock(ByteView& view, const SerializeInfo& info, BlockForm form);

    // A 0-1 fraction as one byte, truncated (out-of-range values clamp).
    static std::uint8_t FractionToByte(float value) noexcept;

    ViewOptionsSignal changeSignal;
    // Camera whose live picture is the background while no overlay is set.
    std::string cameraName;
    float cellSize = 0.01f; // m
    ScannerGridLayout scannerGridLayout = ScannerGridLayout::None;
    // 1 shows the map in three dimensions.
    std::uint8_t view3D = 0;
    // 0 mm, 1 cm, 2 inches.
    std::uint8_t cellSizeUnit = 0;
    bool interpolation = true;
    bool scannerGridShown = true;
    bool overlayShown = true;
    std::shared_ptr<Overlay> overlay;
    OverlayPlacement overlayPlacement;
    float overlayOpacity = 0.5f;
    float overlayHeight = 0.5f;
    float heatMapOpacity = 1.0f;
    std::optional<ViewBox> mapBounds;
    // Scanner-grid cells selected on the 2-D map; only x and y are used.
    std::optional<ViewBox> selectedRegion;
    // Two angles in radians and a zoom from 0 to 1.
    std::array<float, 3> camera3D{1.5707964f, 0.7853982f, 0.5f};
    // Lowest and highest value of a fixed colour scale.
    std::optional<std::pair<float, float>> manualColorRange;
    // The cell clicked on the map; not saved.
    std::optional<ViewBox> selectedCell;
    GridData<ScannerCellState> cellStates;
};

} // namespace qel
