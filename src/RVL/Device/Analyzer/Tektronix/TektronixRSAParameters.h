#pragma once

#include <cstdint>
#include <string_view>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Settings of a real-time spectrum analyzer. Body: the common analyzer
// body, reference level (f32), automatic video bandwidth (u8), video
// bandwidth (f64), automatic attenuation (u8), preamplifier (u8), RF
// attenuation (f64); files before format version 14 lack the two video
// bandwidth fields.
class TektronixRSAParameters : public AnalyzerParameters
{
public:
    static constexpr std::string_view Tag = "TektronixRSA";
    static constexpr std::int32_t FirstVersionWithVideoBandwidth = 14;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
    std::string DescribeScanStart(double startHz, double stopHz) const override;

    float referenceLevel = 0.0f;         // dBm
    double videoBandwidth = 0.0;         // Hz, used when automatic is off
    bool automaticVideoBandwidth = true; // twice the resolution bandwidth
    bool automaticAttenuation = false;   // the device chooses the attenuation
    bool preamplifier = true;
    double rfAttenuation = 0.0; // dB, sent only when automatic attenuation is off
};

} // namespace qel
