#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <map>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "App/Node/ComparisonData.h"
#include "App/Node/Node.h"

namespace qel {

// Collects comparisons of scans made elsewhere in the project. Comparison
// ids come from the project's scan id counter, so they never collide with
// the ids of entries. Body: the number of comparisons, then per comparison,
// in ascending id order,
// its id, the number of its scan ids, the ids ascending, the time (all
// 64-bit) and its view options as a tagged object. GUI thread only.
class ComparisonNode final : public Node
{
public:
    static constexpr std::string_view Tag = "ComparisonNode";

    explicit ComparisonNode(const std::shared_ptr<Node>& parent = {}) : Node(parent) {}
    // Copies name and description; a copy starts without comparisons.
    ComparisonNode(const std::shared_ptr<Node>& parent, const ComparisonNode& source) : Node(parent, source) {}

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "Comparison Node"; }
    using Node::DeserializeBinary;
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    // A new comparison under a new id of the node's project (the node must
    // belong to one); returns the id.
    std::uint64_t AddComparison();
    bool RemoveComparison(std::uint64_t id);
    std::vector<std::uint64_t> GetComparisonIds() const;

    // Fired by the editing GUI after it has added a comparison.
    boost::signals2::signal<void()> changeSignal;
    // Ordered by id, so that a project read and saved again gives the same
    // bytes.
    std::map<std::uint64_t, std::shared_ptr<ComparisonData>> comparisons;
};

} // namespace qel
