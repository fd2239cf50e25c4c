#pragma once

#include <memory>
#include <string_view>

#include "App/Node/ScanNode.h"

namespace qel {

// Scans, for each cell, the strongest emission at one frequency.
class SpatialNode final : public ScanNode
{
public:
    static constexpr std::string_view Tag = "Spatial";

    explicit SpatialNode(const std::shared_ptr<Node>& parent = {}) : ScanNode(parent) {}
    SpatialNode(const std::shared_ptr<Node>& parent, const SpatialNode& source);

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "Spatial Node"; }
    // Checks the devices, files a new entry and returns the task that fills it.
    std::unique_ptr<Task> MakeTask(std::uint64_t* scanId = nullptr) override;
};

} // namespace qel
