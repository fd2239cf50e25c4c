#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"

#include <fmt/format.h>

#include "RVL/Device/UnitText.h"

namespace qel {

static const TypeRegistrar<TektronixRSAParameters> registerTektronixRSAParameters;

std::unique_ptr<ISerializable> TektronixRSAParameters::Clone() const
{
    return std::make_unique<TektronixRSAParameters>(*this);
}

std::string TektronixRSAParameters::SerializeBinary() const
{
    std::string out = AnalyzerParameters::SerializeBinary();
    SerializeValue(out, referenceLevel);
    SerializeValue(out, static_cast<std::uint8_t>(automaticVideoBandwidth ? 1 : 0));
    SerializeValue(out, videoBandwidth);
    SerializeValue(out, static_cast<std::uint8_t>(automaticAttenuation ? 1 : 0));
    SerializeValue(out, static_cast<std::uint8_t>(preamplifier ? 1 : 0));
    SerializeValue(out, rfAttenuation);
    return out;
}

void TektronixRSAParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    AnalyzerParameters::DeserializeBinary(view, info);
    referenceLevel = view.Read<float>();
    if (info.version >= FirstVersionWithVideoBandwidth)
    {
        automaticVideoBandwidth = view.Read<std::uint8_t>() != 0;
        videoBandwidth = view.Read<double>();
    }
    automaticAttenuation = view.Read<std::uint8_t>() != 0;
    preamplifier = view.Read<std::uint8_t>() != 0;
    rfAttenuation = view.Read<double>();
}

std::string TektronixRSAParameters::DescribeScanStart(double startHz, double stopHz) const
{
    return fmt::format("{} | RBW: {} | VBW: {} | RefLevel: {} | Atten: {}dB | Preamp: {}",
                       AnalyzerParameters::DescribeScanStart(startHz, stopHz), FormatFrequency(rbw),
                       automaticVideoBandwidth ? std::string("Auto") : FormatFrequency(videoBandwidth),
                       referenceLevel, rfAttenuation, preamplifier ? "Enabled" : "Disabled");
}

} // namespace qel
