/*
 * Creates, removes and lists comparisons in a map ordered by id, and writes and reads them as
 * binary. SerializeBinary and DeserializeBinary have to keep the same field order, because the
 * counts, ids and times carry no names in the data. Nothing here fires the node's changeSignal;
 * that is left to the caller.
 */
#include "App/Node/ComparisonNode.h"

#include "App/Project/Project.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/Base/Log.h"

namespace qel {

namespace {
// Id, scan id count, time and an empty tagged object.
constexpr std::size_t MinimumComparisonSize = 8 + 8 + 8 + 8;
} // namespace

std::unique_ptr<Node> ComparisonNode::Create(const std::shared_ptr<Node>& parent) const
{
    return std::make_unique<ComparisonNode>(parent, *this);
}

std::uint64_t ComparisonNode::AddComparison()
{
    Project* project = GetProject();
    Assert(project != nullptr, "A comparison node must belong to a project to add a comparison");
    std::uint64_t id = project->NextScanId();
    comparisons[id] = std::make_shared<ComparisonData>();
    return id;
}

bool ComparisonNode::RemoveComparison(std::uint64_t id)
{
    return comparisons.erase(id) != 0;
}

std::vector<std::uint64_t> ComparisonNode::GetComparisonIds() const
{
    std::vector<std::uint64_t> ids;
    ids.reserve(comparisons.size());
    for (const auto& [id, comparison] : comparisons)
        ids.push_back(id);
    return ids;
}

std::string ComparisonNode::SerializeBinary() const
{
    std::string out;
    SerializeValue(out, static_cast<std::uint64_t>(comparisons.size()));
    for (const auto& [id, comparison] : comparisons) {
        SerializeValue(out, id);
        SerializeValue(out, static_cast<std::uint64_t>(comparison->scanIds.size()));
        for (std::uint64_t scanId : comparison->scanIds)
            SerializeValue(out, scanId);
        SerializeValue(out, comparison->time);
        SerializeSharedObject(out, comparison->viewOptions);
    }
    return out;
}

void ComparisonNode::DeserializeBinary(ByteView& view, const SerializeInfo& info)
{
    auto count = view.Read<std::uint64_t>();
    // The count comes from the data, so it is passed on with the smallest entry size, 8 + 8 + 8 +
    // 8 = 32 bytes, before the loop relies on it.
    view.RequireElements(count, MinimumComparisonSize);
    for (std::uint64_t i = 0; i < count; ++i) {
        auto id = view.Read<std::uint64_t>();
        // Reading merges into the map: a comparison already under this id keeps its object and
        // scan ids, gains the ids read, and takes the time and options read. The ids go straight
        // into the set, so the comparison's changeSignal stays silent.
        std::shared_ptr<ComparisonData>& comparison = comparisons[id];
        if (!comparison)
            comparison = std::make_shared<ComparisonData>();
        auto scanIdCount = view.Read<std::uint64_t>();
        view.RequireElements(scanIdCount, sizeof(std::uint64_t));
        for (std::uint64_t j = 0; j < scanIdCount; ++j)
            comparison->scanIds.insert(view.Read<std::uint64_t>());
        comparison->time = view.Read<std::int64_t>();
        // Anything but comparison options (the family has no placeholder) is
        // dropped and the comparison is shown without options.
        std::unique_ptr<ISerializable> options = DeserializeObject(view, info);
        if (auto* typed = dynamic_cast<ComparisonDataViewOptions*>(options.get())) {
            // typed points into the object that options owns. Without the release both pointers
            // would delete it.
            options.release();
            comparison->viewOptions.reset(typed);
        } else {
            comparison->viewOptions.reset();
        }
    }
}

static const NodeRegistrar<ComparisonNode> registerComparisonNode;

} // namespace qel
