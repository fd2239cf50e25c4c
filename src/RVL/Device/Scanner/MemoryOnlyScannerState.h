#pragma once

#include <memory>
#include <string_view>

#include "RVL/Device/ScannerState.h"
#include "RVL/Device/Scanner/ScanGridMath.h"

namespace qel {

// The common part of the grid positioners' states. They live in memory only:
// the body is empty and reading one leaves the state as it is, so a state
// read from a project is always a fresh one. Progress is `done` out of
// `total` positions of the final class; Reset is the class's own.
template <class Self>
class MemoryOnlyScannerState : public ScannerState
{
public:
    using ISerializable::DeserializeBinary;

    std::unique_ptr<ISerializable> Clone() const override
    {
        return std::make_unique<Self>(static_cast<const Self&>(*this));
    }
    std::string_view TypeTag() const override { return Self::Tag; }
    void DeserializeBinary(ByteView&, const SerializeInfo&) override {}

    bool GetProgress(float& progress) const override
    {
        const auto& self = static_cast<const Self&>(*this);
        return FractionDone(self.done, self.total, progress);
    }

protected:
    MemoryOnlyScannerState() = default;
    MemoryOnlyScannerState(const MemoryOnlyScannerState&) = default;
    MemoryOnlyScannerState& operator=(const MemoryOnlyScannerState&) = default;
};

} // namespace qel
