#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "App/Node/IScannerNode.h"
#include "App/Node/IVnaNode.h"
#include "App/Node/TaskNode.h"

namespace qel {

// Scans a vector network analyzer sweep at each cell. Body: scanner key (cut
// to 2048 bytes), scanner kind, scanner parameters, overlay reference, VNA
// key (cut to 2048 bytes), VNA parameters. Repeating behaviour and
// orthogonal power are not saved.
class S21Node final : public TaskNode, public IScannerNode, public IVnaNode
{
public:
    static constexpr std::string_view Tag = "NOD_Vna";
    explicit S21Node(const std::shared_ptr<Node>& parent = {}) : TaskNode(parent) {}
    S21Node(const std::shared_ptr<Node>& parent, const S21Node& source);

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    std::string_view GetDisplayName() const override { return "S21 Node"; }
    // Checks the devices, files a new entry and returns the task that fills it.
    std::unique_ptr<Task> MakeTask(std::uint64_t* scanId = nullptr) override;
    using Node::DeserializeBinary;
    std::string SerializeBinary() const override;
    void DeserializeBinary(ByteView& view, const SerializeInfo& info) override;
};

} // namespace qel
