#pragma once

#include <string_view>

#include "RVL/Base/Serialization/UnknownDeserialized.h"
#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// Keeps an analyzer-parameters record whose tag this build does not know;
// the base members stay at their defaults.
class UnknownAnalyzerParameters final : public UnknownPlaceholder<AnalyzerParameters, UnknownAnalyzerParameters>
{
public:
    static constexpr std::string_view Tag = "UnknownAnalyzerParameters";
};

} // namespace qel
