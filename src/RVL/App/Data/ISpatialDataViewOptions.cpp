/*
 * Writes and reads the map settings as one block without field tags, so both directions must
 * follow the same order and each condition on version or form must consume exactly the bytes that
 * were written. Writing takes no version and varies only with the form: Comparison leaves out the
 * cell states. Settings absent from an older block keep their present values, except
 * heatMapOpacity, which becomes 1. Neither direction fires changeSignal or touches selectedCell.
 */
#include "RVL/App/Data/ISpatialDataViewOptions.h"

#include <cmath>

namespace qel {

void SerializeViewBox(std::string& out, const std::optional<ViewBox>& box)
{
    SerializeValue(out, box.has_value());
    if (!box)
        return;
    for (float value : box->minimum)
        SerializeValue(out, value);
    for (float value : box->maximum)
        SerializeValue(out, value);
}

std::optional<ViewBox> DeserializeViewBox(ByteView& view)
{
    if (!view.Read<bool>())
        return std::nullopt;
    ViewBox box;
    for (float& value : box.minimum)
        value = view.Read<float>();
    for (float& value : box.maximum)
        value = view.Read<float>();
    return box;
}

std::uint8_t ISpatialDataViewOptions::FractionToByte(float value) noexcept
{
    float scaled = value * 255.0f;
    // Written as a negated test so that NaN also ends here; it would fail both comparisons and
    // reach the integer cast, which is undefined for it.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    // Truncation loses a little: 0.5 scales to 127.5, is stored as 127 and reads back as about
    // 0.498.
    return static_cast<std::uint8_t>(scaled);
}

void ISpatialDataViewOptions::SerializeSpatialBlock(std::string& out, BlockForm form) const
{
    SerializeString(out, cameraName);
    SerializeValue(out, cellSize);
    SerializeValue(out, view3D);
    SerializeValue(out, static_cast<std::uint8_t>(scannerGridLayout));
    SerializeValue(out, cellSizeUnit);
    SerializeValue(out, interpolation);
    SerializeValue(out, scannerGridShown);
    SerializeViewBox(out, mapBounds);
    SerializeViewBox(out, selectedRegion);
    for (float value : camera3D)
        SerializeValue(out, value);
    SerializeValue(out, manualColorRange.has_value());
    if (manualColorRange) {
        SerializeValue(out, manualColorRange->first);
        SerializeValue(out, manualColorRange->second);
    }
    SerializeValue(out, overlayShown);
    SerializeValue(out, FractionToByte(overlayOpacity));
    SerializeValue(out, FractionToByte(overlayHeight));
    SerializeOverlayReference(out, overlay, overlayPlacement);
    if (form != BlockForm::Comparison) {
        // The grid goes out as a byte string of its own, so the reader can take it whole and parse
        // it in a separate view without disturbing the position of the opacity that follows.
        std::string grid;
        cellStates.Serialize(grid);
        SerializeBytes(out, grid);
    }
    SerializeValue(out, FractionToByte(heatMapOpacity));
}

void ISpatialDataViewOptions::DeserializeSpatialBlock(ByteView& view, const SerializeInfo& info, BlockForm form)
{
    const std::int32_t v = info.version;
    const bool comparison = form == BlockForm::Comparison;

    cameraName = ViewDeserializeString(view);
    cellSize = view.Read<float>();
    view3D = view.Read<std::uint8_t>();
    auto layout = view.Read<std::uint8_t>();
    // Comparison blocks hold a layout number at every version. In the other forms before version
    // 11, 1 becomes CameraTracked and any other value, even 2, becomes Standard.
    if (v >= 11 || comparison)
        scannerGridLayout = static_cast<ScannerGridLayout>(layout);
    else // an old flag for the camera-tracked grid
        scannerGridLayout = layout == 1 ? ScannerGridLayout::CameraTracked : ScannerGridLayout::Standard;
    cellSizeUnit = view.Read<std::uint8_t>();
    interpolation = view.Read<bool>();
    scannerGridShown = view.Read<bool>();
    mapBounds = DeserializeViewBox(view);

    if (v >= 6 || comparison) {
        selectedRegion = DeserializeViewBox(view);
        for (float& value : camera3D)
            value = view.Read<float>();
    }
    // Only Combined blocks before version 6 lack this part. A Spatial block of version 5 has it,
    // although it lacks the region and camera above.
    if (form != BlockForm::Combined || v >= 6) {
        if (view.Read<bool>()) {
            float low = view.Read<float>();
            float high = view.Read<float>();
            manualColorRange = std::pair(low, high);
        } else {
            // A clear flag removes an earlier range, whereas a block without this part leaves it
            // in place.
            manualColorRange.reset();
        }
        overlayShown = view.Read<bool>();
        overlayOpacity = view.Read<std::uint8_t>() / 255.0f;
        overlayHeight = view.Read<std::uint8_t>() / 255.0f;
    }
    DeserializeOverlayReference(view, info, overlay, overlayPlacement);

    if (!comparison && v >= 21) {
        std::string grid = ViewDeserializeString(view);
        ByteView gridView(grid);
        cellStates.Deserialize(gridView, info);
    }
    // The opacity is the last byte of the block. A view that ends before it gives full opacity
    // even at version 23 or later.
    if (v >= 23 && !view.Empty())
        heatMapOpacity = view.Read<std::uint8_t>() / 255.0f;
    else
        heatMapOpacity = 1.0f;
}

} // namespace qel
