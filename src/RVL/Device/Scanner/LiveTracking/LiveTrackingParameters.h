#pragma once

#include <cstdint>
#include <string_view>

#include "RVL/Device/ScannerParameters.h"

namespace qel {

// Settings of a camera-tracked probe. Only the mode is stored; exposure and
// probe kind keep what they hold when a record is read. The record has no
// prototype in the type registry, so a stored one reads back as the
// placeholder of its family.
class LiveTrackingParameters : public ScannerParameters
{
public:
    static constexpr std::string_view Tag = "LiveSP";

    LiveTrackingParameters() = default;
    LiveTrackingParameters(const LiveTrackingParameters&) = default;
    LiveTrackingParameters& operator=(const LiveTrackingParameters&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    // One byte: the low 8 bits of the mode.
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
    // A hand-held probe has no fixed area.
    bool GetScanArea(std::array<float, 3>& minimum, std::array<float, 3>& maximum) const override;
    bool IsOrthogonal() const override { return false; }
    std::unique_ptr<ScannerState> CreateState() const override;

    std::int32_t mode = 0;
    float exposure = -7.0f;
    bool alternateProbe = false;
};

} // namespace qel
