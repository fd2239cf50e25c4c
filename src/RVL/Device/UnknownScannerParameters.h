#pragma once

#include <string_view>

#include "RVL/Base/Serialization/UnknownDeserialized.h"
#include "RVL/Device/ScannerParameters.h"

namespace qel {

// Keeps a scanner-parameters record whose tag this build does not know; it
// answers with the family defaults (cell size 0.0075, no area, no state).
class UnknownScannerParameters final : public UnknownPlaceholder<ScannerParameters, UnknownScannerParameters>
{
public:
    static constexpr std::string_view Tag = "UnknownScannerParameters";
};

} // namespace qel
