#pragma once

#include <optional>
#include <string_view>

#include "RVL/Base/Serialization/UnknownDeserialized.h"
#include "RVL/Device/VnaParameters.h"

namespace qel {

// Keeps a VNA-parameters record whose tag this build does not know, so that
// a project written by a newer build keeps it through the next save. It
// knows no frequencies.
class UnknownVnaParameters final : public UnknownPlaceholder<VnaParameters, UnknownVnaParameters>
{
public:
    static constexpr std::string_view Tag = "UnknownVnaParameters";

    std::optional<double> GetStartFrequency() const override { return std::nullopt; }
    std::optional<double> GetStopFrequency() const override { return std::nullopt; }
};

} // namespace qel
