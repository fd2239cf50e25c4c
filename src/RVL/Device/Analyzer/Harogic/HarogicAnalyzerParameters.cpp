/*
 * Copies, stores and describes the Harogic settings. The binary form is the common analyzer fields
 * followed by the fields of this class in a fixed order, without names or a version of its own, so
 * a new field can only go at the end, with a fallback for bodies that lack it. The scan log text
 * takes its setting names from the shared name functions.
 */
#include "RVL/Device/Analyzer/Harogic/HarogicAnalyzerParameters.h"

#include <fmt/format.h>

#include "RVL/Device/Analyzer/Harogic/HarogicNames.h"
#include "RVL/Device/UnitText.h"

namespace qel {

// Nothing refers to this object by name; it exists for its construction at static initialization
// and must not be removed as unused.
static const TypeRegistrar<HarogicAnalyzerParameters> registerHarogicAnalyzerParameters;

std::unique_ptr<ISerializable> HarogicAnalyzerParameters::Clone() const
{
    return std::make_unique<HarogicAnalyzerParameters>(*this);
}

std::string HarogicAnalyzerParameters::SerializeBinary() const
{
    std::string out = AnalyzerParameters::SerializeBinary();
    SerializeValue(out, referenceLevel);
    SerializeValue(out, videoBandwidth);
    SerializeValue(out, static_cast<std::uint8_t>(autoVideoBandwidth));
    SerializeValue(out, sweepPoints);
    SerializeValue(out, static_cast<std::uint8_t>(preamplifier));
    SerializeValue(out, detector);
    SerializeValue(out, spurRejection);
    SerializeValue(out, gainMode);
    return out;
}

void HarogicAnalyzerParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    AnalyzerParameters::DeserializeBinary(view, info);
    referenceLevel = view.Read<float>();
    videoBandwidth = view.Read<double>();
    autoVideoBandwidth = view.Read<std::uint8_t>() != 0;
    sweepPoints = view.Read<std::int32_t>();
    // The fields above are required; from here on each is read only if enough bytes remain. A body
    // that ends right after the preamplifier byte gives detector 0, spur rejection 1 and gain mode
    // 0.
    preamplifier = view.Remaining() >= 1 ? view.Read<std::uint8_t>() != 0 : false;
    detector = view.Remaining() >= 4 ? view.Read<std::int32_t>() : 0;
    spurRejection = view.Remaining() >= 4 ? view.Read<std::int32_t>() : 1;
    gainMode = view.Remaining() >= 4 ? view.Read<std::int32_t>() : 0;
}

std::string HarogicAnalyzerParameters::DescribeScanStart(double startHz, double stopHz) const
{
    return fmt::format("{} | RBW: {} | VBW: {} | RefLevel: {}dBm | Preamp: {} | Detector: {} | SpurRejection: {} | "
                       "GainStrategy: {}",
                       AnalyzerParameters::DescribeScanStart(startHz, stopHz), FormatFrequency(rbw), autoVideoBandwidth ? std::string("Auto") : FormatFrequency(videoBandwidth),
                       referenceLevel, preamplifier ? "Enabled" : "Disabled", HarogicDetectorName(detector),
                       HarogicSpurRejectionName(spurRejection), HarogicGainModeName(gainMode));
}

} // namespace qel
