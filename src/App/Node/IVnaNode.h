#pragma once

#include <memory>
#include <string>

#include "RVL/Device/VnaParameters.h"

namespace qel {

// The part of a node that chooses a vector network analyzer. A copy clones
// the parameters.
class IVnaNode
{
public:
    IVnaNode() = default;
    IVnaNode(const IVnaNode& other);
    IVnaNode& operator=(const IVnaNode& other);
    virtual ~IVnaNode();

    std::string vnaKey;
    std::unique_ptr<VnaParameters> vnaParameters;
};

} // namespace qel
