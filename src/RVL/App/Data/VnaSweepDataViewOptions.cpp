/*
 * Writes and reads one set of view options as values that are known only by their position, so
 * SerializeBinary and DeserializeBinary must pass through the same fields in the same order and
 * widths. The general block comes first, then the spectral values, then the spatial part, which
 * ends with the overlay reference. Writing always produces the full layout; only reading looks at
 * the version and may stop after the spectral part.
 */
#include "RVL/App/Data/VnaSweepDataViewOptions.h"

namespace qel {

std::unique_ptr<ISerializable> VnaSweepDataViewOptions::Clone() const
{
    return std::make_unique<VnaSweepDataViewOptions>(*this);
}

std::string VnaSweepDataViewOptions::SerializeBinary() const
{
    std::string out;
    SerializeGeneralBlock(out);
    SerializeValue(out, selectedFrequency);
    SerializeValue(out, frequencyLow);
    SerializeValue(out, frequencyHigh);
    SerializeValue(out, frequencySelected);
    SerializeValue(out, manualFrequencyRange);

    SerializeString(out, cameraName);
    SerializeValue(out, cellSize);
    // The layout takes one byte here: 0 to 255 come back unchanged, while -1 would be written and
    // read back as 255.
    SerializeValue(out, static_cast<std::uint8_t>(static_cast<std::int32_t>(scannerGridLayout) & 0xFF));
    SerializeValue(out, reservedSpatialByte);
    SerializeValue(out, view3D);
    SerializeValue(out, reservedBytes[0]);
    SerializeValue(out, reservedBytes[1]);
    SerializeValue(out, cellSizeUnit);
    SerializeValue(out, interpolation);
    SerializeValue(out, scannerGridShown);
    SerializeViewBox(out, mapBounds);
    SerializeViewBox(out, selectedRegion);
    for (float v : camera3D)
        SerializeValue(out, v);
    SerializeValue(out, manualColorRange.has_value());
    // Both bounds are written even when there is no manual range, so the body keeps the same
    // layout and the flag alone decides on reading.
    SerializeValue(out, manualColorRange ? manualColorRange->first : 0.0f);
    SerializeValue(out, manualColorRange ? manualColorRange->second : 0.0f);
    SerializeValue(out, overlayShown);
    SerializeValue(out, FractionToByte(overlayOpacity));
    SerializeValue(out, FractionToByte(overlayHeight));
    SerializeOverlayReference(out, overlay, overlayPlacement);
    return out;
}

void VnaSweepDataViewOptions::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeGeneralBlock(view, info);
    selectedFrequency = view.Read<double>();
    frequencyLow = view.Read<double>();
    frequencyHigh = view.Read<double>();
    frequencySelected = view.Read<bool>();
    manualFrequencyRange = view.Read<bool>();
    // The spatial members then keep what they held before the call, which in a newly made object
    // is their defaults.
    if (info.version < FirstVersionWithSpatialPart)
        return;

    cameraName = ViewDeserializeString(view);
    cellSize = view.Read<float>();
    scannerGridLayout = static_cast<ScannerGridLayout>(view.Read<std::uint8_t>());
    reservedSpatialByte = view.Read<std::uint8_t>();
    view3D = view.Read<std::uint8_t>();
    reservedBytes[0] = view.Read<std::uint8_t>();
    reservedBytes[1] = view.Read<std::uint8_t>();
    cellSizeUnit = view.Read<std::uint8_t>();
    interpolation = view.Read<bool>();
    scannerGridShown = view.Read<bool>();
    mapBounds = DeserializeViewBox(view);
    selectedRegion = DeserializeViewBox(view);
    for (float& v : camera3D)
        v = view.Read<float>();
    bool manual = view.Read<bool>();
    float lowest = view.Read<float>();
    float highest = view.Read<float>();
    // The bounds were read into locals one by one, because the order in which the arguments of a
    // call are evaluated is not fixed.
    manualColorRange = manual ? std::optional(std::pair(lowest, highest)) : std::nullopt;
    overlayShown = view.Read<bool>();
    // The byte holds steps of 1/255, so a stored 128 becomes about 0.502.
    overlayOpacity = view.Read<std::uint8_t>() / 255.0f;
    overlayHeight = view.Read<std::uint8_t>() / 255.0f;
    DeserializeOverlayReference(view, info, overlay, overlayPlacement);
}

static const TypeRegistrar<VnaSweepDataViewOptions> registerVnaSweepDataViewOptions;

} // namespace qel
