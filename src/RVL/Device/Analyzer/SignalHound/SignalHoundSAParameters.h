#pragma once

#include <string_view>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Settings of an SA44 or SA124 analyzer. Body: the common analyzer body,
// then the reference level (f32).
class SignalHoundSAParameters : public AnalyzerParameters
{
public:
    static constexpr std::string_view Tag = "SignalHoundSAAP";

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    float referenceLevel = 0.0f; // dBm
};

} // namespace qel
