#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "App/Node/Node.h"
#include "App/Node/TaskNode.h"
#include "RVL/Base/Serialization/UnknownDeserialized.h"

namespace qel {

// Stands for a node record whose type tag this build does not know. It keeps
// the stored tag, the body and the scan-data entries of the record, and the
// project writes them back as they were read, so the record survives a save
// by an older build. A record tagged "UnknownNode" itself has an empty
// stored tag and body and is written back under "UnknownNode".
class UnknownNode final : public Node, public IUnknownDeserialized
{
public:
    static constexpr std::string_view Tag = "UnknownNode";

    explicit UnknownNode(const std::shared_ptr<Node>& parent = {}) : Node(parent) {}
    // Copies name and description only: a copy is a new node, not the stored
    // record, and must not duplicate its scan ids.
    UnknownNode(const std::shared_ptr<Node>& parent, const UnknownNode& source) : Node(parent, source) {}

    std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const override;
    std::string_view TypeTag() const override { return Tag; }
    // Keeps the tag and body of a record that no prototype answered (an
    // empty tag too), to be written back as they are.
    void StoreRecord(std::string tag, std::string body);
    // The tag its record is written under: the stored one, or "UnknownNode"
    // for a node that holds no stored record.
    std::string_view GetRecordTag() const { return m_storedRecord ? std::string_view(GetTag()) : Tag; }
    // The stored body, written back unchanged.
    std::string SerializeBinary() const override { return GetBody(); }

    // The entries of the stored record, in ascending id order.
    ScanDataEntries entries;

private:
    bool m_storedRecord = false;
};

} // namespace qel
