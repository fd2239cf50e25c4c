/*
 * Keeps two sets of scanner defaults, told apart by their place in the array alone. Construction
 * fills both slots with fresh parameters, and reading a body then replaces the slots that its
 * format contains.
 */
#include "App/Node/RootNode.h"

#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"

namespace qel {

RootNode::RootNode(const std::shared_ptr<Node>& parent) : Node(parent)
{
    scannerDefaults[0].scannerParameters = std::make_unique<LinkoraV2Parameters>();
    scannerDefaults[1].scannerParameters = std::make_unique<DobotMagicianParameters>();
}

RootNode::RootNode(const std::shared_ptr<Node>& parent, const RootNode& source) : RootNode(parent)
{
    // The delegated constructor has already created the defaults. An empty source name becomes
    // "Module" here.
    SetName(source.GetName());
    SetDescription(source.GetDescription());
}

std::unique_ptr<Node> RootNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<RootNode>(parent, *this);
}

std::string RootNode::SerializeBinary() const
{
    std::string out;
    for (const ScannerNodeProperties& defaults : scannerDefaults)
        defaults.SerializeScannerProperties(out);
    return out;
}

void RootNode::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    // A version 10 body fills slot 0 alone, so on a new node slot 1 keeps the parameters from the
    // constructor.
    std::size_t count = info.version >= 11 ? scannerDefaults.size() : 1;
    for (std::size_t i = 0; i < count; ++i)
        scannerDefaults[i].DeserializeScannerProperties(view, info);
}

static const NodeRegistrar<RootNode> registerRootNode;

} // namespace qel
