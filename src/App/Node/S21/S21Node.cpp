/*
 * Copies, saves and restores the settings of a VNA scan node, using the scanner and VNA parts it
 * inherits. Fields carry no names in the body, so reading must follow the order of writing
 * exactly.
 */
#include "App/Node/S21/S21Node.h"

#include "RVL/Device/UnknownVnaParameters.h"

namespace qel {

// Both part classes clone their parameters when copied, so editing the new node's parameters
// leaves the source's alone.
S21Node::S21Node(const std::shared_ptr<Node>& parent, const S21Node& source)
    : TaskNode(parent, source), IScannerNode(source), IVnaNode(source)
{
}

std::unique_ptr<Node> S21Node::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<S21Node>(parent, *this);
}

std::string S21Node::SerializeBinary() const
{
    std::string out;
    out.reserve(8192);
    SerializeScannerPart(out);
    SerializeString(out, vnaKey, MaxKeyLength);
    SerializeObject(out, vnaParameters.get());
    return out;
}

void S21Node::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    DeserializeScannerPart(view, info);
    vnaKey = ViewDeserializeString(view);
    vnaParameters = DeserializeObjectAs<VnaParameters, UnknownVnaParameters>(view, info);
}

static const NodeRegistrar<S21Node> registerS21Node;

} // namespace qel
