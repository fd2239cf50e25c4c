#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "RVL/Device/ScannerState.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

namespace qel {

// Where a scan through a Linkora V1 adapter stands. It lives in memory only:
// its body is empty, so a state read from a project is a fresh one.
class LinkoraV1State : public ScannerState
{
public:
    static constexpr std::string_view Tag = "LK1SS";

    LinkoraV1State() = default;
    LinkoraV1State(const LinkoraV1State&) = default;
    LinkoraV1State& operator=(const LinkoraV1State&) = default;

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    void DeserializeBinary(ByteView&, const SerializeInfo&) override {}

    bool GetProgress(float& progress) const override;
    void Reset() override;

    std::int32_t row = 0;
    std::int32_t column = -1;
    bool secondPass = false;
    LinkoraV1Parameters parameters;
    std::int32_t total = 0;
    std::int32_t done = 0;
};

} // namespace qel
