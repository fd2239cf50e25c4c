#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/App/Data/DataViewOptions.h"

namespace qel {

// Keeps view options whose tag this build does not know; offers none of the
// parts and writes tag, body and version back unchanged.
class UnknownDataViewOptions final : public UnknownPlaceholder<DataViewOptions, UnknownDataViewOptions>
{
public:
    static constexpr std::string_view Tag = "UnknownDataViewOptions";
};

} // namespace qel
