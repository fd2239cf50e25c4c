#pragma once

#include <cstdint>
#include <string_view>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Settings of a BB60 analyzer. Body: the common analyzer body, reference
// level (f32), automatic video bandwidth (u8), video bandwidth (f64); files
// before format version 14 end after the reference level.
class SignalHoundBBParameters : public AnalyzerParameters
{
public:
    static constexpr std::string_view Tag = "BBAP";
    static constexpr std::int32_t FirstVersionWithVideoBandwidth = 14;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    float referenceLevel = 0.0f;       // dBm
    double videoBandwidth = 100000.0;  // Hz, used when automatic is off
    bool automaticVideoBandwidth = true; // twice the resolution bandwidth
};

} // namespace qel
