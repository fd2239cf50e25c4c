/*
 * Writes and reads the 27-byte body that analyzer settings share, and words the frequency range
 * for the scan-start line. Writing and reading take the fields in one order, so a change to either
 * must be made in both and in BodySize.
 */
#include "RVL/Device/AnalyzerParameters.h"

#include <fmt/format.h>

#include "RVL/Device/UnitText.h"

namespace qel {

std::unique_ptr<ISerializable> AnalyzerParameters::Clone() const
{
    return std::make_unique<AnalyzerParameters>(*this);
}

std::string AnalyzerParameters::SerializeBinary() const
{
    std::string out;
    out.reserve(BodySize);
    SerializeValue(out, start);
    SerializeValue(out, stop);
    SerializeValue(out, reservedFlag1);
    SerializeValue(out, rbw);
    // The higher bits are lost on a round trip: 300 is stored as 44 and read back as 44.
    SerializeValue(out, static_cast<std::uint8_t>(reservedMode & 0xFF));
    SerializeValue(out, reservedFlag2);
    return out;
}

void AnalyzerParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    if (info.version < FirstVersionWithBody)
        return;
    // Checked as a whole first: a short body changes no member.
    view.Require(BodySize);
    start = view.Read<double>();
    stop = view.Read<double>();
    reservedFlag1 = view.Read<std::uint8_t>();
    rbw = view.Read<double>();
    reservedMode = view.Read<std::uint8_t>();
    reservedFlag2 = view.Read<std::uint8_t>();
}

std::string AnalyzerParameters::DescribeScanStart(double startHz, double stopHz) const
{
    return fmt::format("Freq: {}-{}", FormatFrequency(startHz), FormatFrequency(stopHz));
}

} // namespace qel
