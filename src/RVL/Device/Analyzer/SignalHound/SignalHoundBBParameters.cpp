#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"

namespace qel {

static const TypeRegistrar<SignalHoundBBParameters> registerSignalHoundBBParameters;

std::unique_ptr<ISerializable> SignalHoundBBParameters::Clone() const
{
    return std::make_unique<SignalHoundBBParameters>(*this);
}

std::string SignalHoundBBParameters::SerializeBinary() const
{
    std::string out = AnalyzerParameters::SerializeBinary();
    SerializeValue(out, referenceLevel);
    SerializeValue(out, static_cast<std::uint8_t>(automaticVideoBandwidth ? 1 : 0));
    SerializeValue(out, videoBandwidth);
    return out;
}

void SignalHoundBBParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    AnalyzerParameters::DeserializeBinary(view, info);
    referenceLevel = view.Read<float>();
    if (info.version < FirstVersionWithVideoBandwidth)
        return;
    automaticVideoBandwidth = view.Read<std::uint8_t>() != 0;
    videoBandwidth = view.Read<double>();
}

} // namespace qel
