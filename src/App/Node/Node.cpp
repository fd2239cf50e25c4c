/*
 * Maintains the project tree: names, parent and child links, and each node's project pointer. The
 * two link directions are set separately, so moving a node takes both a child list change and
 * SetParent. SetParent updates the project of one node, so a moved subtree needs SetProject as
 * well.
 */
#include "App/Node/Node.h"

#include <algorithm>

#include "RVL/Base/Log.h"

namespace qel {

Node::Node(const std::shared_ptr<Node>& parent)
    : m_project(parent ? parent->m_project : nullptr), m_parent(parent)
{
}

Node::Node(const std::shared_ptr<Node>& parent, const Node& source) : Node(parent)
{
    // Assigned directly, because SetName would call the virtual GetDisplayName, which during this
    // constructor still resolves to Node's own version.
    m_name = source.m_name;
    m_description = source.m_description;
}

Node::~Node() = default;

void Node::DeserializeBinary(const std::string& body, const SerializeInfo& info)
{
    ByteView view(body);
    DeserializeBinary(view, info);
}

void Node::DeserializeBinary(ByteView&, const SerializeInfo&) {}

void Node::SetName(std::string_view name)
{
    m_name = name.empty() ? std::string(GetDisplayName()) : std::string(name);
}

void Node::SetParent(const std::shared_ptr<Node>& parent)
{
    Assert(parent != nullptr, "A node's parent must not be empty");
    m_parent = parent;
    m_project = parent->m_project;
}

void Node::SetProject(Project* project)
{
    // Iterative: a tree read from a file may be as deep as the reader allows.
    std::vector<Node*> pending{this};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        node->m_project = project;
        for (const auto& child : node->m_children)
            pending.push_back(child.get());
    }
}

void Node::AddChild(std::shared_ptr<Node> child)
{
    m_children.push_back(std::move(child));
}

bool Node::RemoveChild(const std::shared_ptr<Node>& child)
{
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found == m_children.end())
        return false;
    m_children.erase(found);
    return true;
}

std::shared_ptr<Node> Node::GetChild(std::size_t index) const
{
    Assert(index < m_children.size(), "Child index out of range");
    return m_children[index];
}

std::shared_ptr<Node> Node::CloneTree(const std::shared_ptr<Node>& node, const std::shared_ptr<Node>& newParent)
{
    // Create supplies the settings and the parent link, AddChild the owning link. Passing `copy`
    // as the children's parent hands newParent's project down the whole copied subtree.
    std::shared_ptr<Node> copy = node->Create(newParent);
    for (const auto& child : node->m_children)
        copy->AddChild(CloneTree(child, copy));
    return copy;
}

} // namespace qel
