#pragma once

#include <memory>
#include <string_view>

#include "App/Node/ScanNode.h"
#include "App/Node/ISpectralNode.h"

namespace qel {

// Scans the strongest emissions over the area as one spectrum.
class SpectralNode final : public ScanNode, public ISpectralNode
{
public:
    static constexpr std::string_view Tag = "Spectral";

    explicit SpectralNode(const std::shared_ptr<Node>& parent = {}) : ScanNode(parent) {}
    SpectralNode(const std::shared_ptr<Node>& parent, const SpectralNode& source);

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "Spectral Node"; }
    // Checks the devices, files a new entry and returns the task that fills it.
    std::unique_ptr<Task> MakeTask(std::uint64_t* scanId = nullptr) override;
};

} // namespace qel
