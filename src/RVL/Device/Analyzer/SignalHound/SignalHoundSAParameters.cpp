#include "RVL/Device/Analyzer/SignalHound/SignalHoundSAParameters.h"

namespace qel {

static const TypeRegistrar<SignalHoundSAParameters> registerSignalHoundSAParameters;

std::unique_ptr<ISerializable> SignalHoundSAParameters::Clone() const
{
    return std::make_unique<SignalHoundSAParameters>(*this);
}

std::string SignalHoundSAParameters::SerializeBinary() const
{
    std::string out = AnalyzerParameters::SerializeBinary();
    SerializeValue(out, referenceLevel);
    return out;
}

void SignalHoundSAParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    AnalyzerParameters::DeserializeBinary(view, info);
    referenceLevel = view.Read<float>();
}

} // namespace qel
