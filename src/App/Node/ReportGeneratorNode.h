#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "App/Node/Node.h"

namespace qel {

// Collects the scans chosen for a report. Body: the number of scan ids and
// the ids, each 64-bit.
class ReportGeneratorNode final : public Node
{
public:
    static constexpr std::string_view Tag = "ReportGen";

    explicit ReportGeneratorNode(const std::shared_ptr<Node>& parent = {}) : Node(parent) {}
    ReportGeneratorNode(const std::shared_ptr<Node>& parent, const ReportGeneratorNode& source);

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "Report Generator"; }
    using Node::DeserializeBinary;
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    std::vector<std::uint64_t> scanIds;
};

} // namespace qel
