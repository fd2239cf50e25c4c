/*
 * Gives the VNA part value semantics; assignment clones before it changes either field, so a clone
 * that throws leaves the target untouched.
 */
#include "App/Node/IVnaNode.h"

namespace qel {

IVnaNode::IVnaNode(const IVnaNode& other) : vnaKey(other.vnaKey), vnaParameters(CloneAs<VnaParameters>(other.vnaParameters.get())) {}

IVnaNode& IVnaNode::operator=(const IVnaNode& other)
{
    if (this != &other) {
        vnaParameters = CloneAs<VnaParameters>(other.vnaParameters.get());
        vnaKey = other.vnaKey;
    }
    return *this;
}

IVnaNode::~IVnaNode() = default;

} // namespace qel
