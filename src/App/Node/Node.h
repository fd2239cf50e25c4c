#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/NodeRegistry.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

namespace qel {

class Project;

// A node of a project's tree. A node owns its children by shared pointer and
// knows its parent weakly, so a subtree dies with its last owner. Nodes are
// persisted in node records of the project file (see Project), not as tagged
// objects; their prototypes live in the node registry:
//     static const NodeRegistrar<MyNode> registerMyNode;
// The tree is changed on the GUI thread only.
class Node
{
public:
    explicit Node(const std::shared_ptr<Node>& parent = {});
    // A node with the source's name and description under `parent`.
    Node(const std::shared_ptr<Node>& parent, const Node& source);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    // A new node of the same kind with this node's name, description and
    // own settings under `parent`; no children and no entries.
    virtual std::unique_ptr<Node> Create(const std::shared_ptr<Node>& parent) const = 0;
    virtual std::string_view TypeTag() const = 0;
    // The node's own settings: the body of its record.
    virtual std::string SerializeBinary() const { return {}; }
    // Reads the body from the whole string.
    virtual void DeserializeBinary(const std::string& body, const SerializeInfo& info);
    // Reads the body from the front of the view and advances it.
    virtual void DeserializeBinary(ByteView& view, const SerializeInfo& info);
    virtual std::string_view GetDisplayName() const { return "Node"; }

    const std::string& GetName() const noexcept { return m_name; }
    // An empty name gives the node its display name: a name is never empty.
    void SetName(std::string_view name);
    const std::string& GetDescription() const noexcept { return m_description; }
    void SetDescription(std::string_view description) { m_description = description; }

    std::shared_ptr<Node> GetParent() const { return m_parent.lock(); }
    // Takes the parent's project for this node only; the old parent's
    // children are not touched.
    void SetParent(const std::shared_ptr<Node>& parent);
    Project* GetProject() const noexcept { return m_project; }
    // Sets the project of this node and of all its descendants.
    void SetProject(Project* project);

    // The child's parent link is not touched.
    void AddChild(std::shared_ptr<Node> child);
    // Removes the first child that is that very object.
    bool RemoveChild(const std::shared_ptr<Node>& child);
    std::size_t GetChildCount() const noexcept { return m_children.size(); }
    // Requires index < GetChildCount().
    std::shared_ptr<Node> GetChild(std::size_t index) const;
    const std::vector<std::shared_ptr<Node>>& GetChildren() const noexcept { return m_children; }

    // The GUI's handle of the node's tree row; never saved or copied.
    std::uint64_t GetTreeItem() const noexcept { return m_treeItem; }
    void SetTreeItem(std::uint64_t item) noexcept { m_treeItem = item; }

    // Copies the node and its descendants under `newParent`. The copy is not
    // added to the new parent's children.
    static std::shared_ptr<Node> CloneTree(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& newParent);

private:
    Project* m_project = nullptr;
    std::uint64_t m_treeItem = 0;
    std::string m_name;
    std::string m_description;
    std::weak_ptr<Node> m_parent;
    std::vector<std::shared_ptr<Node>> m_children;
};

} // namespace qel
