#pragma once

#include <string_view>

#include "RVL/Base/Serialization/UnknownDeserialized.h"
#include "RVL/Device/ScannerState.h"

namespace qel {

// Keeps a scanner-state record whose tag this build does not know.
class UnknownScannerState final : public UnknownPlaceholder<ScannerState, UnknownScannerState>
{
public:
    static constexpr std::string_view Tag = "UnknownScannerState";
};

} // namespace qel
