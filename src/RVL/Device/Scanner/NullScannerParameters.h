#pragma once

#include <string_view>

#include "RVL/Device/ScannerParameters.h"

namespace qel {

// Settings of the null positioner: none. Its state is the random walk.
class NullScannerParameters : public ScannerParameters
{
public:
    static constexpr std::string_view Tag = "NullSP";

    using ISerializable::DeserializeBinary;
    std::unique_ptr<ISerializable> Clone() const override;
    std::string_view TypeTag() const override { return Tag; }
    std::unique_ptr<ScannerState> CreateState() const override;
};

} // namespace qel
