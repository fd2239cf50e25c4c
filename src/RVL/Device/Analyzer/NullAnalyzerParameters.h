#pragma once

#include <cstdint>
#include <string_view>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Settings of the null analyzer: the common analyzer settings and one word
// kept for files that carry it.
class NullAnalyzerParameters : public AnalyzerParameters
{
public:
    static constexpr std::string_view Tag = "NullAP";
    // Bodies up to this version hold only the reserved word.
    static constexpr std::int32_t LastVersionWithoutBase = 7;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    std::uint64_t reservedWord = 0; // written and read back; nothing else reads it
};

} // namespace qel
