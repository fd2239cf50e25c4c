/*
 * Edits a project's node tree on the model: pasting and duplicating, detaching a branch, and
 * filling in a node's device keys and settings. Duplicating is a paste beside the original, and a
 * paste creates the copy, strips the overlays its new project lacks and only then appends it. The
 * device helpers probe a node with dynamic_cast, so a node lacking the wanted interface is passed
 * over or answered with a result code.
 */
#include "App/Project/NodeEditing.h"

#include <algorithm>
#include <vector>

#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/IVnaNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/ScanNode.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SAScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"

namespace qel {

namespace {

// A null project knows no overlays, so then the node keeps none. Overlays are matched by pointer,
// not by id, so a foreign overlay with the same id is still dropped.
void DropForeignOverlays(Node& node, const Project* project)
{
    const auto known = [project](const std::shared_ptr<Overlay>& overlay) {
        return project != nullptr && std::ranges::find(project->overlays, overlay) != project->overlays.end();
    };
    const auto drop = [&](ScannerNodeProperties& properties) {
        if (properties.overlay && !known(properties.overlay))
            properties.overlay.reset();
    };
    if (auto* scanner = dynamic_cast<IScannerNode*>(&node))
        drop(*scanner);
    // RootNode holds further sets of scanner properties in scannerDefaults, whose overlays need
    // the same test.
    if (auto* root = dynamic_cast<RootNode*>(&node))
        for (ScannerNodeProperties& defaults : root->scannerDefaults)
            drop(defaults);
}

// The key of the first registered device of the kind, in key order; empty
// when there is none.
template <class Device>
std::string FirstRegisteredKey()
{
    // The shared lock covers the walk over the registry; the key is returned as a copy, so it is
    // usable after the lock is gone.
    const auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        if (std::dynamic_pointer_cast<Device>(it->second))
            return it->first;
    return {};
}

} // namespace

std::shared_ptr<Node> PasteNode(const Node& source, const std::shared_ptr<Node>& parent)
{
    if (!parent)
        return {};
    std::shared_ptr<Node> copy = source.Create(parent);
    DropForeignOverlays(*copy, parent->GetProject());
    parent->AddChild(copy);
    return copy;
}

std::shared_ptr<Node> DuplicateNode(const std::shared_ptr<Node>& node)
{
    const auto parent = node ? node->GetParent() : nullptr;
    if (!parent)
        return {};
    return PasteNode(*node, parent);
}

bool DetachNode(const std::shared_ptr<Node>& node)
{
    const auto parent = node ? node->GetParent() : nullptr;
    if (!parent)
        return false;
    parent->RemoveChild(node);
    node->SetProject(nullptr);
    // An explicit stack visits the node and its descendants in place of recursion, so a deep
    // branch takes no call stack. Raw pointers suffice because the branch holds its children
    // meanwhile.
    std::vector<Node*> pending{node.get()};
    while (!pending.empty())
    {
        Node* next = pending.back();
        pending.pop_back();
        next->SetTreeItem(0);
        for (const auto& child : next->GetChildren())
            pending.push_back(child.get());
    }
    return true;
}

void ChooseConnectedDevices(Node& node)
{
    if (auto* scanner = dynamic_cast<IScannerNode*>(&node);
        scanner && scanner->scannerKind == ScannerKind::Registered &&
        !DeviceRegistry::GetScanner(scanner->scannerKey, 0))
    {
        if (std::string key = FirstRegisteredKey<Scanner>(); !key.empty())
            scanner->scannerKey = std::move(key);
    }
    if (auto* analyzer = dynamic_cast<IAnalyzerNode*>(&node);
        analyzer && !DeviceRegistry::GetAnalyzer(analyzer->analyzerKey))
    {
        if (std::string key = FirstRegisteredKey<Analyzer>(); !key.empty())
            analyzer->analyzerKey = std::move(key);
    }
}

// The kind of the scan data picks the branch, and the checks there come before the first change,
// so a refusal leaves the node as it was.
CopyScanSettingsResult CopyScanSettingsToNode(Node& node, const IScanData& data)
{
    if (const auto* scan = dynamic_cast<const SAScanData*>(&data))
    {
        auto* scanNode = dynamic_cast<ScanNode*>(&node);
        if (!scanNode || !scan->GetAnalyzerParameters() || !scan->GetScannerParameters())
            return CopyScanSettingsResult::NoStoredSettings;
        scanNode->SetAnalyzerParameters(scan->GetAnalyzerParameters());
        scanNode->CopyScannerParameters(scan->GetScannerParameters());
        return CopyScanSettingsResult::Copied;
    }
    if (const auto* sweep = dynamic_cast<const VnaSweepScanData*>(&data))
    {
        auto* s21 = dynamic_cast<S21Node*>(&node);
        if (!s21 || !sweep->GetScannerParameters())
            return CopyScanSettingsResult::NoStoredSettings;
        s21->vnaParameters = CloneAs<VnaParameters>(sweep->GetVnaParameters());
        s21->CopyScannerParameters(sweep->GetScannerParameters());
        return CopyScanSettingsResult::Copied;
    }
    return CopyScanSettingsResult::NotAvailable;
}

} // namespace qel
