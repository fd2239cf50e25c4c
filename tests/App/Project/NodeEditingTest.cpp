/*
 * Exercises the editing of a project's node tree apart from any window: which menu items are
 * offered, and what pasting, duplicating, detaching, choosing devices and copying scan settings do
 * to nodes. Most tests build a small project, call one editing function, and then check both the
 * node that was changed and those that had to stay as they were. Ownership is the common thread:
 * copies get their own settings, overlays stay within their project, and a detached branch lets go
 * of the project it came from.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/ComparisonNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Overlay/GerberOverlay.h"
#include "App/Project/NodeEditing.h"
#include "App/Project/NodeMenuRules.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Data/UnknownScanData.h"
#include "RVL/App/Data/VnaSweepScanData.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Vna/LaVna/LaVnaParameters.h"

namespace qel {
namespace {

// "label" for each enabled item, "(label)" for each disabled one, "-" for a
// separator: the menu as the user reads it.
std::vector<std::string> Read(const std::vector<MenuEntry>& entries)
{
    // Turns ids and flags into plain text, so a failed comparison shows the menu itself. The ids
    // are lost here and are checked separately where they matter.
    std::vector<std::string> text;
    for (const MenuEntry& entry : entries)
    {
        if (entry.id == MenuEntry::Separator)
            text.emplace_back("-");
        else
            text.push_back(entry.enabled ? std::string(entry.label) : "(" + std::string(entry.label) + ")");
    }
    return text;
}

std::shared_ptr<SpatialNode> AddSpatial(const std::shared_ptr<Node>& parent, const std::string& name)
{
    // Parent and child are linked from both ends: the constructor gives the node its parent, and
    // AddChild puts it into the parent's list. Both are needed for a node that the tree can list.
    auto node = std::make_shared<SpatialNode>(parent);
    node->SetName(name);
    parent->AddChild(node);
    return node;
}

TEST(NodeMenu, TheRootRunsNothingCannotBeDuplicatedOrRemovedAndPasteFollowsTheClipboard)
{
    Project project;
    // The root can be neither run, duplicated nor removed, so those items are disabled but keep
    // their place. The layout is the same for every node kind tested here.
    EXPECT_EQ(Read(MakeNodeMenu(project.GetRoot(), false)),
              (std::vector<std::string>{"(Run)", "(Run Continuously)", "-", "Spectral Node", "Spatial Node",
                                        "Combined Node", "-", "Cut", "Copy", "(Paste)", "(Duplicate)", "-",
                                        "(Remove)", "Rename", "-", "Properties"}));
    const auto withClipboard = MakeNodeMenu(project.GetRoot(), true);
    // Positions count the separators too: two run items, a separator, three node kinds, a
    // separator, Cut and Copy put Paste at index 9. The position is not the item's id.
    EXPECT_EQ(withClipboard[9], (MenuEntry{NodeMenuPaste, "Paste", true}));

    auto spatial = AddSpatial(project.GetRoot(), "Board");
    const auto menu = MakeNodeMenu(spatial, false);
    EXPECT_EQ(Read(menu), (std::vector<std::string>{"Run", "Run Continuously", "-", "Spectral Node", "Spatial Node",
                                                    "Combined Node", "-", "Cut", "Copy", "(Paste)", "Duplicate", "-",
                                                    "Remove", "Rename", "-", "Properties"}));
    std::vector<int> ids;
    for (const MenuEntry& entry : menu)
        if (entry.id != MenuEntry::Separator)
            ids.push_back(entry.id);
    // The ids skip 9: Duplicate is 8 and Remove is 10. Code that handles a choice must go by the
    // id, since neither the position nor a running count matches it.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}));

    // An interleaved scan that adds both orientations' power while holding
    // peaks repeats nothing sensible: the menu offers one run only.
    auto interleaved = std::make_unique<LinkoraV1Parameters>();
    // Orthogonal scanner settings and the node's orthogonalPower flag have to come together for
    // this case, which is why both are set before the menu is built again.
    interleaved->orthogonal = true;
    spatial->scannerKey = "{R.U.V. Iduvozavirod}{QEL-5-0001}";
    spatial->scannerParameters = std::move(interleaved);
    spatial->orthogonalPower = true;
    // Index 1 is the continuous run and index 0 the single one, which stays available.
    EXPECT_FALSE(MakeNodeMenu(spatial, false)[1].enabled);
    EXPECT_TRUE(MakeNodeMenu(spatial, false)[0].enabled);
}

TEST(NodeMenu, ScanListItemsByNodeKindAndExportOnlyForExportableScans)
{
    SpatialNode spatial;
    EXPECT_EQ(Read(MakeScanListMenu(&spatial, true)),
              (std::vector<std::string>{"Export to CSV...", "Edit scan description", "Delete scan data", "-",
                                        "Copy scan parameters to node"}));
    // Only the export item depends on the flag, so the rest of the menu needs no second
    // comparison.
    EXPECT_EQ(Read(MakeScanListMenu(&spatial, false))[0], "(Export to CSV...)");
    ComparisonNode comparisons;
    // A comparison list offers deletion alone, even with the export flag set.
    EXPECT_EQ(MakeScanListMenu(&comparisons, true),
              (std::vector<MenuEntry>{{ScanListMenuDelete, "Delete comparison", true}}));
    RootNode root;
    // Nodes without a scan list, and no node at all, give an empty menu rather than one full of
    // disabled items.
    EXPECT_TRUE(MakeScanListMenu(&root, true).empty());
    EXPECT_TRUE(MakeScanListMenu(nullptr, true).empty());
}

TEST(NodeEditing, PasteOfABranchGivesTheNodeAloneWithItsSettingsUnderTheTarget)
{
    Project project;
    auto branch = AddSpatial(project.GetRoot(), "Branch");
    branch->analyzerKey = "analyzer";
    auto parameters = std::make_unique<NullAnalyzerParameters>();
    parameters->SetStart(2e6);
    // The raw pointer hands over no ownership: the local unique_ptr still deletes its object at
    // the end of the test. The node must therefore keep a clone of its own.
    branch->SetAnalyzerParameters(parameters.get());
    AddSpatial(branch, "Leaf");
    // The branch now has a child and a scan entry, the two things a paste has to leave behind.
    branch->AddEntry(std::make_shared<SpatialScanData>(), nullptr);
    auto target = AddSpatial(project.GetRoot(), "Target");

    const auto copy = PasteNode(*branch, target);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, branch);
    EXPECT_EQ(target->GetChildren(), (std::vector<std::shared_ptr<Node>>{copy}));
    EXPECT_EQ(copy->GetParent(), target);
    EXPECT_EQ(copy->GetProject(), &project) << "the copy is saved and run with the target's project";
    EXPECT_EQ(copy->GetName(), "Branch");
    EXPECT_EQ(copy->GetChildCount(), 0u);
    // Looks at the copy through a plain pointer; the shared pointer above keeps it alive.
    auto* spatialCopy = dynamic_cast<SpatialNode*>(copy.get());
    ASSERT_NE(spatialCopy, nullptr);
    EXPECT_TRUE(spatialCopy->GetEntries().empty());
    EXPECT_EQ(spatialCopy->analyzerKey, "analyzer");
    ASSERT_NE(spatialCopy->analyzerParameters, nullptr);
    // Equal values in separate objects. With shared settings, editing the copy would silently
    // change the original node.
    EXPECT_NE(spatialCopy->analyzerParameters.get(), branch->analyzerParameters.get());
    EXPECT_EQ(spatialCopy->analyzerParameters->GetStart(), 2e6);
}

TEST(NodeEditing, PasteIntoAnotherProjectDropsOverlaysThatProjectCannotNameAndKeepsThePlacement)
{
    Project source;
    auto sourceOverlay = std::make_shared<GerberOverlay>();
    source.AddOverlay(sourceOverlay);
    auto node = AddSpatial(source.GetRoot(), "Scanned");
    node->overlay = sourceOverlay;
    node->placement.position = {1.0f, 2.0f, 3.0f};
    // The root keeps overlay references in its scanner defaults as well, so a paste has to clear
    // more than a node's own overlay field.
    source.GetRoot()->scannerDefaults[0].overlay = sourceOverlay;

    // The target has an overlay of its own under the same id: the pasted
    // reference must not come back from the file as that other picture.
    Project target;
    auto own = std::make_shared<GerberOverlay>();
    target.AddOverlay(own);
    // Makes sure that the ids really collide. Without that, a reference left in place would find
    // nothing on reading and the test would pass for the wrong reason.
    ASSERT_EQ(own->GetId(), sourceOverlay->GetId());
    auto pasted = std::dynamic_pointer_cast<SpatialNode>(PasteNode(*node, target.GetRoot()));
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->overlay, nullptr);
    // The placement belongs to the node and means the same in any project, so it survives the loss
    // of the overlay.
    EXPECT_EQ(pasted->placement.position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    // A root can be pasted as well. It becomes an ordinary child of the target and keeps its kind,
    // so its defaults need the same treatment.
    auto pastedRoot = std::dynamic_pointer_cast<RootNode>(PasteNode(*source.GetRoot(), target.GetRoot()));
    ASSERT_NE(pastedRoot, nullptr);
    EXPECT_EQ(pastedRoot->scannerDefaults[0].overlay, nullptr);

    Project reread;
    reread.DeserializeBinary(target.SerializeBinary());
    // The first child is the pasted spatial node, as it was added before the pasted root.
    auto rereadNode = std::dynamic_pointer_cast<SpatialNode>(reread.GetRoot()->GetChild(0));
    ASSERT_NE(rereadNode, nullptr);
    EXPECT_EQ(rereadNode->overlay, nullptr);

    // Within one project the overlay is the project's own and stays.
    auto sibling = std::dynamic_pointer_cast<SpatialNode>(DuplicateNode(node));
    ASSERT_NE(sibling, nullptr);
    // Source and copy share one project here, so the same overlay object is kept, not a clone.
    EXPECT_EQ(sibling->overlay, sourceOverlay);
}

TEST(NodeEditing, DuplicateAppendsATwinBesideTheNodeAndRefusesTheRoot)
{
    Project project;
    auto first = AddSpatial(project.GetRoot(), "First");
    auto second = AddSpatial(project.GetRoot(), "Second");
    // The root has no parent to hold a twin, and null has nothing to copy. Both give null instead
    // of failing.
    EXPECT_EQ(DuplicateNode(project.GetRoot()), nullptr);
    EXPECT_EQ(DuplicateNode(nullptr), nullptr);
    const auto twin = DuplicateNode(first);
    ASSERT_NE(twin, nullptr);
    // The twin goes to the end of the parent's list and not next to its original: First, Second,
    // twin.
    EXPECT_EQ(project.GetRoot()->GetChildren(), (std::vector<std::shared_ptr<Node>>{first, second, twin}));
    EXPECT_EQ(twin->GetName(), "First");
}

TEST(NodeEditing, DetachedBranchOutlivesItsProjectWithoutNamingItOrItsTreeItems)
{
    auto project = std::make_unique<Project>();
    auto branch = AddSpatial(project->GetRoot(), "Branch");
    auto leaf = AddSpatial(branch, "Leaf");
    auto stays = AddSpatial(project->GetRoot(), "Stays");
    // Three different non-zero values, so that it shows exactly which nodes had their tree item
    // reset.
    branch->SetTreeItem(11);
    leaf->SetTreeItem(12);
    stays->SetTreeItem(13);

    // Refused because the root has no parent to leave, and the project keeps its link to it.
    EXPECT_FALSE(DetachNode(project->GetRoot()));
    EXPECT_EQ(project->GetRoot()->GetProject(), project.get());
    ASSERT_TRUE(DetachNode(branch));
    EXPECT_EQ(project->GetRoot()->GetChildren(), (std::vector<std::shared_ptr<Node>>{stays}));
    EXPECT_EQ(branch->GetChildren(), (std::vector<std::shared_ptr<Node>>{leaf})) << "the branch stays whole";
    EXPECT_EQ(branch->GetTreeItem(), 0u);
    // The reset reaches down the whole branch. A leaf that kept its old number would refer to a
    // tree item that no longer belongs to it.
    EXPECT_EQ(leaf->GetTreeItem(), 0u);
    EXPECT_EQ(stays->GetTreeItem(), 13u);

    // The clipboard or a running task keeps the branch after its page has
    // gone; reaching a project through it must find none.
    project.reset();
    // The shared pointers in this test outlive the project, so a link left over from before the
    // detach would now point at a destroyed object. The leaf is checked too, since it was not
    // detached directly.
    EXPECT_EQ(branch->GetProject(), nullptr);
    EXPECT_EQ(leaf->GetProject(), nullptr);
    EXPECT_FALSE(DetachNode(branch)) << "a detached node has a parent no more to leave";
}

TEST(NodeEditing, NewChildTakesTheFirstConnectedDevicesInKeyOrderWhenItsOwnAreGone)
{
    auto gone = std::make_shared<SpatialNode>();
    gone->scannerKey = "{Gone}{1}";
    gone->analyzerKey = "{Gone}{2}";
    // Neither key names a connected device and there is nothing to put in its place. The old keys
    // are kept, not cleared.
    ChooseConnectedDevices(*gone);
    EXPECT_EQ(gone->scannerKey, "{Gone}{1}") << "nothing connected: the key stays";
    EXPECT_EQ(gone->analyzerKey, "{Gone}{2}");

    // The bench with the higher number is connected first, so taking the first connected device
    // and taking the first in key order can give different answers. Both benches stay connected
    // until the test ends.
    test::SimulatedBench later(7);
    test::SimulatedBench earlier(4);
    const std::string firstScanner = std::min(later.scannerKey, earlier.scannerKey);
    const std::string firstAnalyzer = std::min(later.analyzerKey, earlier.analyzerKey);
    ChooseConnectedDevices(*gone);
    EXPECT_EQ(gone->scannerKey, firstScanner);
    EXPECT_EQ(gone->analyzerKey, firstAnalyzer);

    auto connected = std::make_shared<SpatialNode>();
    // Takes the larger keys on purpose. They are connected but not first in order, so their
    // staying shows that a valid choice is not replaced by the default.
    connected->scannerKey = std::max(later.scannerKey, earlier.scannerKey);
    connected->analyzerKey = std::max(later.analyzerKey, earlier.analyzerKey);
    ChooseConnectedDevices(*connected);
    EXPECT_EQ(connected->scannerKey, std::max(later.scannerKey, earlier.scannerKey));
    EXPECT_EQ(connected->analyzerKey, std::max(later.analyzerKey, earlier.analyzerKey));

    auto tracked = std::make_shared<SpatialNode>();
    // Under live tracking the scanner key holds a camera name. It would look like a missing
    // positioner and be overwritten if the scanner kind were not considered; the analyzer is still
    // chosen as usual.
    tracked->scannerKind = ScannerKind::LiveTracking;
    tracked->scannerKey = "USB Camera";
    ChooseConnectedDevices(*tracked);
    EXPECT_EQ(tracked->scannerKey, "USB Camera") << "a camera name is no positioner key";
    EXPECT_EQ(tracked->analyzerKey, firstAnalyzer);

    // A spectral node starts without an analyzer key here, and an empty key is treated like one
    // whose device is gone.
    auto spectral = std::make_shared<SpectralNode>();
    ChooseConnectedDevices(*spectral);
    EXPECT_EQ(spectral->analyzerKey, firstAnalyzer);
}

TEST(NodeEditing, CopyingScanSettingsBackNeedsStoredSettingsAndANodeThatTakesThem)
{
    auto scannerSettings = std::make_unique<LinkoraV1Parameters>();
    // A flag set on purpose, so that the copied settings can be told from freshly made ones
    // further down.
    scannerSettings->orthogonal = true;
    NullAnalyzerParameters analyzerSettings;
    analyzerSettings.SetStart(5e6);

    SpatialScanData complete;
    complete.SetAnalyzerParameters(&analyzerSettings);
    complete.SetScannerParameters(scannerSettings.get());
    SpatialNode spatial;
    ASSERT_EQ(CopyScanSettingsToNode(spatial, complete), CopyScanSettingsResult::Copied);
    ASSERT_NE(spatial.analyzerParameters, nullptr);
    EXPECT_EQ(spatial.analyzerParameters->GetStart(), 5e6);
    EXPECT_NE(spatial.analyzerParameters.get(), complete.GetAnalyzerParameters()) << "a clone, not shared";
    ASSERT_NE(spatial.scannerParameters, nullptr);
    EXPECT_TRUE(spatial.scannerParameters->IsOrthogonal());

    SpatialScanData old;
    // Analyzer settings without scanner settings. Both must be found before either is copied, or
    // the node would end up with a mixture of old and new.
    old.SetAnalyzerParameters(&analyzerSettings);
    SpatialNode untouched;
    EXPECT_EQ(CopyScanSettingsToNode(untouched, old), CopyScanSettingsResult::NoStoredSettings);
    EXPECT_EQ(untouched.analyzerParameters, nullptr) << "nothing copied from an incomplete scan";
    S21Node s21;
    // The scan is complete but of a kind this node does not take. That counts as missing settings,
    // not as an unavailable scan.
    EXPECT_EQ(CopyScanSettingsToNode(s21, complete), CopyScanSettingsResult::NoStoredSettings);

    VnaSweepScanData sweep;
    sweep.SetScannerParameters(scannerSettings.get());
    // Gives the node VNA settings beforehand, so that the null copied from the sweep can be seen
    // to replace them.
    s21.vnaParameters = std::make_unique<LaVnaParameters>();
    // For a sweep the scanner settings alone are enough. The VNA settings are optional and are
    // copied as they are, null included.
    ASSERT_EQ(CopyScanSettingsToNode(s21, sweep), CopyScanSettingsResult::Copied);
    EXPECT_EQ(s21.vnaParameters, nullptr) << "the sweep kept no VNA settings: the node keeps none either";
    ASSERT_NE(s21.scannerParameters, nullptr);
    EXPECT_EQ(CopyScanSettingsToNode(spatial, sweep), CopyScanSettingsResult::NoStoredSettings);
    VnaSweepScanData oldSweep;
    // Without scanner settings a sweep is refused as well, just like the incomplete spatial scan
    // above.
    EXPECT_EQ(CopyScanSettingsToNode(s21, oldSweep), CopyScanSettingsResult::NoStoredSettings);

    UnknownScanData unknown;
    // Data of an unknown kind has its own result, so a caller can tell it from a known scan that
    // merely lacks settings.
    EXPECT_EQ(CopyScanSettingsToNode(spatial, unknown), CopyScanSettingsResult::NotAvailable);
}

} // namespace
} // namespace qel
