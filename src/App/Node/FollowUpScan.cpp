/*
 * Makes a spatial or combined node below a scan node and, in a separate step, shows and runs it.
 * Both Add functions check the scan node, build a name and go through AddFollowUp; the node they
 * return is then handed to RunFollowUp, which needs a project with a panel.
 */
#include "App/Node/FollowUpScan.h"

#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/CopyDeviceSelection.h"
#include "App/Node/IAnalyzerNode.h"
#include "App/Node/Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/IProjectPanel.h"
#include "App/Project/Project.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <fmt/format.h>

#include <string>

namespace qel {
namespace {

std::shared_ptr<Node> AddFollowUp(const std::shared_ptr<Node>& scanNode, std::shared_ptr<Node> node,
                                  const std::string& name, double start, double stop)
{
    node->SetName(name);
    scanNode->AddChild(node);
    // Has to come before the tuning below: it replaces the analyzer parameters with a clone of the
    // scan node's, which would undo a start and stop set earlier. As it is a clone, the tuning
    // leaves the scan node's own range alone.
    CopyDeviceSelection(node.get(), scanNode);
    if (auto* analyzer = dynamic_cast<IAnalyzerNode*>(node.get()); analyzer && analyzer->analyzerParameters)
    {
        analyzer->analyzerParameters->SetStart(start);
        analyzer->analyzerParameters->SetStop(stop);
    }
    if (Project* project = node->GetProject())
        project->modified = true;
    return node;
}

void RequireScanNode(const std::shared_ptr<Node>& scanNode)
{
    if (!scanNode)
        throw Error("A follow-up scan needs the node of the scan it follows.");
}

} // namespace

std::shared_ptr<Node> AddSpatialFollowUp(const std::shared_ptr<Node>& scanNode, double frequency)
{
    RequireScanNode(scanNode);
    // Start and stop are the same frequency. Only the name is rounded, as {:g} keeps six
    // significant digits: 2412345600 Hz is named "2412.35MHz" but tuned exactly.
    return AddFollowUp(scanNode, std::make_shared<SpatialNode>(scanNode), fmt::format("{:g}MHz", frequency * 1e-6),
                       frequency, frequency);
}

std::shared_ptr<Node> AddCombinedFollowUp(const std::shared_ptr<Node>& scanNode, double start, double stop)
{
    RequireScanNode(scanNode);
    return AddFollowUp(scanNode, std::make_shared<CombinedNode>(scanNode),
                       fmt::format("{:g}-{:g}MHz", start * 1e-6, stop * 1e-6), start, stop);
}

bool RunFollowUp(const std::shared_ptr<Node>& scanNode, const std::shared_ptr<Node>& followUp)
{
    // Looked up now, not when the scan was asked for: the page may have
    // closed in between.
    Project* project = followUp ? followUp->GetProject() : nullptr;
    IProjectPanel* panel = project ? project->GetPanel() : nullptr;
    if (!panel || !scanNode)
    {
        LogWarning("Follow-up scan not run: its project is not shown on a page.");
        return false;
    }
    const std::uint64_t item = panel->AddNodeItem(scanNode->GetTreeItem(), followUp);
    panel->SelectItem(item);
    // The result decides below whether the first scan row is selected; the function returns true
    // even when the run was refused.
    const auto scanId = panel->RunNode(followUp, false);
    panel->ExpandItem(scanNode->GetTreeItem());
    // A refused run made no scan: the view the user came from stays.
    if (scanId)
        panel->SelectFirstScanRow();
    return true;
}

} // namespace qel
