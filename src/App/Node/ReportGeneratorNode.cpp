/*
 * Stores the scan ids of a report as a count followed by the ids. Reading builds a separate vector
 * and moves it into scanIds at the end, so a read that throws halfway leaves the earlier ids in
 * place.
 */
#include "App/Node/ReportGeneratorNode.h"

namespace qel {

ReportGeneratorNode::ReportGeneratorNode(const std::shared_ptr<Node>& parent, const ReportGeneratorNode& source)
    : Node(parent, source), scanIds(source.scanIds)
{
}

std::unique_ptr<Node> ReportGeneratorNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<ReportGeneratorNode>(parent, *this);
}

std::string ReportGeneratorNode::SerializeBinary() const
{
    std::string out;
    // Eight bytes for the count and eight for each id: three ids reserve 32 bytes.
    out.reserve(8 + 8 * scanIds.size());
    SerializeValue(out, static_cast<std::uint64_t>(scanIds.size()));
    for (std::uint64_t id : scanIds)
        SerializeValue(out, id);
    return out;
}

void ReportGeneratorNode::DeserializeBinary(ByteView& view, const SerializeInfo&)
{
    auto count = view.Read<std::uint64_t>();
    // The count must fit the body before anything is allocated for it.
    view.RequireElements(count, sizeof(std::uint64_t));
    std::vector<std::uint64_t> ids(count);
    for (auto& id : ids)
        id = view.Read<std::uint64_t>();
    scanIds = std::move(ids);
}

static const NodeRegistrar<ReportGeneratorNode> registerReportGeneratorNode;

} // namespace qel
