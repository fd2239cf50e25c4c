#pragma once

#include <memory>
#include <string>

#include "RVL/Device/AnalyzerParameters.h"

namespace qel {

// The part of a node that chooses a spectrum analyzer. A copy clones the
// parameters.
class IAnalyzerNode
{
public:
    IAnalyzerNode() = default;
    IAnalyzerNode(const IAnalyzerNode& other);
    IAnalyzerNode& operator=(const IAnalyzerNode& other);
    virtual ~IAnalyzerNode();

    // Replaces the own parameters with a copy (null leaves none).
    void SetAnalyzerParameters(const AnalyzerParameters* parameters);

    std::string analyzerKey;
    std::unique_ptr<AnalyzerParameters> analyzerParameters;
};

} // namespace qel
