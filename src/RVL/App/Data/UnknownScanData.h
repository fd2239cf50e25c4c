#pragma once

#include <string_view>

#include "RVL/App/Data/IScanData.h"

namespace qel {

// Keeps scan data of a kind this build does not know, so that the next save
// writes it back unchanged. It holds no results.
class UnknownScanData final : public IScanData, public IUnknownDeserialized
{
public:
    static constexpr std::string_view Tag = "UnknownScanData";

    using IScanData::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string SerializeBinary() const override { return SerializeEnvelope(); }
    void DeserializeBinary(ByteView& view, const SerializeInfo&) override { DeserializeEnvelope(view); }
};

} // namespace qel
