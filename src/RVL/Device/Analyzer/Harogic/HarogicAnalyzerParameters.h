#pragma once

#include <cstdint>
#include <string_view>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Settings of the Harogic analyzer. The body after the common analyzer
// fields may end early (older files): missing fields read as their
// fallbacks, which for the preamplifier is off, not the default on.
class HarogicAnalyzerParameters : public AnalyzerParameters
{
public:
    static constexpr std::string_view Tag = "AP_HAR";

    HarogicAnalyzerParameters()
    {
        rbw = 100000.0;
        start = 10000000.0;
        stop = 110000000.0;
    }

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
    std::string DescribeScanStart(double startHz, double stopHz) const override;

    float referenceLevel = 0.0f;   // dBm
    double videoBandwidth = 1000000.0; // Hz, when not automatic
    bool autoVideoBandwidth = true;
    std::int32_t sweepPoints = 1001;
    bool preamplifier = true;      // automatic preamplifier; off forces it off
    std::int32_t detector = 0;     // see HarogicDetectorName
    std::int32_t spurRejection = 1;
    std::int32_t gainMode = 0;
};

} // namespace qel
