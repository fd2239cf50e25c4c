#pragma once

#include <cstdint>

namespace qel {

// How many peaks the spectral view highlights ("Mark peaks"). Not saved: a
// node read from a file marks one.
class ISpectralNode
{
public:
    virtual ~ISpectralNode() = default;

    std::int32_t peakCount = 1;
};

} // namespace qel
