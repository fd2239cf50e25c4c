#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"

namespace qel {

static const TypeRegistrar<NullAnalyzerParameters> registerNullAnalyzerParameters;

std::unique_ptr<ISerializable> NullAnalyzerParameters::Clone() const
{
    return std::make_unique<NullAnalyzerParameters>(*this);
}

std::string NullAnalyzerParameters::SerializeBinary() const
{
    std::string out = AnalyzerParameters::SerializeBinary();
    SerializeValue(out, reservedWord);
    return out;
}

void NullAnalyzerParameters::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    if (info.version > LastVersionWithoutBase)
        AnalyzerParameters::DeserializeBinary(view, info);
    reservedWord = view.Read<std::uint64_t>();
}

} // namespace qel
