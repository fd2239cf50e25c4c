/*
 * Keeps the scan entries of a node in a map behind a shared mutex. Lookups lock it shared and
 * return shared pointers, so an entry that was found outlives its removal by another thread.
 * Adding and removing lock it exclusively, and new ids come from the project the node belongs to.
 */
#include "App/Node/TaskNode.h"

#include <mutex>

#include "App/Project/Project.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

namespace qel {

TaskNode::TaskNode(const std::shared_ptr<Node>& parent) : Node(parent) {}

TaskNode::TaskNode(const std::shared_ptr<Node>& parent, const TaskNode& source)
    : Node(parent, source), repeatingBehavior(source.repeatingBehavior), orthogonalPower(source.orthogonalPower)
{
}

std::unique_ptr<Task> TaskNode::MakeTask(std::uint64_t*)
{
    throw Error(fmt::format("A {} cannot make a task.", GetDisplayName()));
}

std::uint64_t TaskNode::AddEntry(std::shared_ptr<IScanData> data, std::shared_ptr<DataViewOptions> viewOptions)
{
    Project* project = GetProject();
    Assert(project != nullptr, "A node must belong to a project to add an entry");
    std::uint64_t id = project->NextScanId();
    auto entry = std::make_shared<ScanDataEntry>(ScanDataEntry{std::move(data), std::move(viewOptions)});
    // Taken only after the id is drawn and the entry is built, so readers wait for the insertion
    // alone.
    std::unique_lock lock(m_entriesLock);
    m_entries.try_emplace(id, std::move(entry));
    return id;
}

std::shared_ptr<ScanDataEntry> TaskNode::GetEntry(std::uint64_t scanId) const
{
    std::shared_lock lock(m_entriesLock);
    auto found = m_entries.find(scanId);
    return found == m_entries.end() ? nullptr : found->second;
}

std::shared_ptr<IScanData> TaskNode::GetScanData(std::uint64_t scanId) const
{
    std::shared_lock lock(m_entriesLock);
    auto found = m_entries.find(scanId);
    // A null entry stored in the map answers null, just as an unknown id does.
    return found == m_entries.end() || !found->second ? nullptr : found->second->data;
}

bool TaskNode::RemoveEntry(std::uint64_t scanId)
{
    std::unique_lock lock(m_entriesLock);
    return m_entries.erase(scanId) != 0;
}

} // namespace qel
