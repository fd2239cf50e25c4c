/*
 * Copies an analyzer choice by value, the key as text and the parameters through CloneAs, so that
 * copies do not share one parameter object.
 */
#include "App/Node/IAnalyzerNode.h"

namespace qel {

IAnalyzerNode::IAnalyzerNode(const IAnalyzerNode& other)
    : analyzerKey(other.analyzerKey), analyzerParameters(CloneAs<AnalyzerParameters>(other.analyzerParameters.get()))
{
}

IAnalyzerNode& IAnalyzerNode::operator=(const IAnalyzerNode& other)
{
    if (this != &other) {
        // Cloned before the key is assigned, so a clone that throws leaves both members unchanged.
        analyzerParameters = CloneAs<AnalyzerParameters>(other.analyzerParameters.get());
        analyzerKey = other.analyzerKey;
    }
    return *this;
}

IAnalyzerNode::~IAnalyzerNode() = default;

void IAnalyzerNode::SetAnalyzerParameters(const AnalyzerParameters* parameters)
{
    analyzerParameters = CloneAs<AnalyzerParameters>(parameters);
}

} // namespace qel
