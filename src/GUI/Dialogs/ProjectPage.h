#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace qel {

class Node;
class Project;

// What the main frame and the application object need of a page of the
// projects notebook. The project page window implements it; the frame finds
// it by casting the notebook's pages.
class ProjectPage
{
public:
    virtual ~ProjectPage() = default;

    virtual Project& GetProject() = 0;
    // The node selected for running and editing, or empty.
    virtual std::shared_ptr<Node> GetCurrentNode() = 0;
    // The node of the tree's selected item; the root when nothing is
    // selected.
    virtual std::shared_ptr<Node> GetSelectedNode() = 0;
    virtual bool CanRunContinuously(const std::shared_ptr<Node>& node) = 0;

    virtual void RunAllNodes() = 0;
    // The new scan's id; none when the run was refused.
    virtual std::optional<std::uint64_t> RunNode(const std::shared_ptr<Node>& node, bool continuous) = 0;
    virtual void RunProjectContinuously() = 0;
    virtual void ClearContinuousProject() = 0;
    // Held while the user is asked whether the project may close: the
    // project's continuous run starts no pass meanwhile, and once the last
    // hold is released it goes on as before.
    virtual void HoldContinuousPasses(bool hold) = 0;
    virtual void OpenNodeProperties(const std::shared_ptr<Node>& node) = 0;
    virtual void AddChildNode(const std::shared_ptr<Node>& parent, std::shared_ptr<Node> child) = 0;
};

} // namespace qel
