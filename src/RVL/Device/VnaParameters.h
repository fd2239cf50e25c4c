#pragma once

#include <optional>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

// Base of the VNA parameter records. Read them with
// DeserializeObjectAs<VnaParameters, UnknownVnaParameters>.
class VnaParameters : public ISerializable
{
public:
    virtual std::optional<double> GetStartFrequency() const = 0;
    virtual std::optional<double> GetStopFrequency() const = 0;

protected:
    VnaParameters() = default;
    VnaParameters(const VnaParameters&) = default;
    VnaParameters& operator=(const VnaParameters&) = default;
};

} // namespace qel
