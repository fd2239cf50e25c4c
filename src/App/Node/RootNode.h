#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "App/Node/Node.h"
#include "App/Node/ScannerNodeProperties.h"

namespace qel {

// The top of a project's tree. It keeps the project's scanner defaults: the
// first for Linkora positioners, the second for the Dobot Magician. Body:
// each default's parameters as a tagged object and its overlay reference,
// without a count (files before format 11 hold only the first).
class RootNode final : public Node
{
public:
    static constexpr std::string_view Tag = "RootNode";

    explicit RootNode(const std::shared_ptr<Node>& parent = {});
    // Copies name and description; the scanner defaults start new.
    RootNode(const std::shared_ptr<Node>& parent, const RootNode& source);

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "Module"; }
    using Node::DeserializeBinary;
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;

    std::array<ScannerNodeProperties, 2> scannerDefaults;
};

} // namespace qel
