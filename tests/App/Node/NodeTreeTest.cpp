/*
 * Checks the project's node tree without running a scan: how nodes link to parents, children and
 * project, what a cloned branch keeps, which bytes a node's body consists of at different format
 * versions, and where a node gets its positioner settings. Expected bodies are put together by
 * hand from Str and Le and read through ReadBody, which also checks that no byte is left over. The
 * device registry and the positioner family query are shared by the whole process, so the tests
 * that register a positioner remove it and clear the query before they end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "App/Node/ComparisonNode.h"
#include "App/Node/Combined/CombinedNode.h"
#include "App/Node/CopyDeviceSelection.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "App/Node/UnknownNode.h"
#include "App/Overlay/GerberOverlay.h"
#include "App/Project/Project.h"
#include "RVL/App/Data/ComparisonDataViewOptions.h"
#include "RVL/App/Data/SpatialDataViewOptions.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/Task/Task.h"
#include "RVL/Base/Error.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/Device/UnknownScannerParameters.h"
#include "RVL/Device/UnknownVnaParameters.h"
#include "support/ByteStrings.h"
#include "support/LogCapture.h"

namespace qel::test {
namespace {

// Both steps are needed: the constructor gives the node its parent, and AddChild puts it in the
// parent's list. A node that was just constructed with a parent is not yet among its children.
template <class N>
std::shared_ptr<N> Add(const std::shared_ptr<Node>& parent)
{
    auto node = std::make_shared<N>(parent);
    parent->AddChild(node);
    return node;
}

// Reads a body the way a file of the given format version would be read. The overlays are those
// that an overlay id in the body can refer to; without them an id finds nothing.
template <class N>
std::unique_ptr<N> ReadBody(std::string_view body, std::int32_t version, const OverlayList& overlays = {})
{
    auto node = std::make_unique<N>();
    SerializeInfo info(overlays, version);
    ByteView view(body);
    node->DeserializeBinary(view, info);
    // Reading moves the view forward, so an empty view proves that the node consumed the whole
    // body. A field read at the wrong version would leave bytes behind or run short.
    EXPECT_TRUE(view.Empty());
    return node;
}

TEST(NodeTree, NamesParentsAndChildren)
{
    Project project;
    auto root = project.GetRoot();
    auto spatial = Add<SpatialNode>(root);
    // An empty name is not kept as such: the node falls back to the name of its kind.
    spatial->SetName("");
    EXPECT_EQ(spatial->GetName(), "Spatial Node");
    root->SetName("");
    EXPECT_EQ(root->GetName(), "Module");
    EXPECT_EQ(spatial->GetProject(), &project);

    // Removing a node that is not a child is refused and leaves the list as it was.
    auto stray = std::make_shared<SpectralNode>();
    EXPECT_FALSE(root->RemoveChild(stray));
    EXPECT_EQ(root->GetChildCount(), 1u);

    // A child does not keep its parent alive. The block drops the last reference to the parent,
    // after which the child reports no parent instead of a dangling one.
    std::shared_ptr<Node> orphan;
    {
        auto parent = std::make_shared<ReportGeneratorNode>();
        orphan = std::make_shared<ReportGeneratorNode>(parent);
        EXPECT_EQ(orphan->GetParent(), parent);
    }
    EXPECT_EQ(orphan->GetParent(), nullptr);

    const std::pair<std::shared_ptr<Node>, const char*> names[] = {
        {std::make_shared<RootNode>(), "Module"},
        {std::make_shared<ReportGeneratorNode>(), "Report Generator"},
        {std::make_shared<SpectralNode>(), "Spectral Node"},
        {std::make_shared<CombinedNode>(), "Combined Node"},
        {std::make_shared<ComparisonNode>(), "Comparison Node"},
        {std::make_shared<S21Node>(), "S21 Node"},
        {std::make_shared<UnknownNode>(), "Node"},
    };
    for (const auto& [node, name] : names)
        EXPECT_EQ(node->GetDisplayName(), name);
    // The registry finds node kinds by these tags, which do not follow the class names: the
    // spatial node is "Spatial" but the combined one "CombinedNode", and the S21 node is
    // "NOD_Vna".
    for (std::string_view tag :
         {"RootNode", "ReportGen", "Spatial", "Spectral", "CombinedNode", "ComparisonNode", "NOD_Vna", "UnknownNode"})
        EXPECT_NE(GetNodeRegistry().Find(tag), nullptr) << tag;
}

TEST(NodeTree, EntriesAndComparisonsShareOneIdCounter)
{
    Project project;
    auto root = project.GetRoot();
    auto a = Add<SpatialNode>(root);
    auto b = Add<S21Node>(root);
    auto comparisons = Add<ComparisonNode>(root);
    // The ids run 1, 2, 3, 4 across three nodes, with entries and comparisons taking turns. An id
    // therefore names one thing within the project, whichever node holds it.
    EXPECT_EQ(a->AddEntry(std::make_shared<SpatialScanData>(), nullptr), 1u);
    EXPECT_EQ(comparisons->AddComparison(), 2u);
    EXPECT_EQ(b->AddEntry(std::make_shared<SpatialScanData>(), nullptr), 3u);
    EXPECT_EQ(comparisons->AddComparison(), 4u);
    EXPECT_TRUE(a->RemoveEntry(1));
    // A second removal of the same id finds nothing and says so.
    EXPECT_FALSE(a->RemoveEntry(1));
    EXPECT_TRUE(comparisons->RemoveComparison(2));
    EXPECT_FALSE(comparisons->RemoveComparison(2));

    // The base task node makes no task; the node kinds do.
    EXPECT_THROW(a->MakeTask(), Error);
    // The ids come from the project, so a node outside any project cannot take an entry.
    auto loose = std::make_shared<SpatialNode>();
    EXPECT_THROW(loose->AddEntry(std::make_shared<SpatialScanData>(), nullptr), Error);
}

TEST(NodeTree, CloneTreeCopiesSettingsButNeverEntriesOrComparisons)
{
    Project project;
    auto root = project.GetRoot();
    auto spectral = Add<SpectralNode>(root);
    spectral->SetName("Scan");
    spectral->SetDescription("near the regulator");
    spectral->repeatingBehavior = RepeatingBehavior::Overwrite;
    spectral->orthogonalPower = true;
    spectral->peakCount = 12;
    spectral->scannerParameters = std::make_unique<LinkoraV2Parameters>();
    spectral->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
    // The tree item belongs to the row of this very node; the copy must start at 0 until it gets a
    // row of its own.
    spectral->SetTreeItem(77);
    for (int i = 0; i < 3; ++i)
        spectral->AddEntry(std::make_shared<SpatialScanData>(), nullptr);
    // These ids refer to entries of the original. The copy takes them over unchanged, even though
    // it has no entries itself.
    Add<ReportGeneratorNode>(spectral)->scanIds = {1, 2};
    auto comparison = Add<ComparisonNode>(spectral);
    comparison->AddComparison();

    auto copy = std::dynamic_pointer_cast<SpectralNode>(Node::CloneTree(spectral, root));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "Scan");
    EXPECT_EQ(copy->GetDescription(), "near the regulator");
    EXPECT_EQ(copy->repeatingBehavior, RepeatingBehavior::Overwrite);
    EXPECT_TRUE(copy->orthogonalPower);
    EXPECT_EQ(copy->peakCount, 12);
    EXPECT_TRUE(copy->GetEntries().empty());
    EXPECT_EQ(copy->GetTreeItem(), 0u);
    // The copy knows its project through the parent passed to CloneTree, although it is not yet in
    // that parent's list of children.
    EXPECT_EQ(copy->GetProject(), &project);
    ASSERT_NE(copy->scannerParameters, nullptr);
    // Settings are copied, not shared, so editing the copy leaves the original alone.
    EXPECT_NE(copy->scannerParameters.get(), spectral->scannerParameters.get());
    ASSERT_EQ(copy->GetChildCount(), 2u);
    // Children are cloned along and linked to the copy, not to the node they came from.
    EXPECT_EQ(copy->GetChild(0)->GetParent(), copy);
    EXPECT_EQ(std::dynamic_pointer_cast<ReportGeneratorNode>(copy->GetChild(0))->scanIds,
              (std::vector<std::uint64_t>{1, 2}));
    // The comparison node itself is copied, but the comparison it held stays behind.
    EXPECT_TRUE(std::dynamic_pointer_cast<ComparisonNode>(copy->GetChild(1))->comparisons.empty());
    EXPECT_EQ(root->GetChildCount(), 1u); // the caller adds the copy
}

TEST(NodeBodies, ScanNodeBodyAndItsVersionGates)
{
    SpatialNode node;
    // Longer than a key may be when written: 3000 characters are cut to 2048 in the expected body.
    node.scannerKey = std::string(3000, 'k');
    node.analyzerKey = "analyzer";
    node.repeatingBehavior = RepeatingBehavior::PeakHold;
    node.orthogonalPower = true;
    const std::string body = node.SerializeBinary();
    // In order: the positioner's key, one byte for its kind, an empty tag and body for the missing
    // positioner settings (eight zero bytes), overlay id -1 for none, the analyzer's key, another
    // empty pair for its settings, then one byte each for peak hold and orthogonal power. With id
    // -1 no placement follows.
    const std::string expected = Str(std::string(2048, 'k')) + std::string(1, '\0') + std::string(8, '\0') +
                                 Le<std::int32_t>(-1) + Str("analyzer") + std::string(8, '\0') + "\x01\x01";
    EXPECT_EQ(body, expected);

    // The part that the versions below have in common; the kind byte of 1 reads back as
    // LiveTracking. What may follow depends on the version: nothing at 23, one byte at 24 and two
    // at 25.
    const std::string head = Str("key") + std::string(1, '\1') + std::string(8, '\0') + Le<std::int32_t>(-1) +
                             Str("an") + std::string(8, '\0');
    // With both bytes absent the node must end up with Overwrite and no orthogonal power.
    auto v23 = ReadBody<SpatialNode>(head, 23);
    EXPECT_EQ(v23->repeatingBehavior, RepeatingBehavior::Overwrite);
    EXPECT_FALSE(v23->orthogonalPower);
    EXPECT_EQ(v23->scannerKind, ScannerKind::LiveTracking);
    // A byte of 7 still reads as PeakHold, so the reader does not insist on the 1 that the writer
    // puts there.
    auto v24 = ReadBody<SpatialNode>(head + "\x07", 24);
    EXPECT_EQ(v24->repeatingBehavior, RepeatingBehavior::PeakHold);
    // Likewise the 2 reads as true for orthogonal power. The body says nothing of a peak count,
    // which is 1 after loading.
    auto v25 = ReadBody<CombinedNode>(head + std::string("\0\2", 2), 25);
    EXPECT_EQ(v25->repeatingBehavior, RepeatingBehavior::Overwrite);
    EXPECT_TRUE(v25->orthogonalPower);
    EXPECT_EQ(v25->peakCount, 1);
}

TEST(NodeBodies, OverlayReferencesOfNodes)
{
    OverlayList overlays{std::make_shared<GerberOverlay>()};
    overlays[0]->SetId(7);
    // Seven floats that follow an overlay id other than -1; the sixth is size[2] and the last the
    // rotation.
    const std::string placement = Le(1.0f) + Le(2.0f) + Le(3.0f) + Le(4.0f) + Le(5.0f) + Le(6.0f) + Le(0.5f);
    const std::string before = Str("s") + std::string(1, '\0') + std::string(8, '\0');
    const std::string after = Str("v") + std::string(8, '\0');

    // The id 7 is looked up in the list given to ReadBody and yields that same overlay object, not
    // a copy.
    auto found = ReadBody<S21Node>(before + Le<std::int32_t>(7) + placement + after, 28, overlays);
    EXPECT_EQ(found->overlay, overlays[0]);
    EXPECT_EQ(found->placement.rotation, 0.5f);
    EXPECT_EQ(found->vnaKey, "v");
    // An id no overlay has leaves the node without overlay but still reads the placement.
    auto missing = ReadBody<S21Node>(before + Le<std::int32_t>(9) + placement + after, 28, overlays);
    // If the placement were skipped along with the unknown overlay, its 28 bytes would be taken
    // for the VNA's key and the rest of the body would be misread.
    EXPECT_EQ(missing->overlay, nullptr);
    EXPECT_EQ(missing->placement.size[2], 6.0f);
    // The S21 node writes no repeating behaviour or orthogonal power.
    EXPECT_EQ(found->SerializeBinary(), before + Le<std::int32_t>(7) + placement + after);
}

TEST(NodeBodies, UnknownScannerAndVnaParametersSurviveTheNextSave)
{
    // Neither tag is one that this program knows, as happens with a file from a later program.
    // Both must be kept whole so that saving does not lose them.
    auto s21 = ReadBody<S21Node>(Str("s") + std::string(1, '\0') + Str("FutureSP") + Str("abc") +
                                     Le<std::int32_t>(-1) + Str("v") + Str("FutureVP") + Str("xyz"),
                                 28);
    auto* kept = dynamic_cast<UnknownScannerParameters*>(s21->scannerParameters.get());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetTag(), "FutureSP");
    EXPECT_EQ(kept->GetBody(), "abc");
    auto* vna = dynamic_cast<UnknownVnaParameters*>(s21->vnaParameters.get());
    ASSERT_NE(vna, nullptr);
    EXPECT_EQ(vna->GetTag(), "FutureVP");
    EXPECT_EQ(vna->GetBody(), "xyz");
    // The settings cannot be interpreted, so the start frequency is reported as absent and not as
    // 0.
    EXPECT_EQ(vna->GetStartFrequency(), std::nullopt);

    // Written back as the placeholders' envelopes around what was read, and
    // the same bytes again after another load, and after a copy of the node.
    const std::string saved = s21->SerializeBinary();
    // The placeholder is written under its own tag, with the foreign tag, the untouched body and
    // the version it was read at, 28, packed inside. The version has to go along because it tells
    // how the body is to be understood.
    EXPECT_NE(saved.find(Str("UnknownScannerParameters") + Str(Str("FutureSP") + Str("abc") + Le<std::int32_t>(28))),
              std::string::npos);
    const std::string vnaEnvelope = Str("UnknownVnaParameters") + Str(Str("FutureVP") + Str("xyz") + Le<std::int32_t>(28));
    ASSERT_GE(saved.size(), vnaEnvelope.size());
    // The VNA settings are the last thing in an S21 body, so the envelope is compared with the end
    // of the saved bytes.
    EXPECT_EQ(saved.substr(saved.size() - vnaEnvelope.size()), vnaEnvelope);
    // Loading must unpack the envelope again. Otherwise each save would wrap it once more and the
    // body would grow.
    EXPECT_EQ(ReadBody<S21Node>(saved, 28)->SerializeBinary(), saved);
    EXPECT_EQ(S21Node(nullptr, *s21).SerializeBinary(), saved);
}

TEST(NodeBodies, RootReportAndUnknownBodies)
{
    ReportGeneratorNode report;
    report.scanIds = {3, 5, 9};
    // The first number is the count, which happens to equal the first id.
    EXPECT_EQ(report.SerializeBinary(), Le<std::uint64_t>(3) + Le<std::uint64_t>(3) + Le<std::uint64_t>(5) +
                                            Le<std::uint64_t>(9));
    EXPECT_EQ(ReadBody<ReportGeneratorNode>(report.SerializeBinary(), 28)->scanIds, report.scanIds);
    ReportGeneratorNode huge;
    SerializeInfo info;
    // A count of 2^60 with no ids behind it. Reading has to fail with an Error and not try to
    // reserve room for that many.
    const std::string claim = Le<std::uint64_t>(1ull << 60);
    ByteView view(claim);
    EXPECT_THROW(huge.DeserializeBinary(view, info), Error);

    // Before format 11 the root holds only its first scanner default.
    auto root = ReadBody<RootNode>(Str("FutureSP") + Str("old") + Le<std::int32_t>(-1), 10);
    auto* first = dynamic_cast<UnknownScannerParameters*>(root->scannerDefaults[0].scannerParameters.get());
    ASSERT_NE(first, nullptr);
    // The version of the file is kept with the unknown settings, not the current one.
    EXPECT_EQ(first->GetVersion(), 10);
    // The body held nothing for the second default, which still has its Dobot Magician settings.
    EXPECT_NE(dynamic_cast<DobotMagicianParameters*>(root->scannerDefaults[1].scannerParameters.get()), nullptr);

    // A record tagged "UnknownNode" keeps nothing of its body.
    auto unknown = ReadBody<UnknownNode>("", 28);
    EXPECT_EQ(unknown->GetRecordTag(), "UnknownNode");
    EXPECT_EQ(unknown->SerializeBinary(), "");
}

TEST(NodeBodies, ComparisonBodies)
{
    Project project;
    auto node = Add<ComparisonNode>(project.GetRoot());
    std::uint64_t id = node->AddComparison();
    auto& comparison = *node->comparisons.at(id);
    int signals = 0;
    comparison.changeSignal.connect([&] { ++signals; });
    // The 3 is added twice. The second time changes nothing and sends no signal, hence three
    // signals for four calls, and the ids come out sorted.
    for (std::uint64_t scan : {9, 3, 5, 3})
        comparison.AddScanId(scan);
    EXPECT_EQ(signals, 3);
    EXPECT_EQ(comparison.GetScanIds(), (std::vector<std::uint64_t>{3, 5, 9}));
    EXPECT_GT(comparison.GetTime(), 0);

    comparison.scanIds = {3, 5};
    // Moves the options away from their defaults, so the bytes compared below hold a real choice.
    comparison.viewOptions->differenceSpectrum.frequencySelected = true;
    comparison.viewOptions->differenceSpectrum.selectedFrequency = 1e6;
    const std::string body = node->SerializeBinary();
    // Six numbers of eight bytes make up the first 48: one comparison, its id, two scans, the ids
    // 3 and 5, and the time. The options follow from byte 48 as a tag and a body.
    EXPECT_EQ(body.substr(0, 48), Le<std::uint64_t>(1) + Le(id) + Le<std::uint64_t>(2) + Le<std::uint64_t>(3) +
                                      Le<std::uint64_t>(5) + Le(comparison.time));
    EXPECT_EQ(body.substr(48), Str("CompDV") + Str(comparison.viewOptions->SerializeBinary()));

    // The same id twice: one comparison with the ids of both and the time
    // and options read last; options of another kind leave none.
    const std::string twice = Le<std::uint64_t>(2) + Le<std::uint64_t>(4) + Le<std::uint64_t>(1) +
                              Le<std::uint64_t>(3) + Le<std::int64_t>(10) + Str("CompDV") +
                              Str(ComparisonDataViewOptions().SerializeBinary()) + Le<std::uint64_t>(4) +
                              Le<std::uint64_t>(1) + Le<std::uint64_t>(8) + Le<std::int64_t>(20) + Str("SpatialDV") +
                              Str(SpatialDataViewOptions().SerializeBinary());
    // The first record brought usable options, but they do not survive the second record, whose
    // options are of the wrong kind.
    auto read = ReadBody<ComparisonNode>(twice, 28);
    ASSERT_EQ(read->comparisons.size(), 1u);
    EXPECT_EQ(read->comparisons.at(4)->GetScanIds(), (std::vector<std::uint64_t>{3, 8}));
    EXPECT_EQ(read->comparisons.at(4)->time, 20);
    EXPECT_EQ(read->comparisons.at(4)->viewOptions, nullptr);

    // A count that the body cannot hold is refused before anything is made.
    ComparisonNode bad;
    SerializeInfo info;
    // The count of 2^40 is all the body has, so it cannot be true.
    const std::string claim = Le<std::uint64_t>(1ull << 40);
    ByteView view(claim);
    EXPECT_THROW(bad.DeserializeBinary(view, info), Error);
}

TEST(NodeDevices, CopyDeviceSelectionAndInheritScannerSettings)
{
    Project project;
    auto root = project.GetRoot();
    auto overlay = std::make_shared<GerberOverlay>();
    auto spatial = Add<SpatialNode>(root);
    spatial->scannerKey = "scanner-1";
    spatial->scannerKind = ScannerKind::LiveTracking;
    spatial->scannerParameters = std::make_unique<LinkoraV1Parameters>();
    spatial->overlay = overlay;
    spatial->placement.rotation = 1.0f;
    spatial->analyzerKey = "analyzer-1";

    // A node without parent or project, which shows that copying a selection needs neither.
    S21Node s21;
    CopyDeviceSelection(&s21, spatial);
    EXPECT_EQ(s21.scannerKey, "scanner-1");
    EXPECT_EQ(s21.scannerKind, ScannerKind::LiveTracking);
    EXPECT_EQ(s21.overlay, overlay);
    // The settings are a copy of the source's, while the overlay above is the same shared object.
    EXPECT_NE(s21.scannerParameters.get(), spatial->scannerParameters.get());
    // An analyzer is not taken over as a VNA, so the key stays empty and has to be chosen.
    EXPECT_TRUE(s21.vnaKey.empty());

    // The nearest ancestor with the same key is taken, two levels up too.
    auto middle = Add<CombinedNode>(spatial);
    middle->scannerKey = "other";
    auto leaf = Add<SpectralNode>(middle);
    leaf->scannerKey = "scanner-1";
    // The search goes up from the leaf: the middle node has the key "other" and is passed over,
    // then the spatial node matches and its kind, overlay and settings are taken.
    EXPECT_TRUE(leaf->InheritScannerSettings(nullptr));
    EXPECT_EQ(leaf->scannerKind, ScannerKind::LiveTracking);
    EXPECT_EQ(leaf->overlay, overlay);
    EXPECT_NE(dynamic_cast<LinkoraV1Parameters*>(leaf->scannerParameters.get()), nullptr);

    // No ancestor with the key and no positioner registered under it.
    leaf->scannerKey = "nobody";
    leaf->scannerParameters.reset();
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    // A failed search leaves the settings as they were, here empty.
    EXPECT_EQ(leaf->scannerParameters, nullptr);

    // A registered positioner takes the project's default for its family:
    // none without a family, the second default for a Dobot Magician.
    SetNullDevicesConnected(true);
    auto positioner = DeviceRegistry::Register(std::make_shared<NullScanner>(3));
    ASSERT_NE(positioner, nullptr);
    leaf->scannerKey = DeviceRegistry::MakeKey(positioner->manufacturer, positioner->serial);
    // The positioner is found in the registry, but without a family there is no default to pick,
    // so the result is still false.
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    // Marks the second default with values that the first one lacks, so the checks below can tell
    // which was taken.
    root->scannerDefaults[1].overlay = overlay;
    root->scannerDefaults[1].placement.rotation = 2.0f;
    IScannerNode::SetPositionerFamilyQuery([](const Scanner&) { return PositionerFamily::DobotMagician; });
    EXPECT_TRUE(leaf->InheritScannerSettings(nullptr));
    // The query is static and would reach into later tests if left in place.
    IScannerNode::SetPositionerFamilyQuery(nullptr);
    DeviceRegistry::Remove(leaf->scannerKey);
    EXPECT_NE(dynamic_cast<DobotMagicianParameters*>(leaf->scannerParameters.get()), nullptr);
    // The leaf gets its own copy of the default, so changing the leaf's settings does not change
    // the project's.
    EXPECT_NE(leaf->scannerParameters.get(), root->scannerDefaults[1].scannerParameters.get());
    EXPECT_EQ(leaf->overlay, overlay);
    EXPECT_EQ(leaf->placement.rotation, 2.0f);
}

// A missing query is a fault in the program's set-up and goes to the log, but not at each attempt.
// Installing a query and clearing it again makes the next miss count as new.
TEST(NodeDevices, MissingFamilyQueryIsReportedOnce)
{
    Project project;
    auto leaf = Add<SpectralNode>(project.GetRoot());
    SetNullDevicesConnected(true);
    auto positioner = DeviceRegistry::Register(std::make_shared<NullScanner>(4));
    ASSERT_NE(positioner, nullptr);
    // The key must name a registered positioner, since the family is asked for after one has been
    // found.
    leaf->scannerKey = DeviceRegistry::MakeKey(positioner->manufacturer, positioner->serial);

    LogCapture log;
    IScannerNode::SetPositionerFamilyQuery(nullptr);
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    // The second failure in a row adds no line, so the count stays at 1.
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    EXPECT_EQ(log.Count("No positioner family query is installed"), 1u) << log.Text();
    // A query that knows no family is no missing query.
    IScannerNode::SetPositionerFamilyQuery([](const Scanner&) { return PositionerFamily::Other; });
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    IScannerNode::SetPositionerFamilyQuery(nullptr);
    EXPECT_FALSE(leaf->InheritScannerSettings(nullptr));
    // Still 1 after the query that answered Other, which was installed and so nothing to report;
    // the second line comes from the last attempt, after the query had been cleared.
    EXPECT_EQ(log.Count("No positioner family query is installed"), 2u) << log.Text();
    DeviceRegistry::Remove(leaf->scannerKey);
}

} // namespace
} // namespace qel::test
