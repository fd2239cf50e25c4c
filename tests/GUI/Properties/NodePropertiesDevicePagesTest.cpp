/*
 * Exercises the analyzer and network analyzer property pages directly on a test frame, without the
 * dialog around them. Each test builds a page from a device key and an optional parameter record,
 * switches the device with ChooseDevice, and checks which sub panel and which parameters the page
 * then holds. The device key decides the sub panel: none without a device, a blank panel for an
 * SCPI instrument without a feature set, a settings grid otherwise. The pages read the device
 * registry and KRTMapStore, which are shared by the whole process, so the registrations are tied
 * to objects in the fixture or the test.
 */
#include "GUI/Properties/AutoSCPIAnalyzerBlankPanel.h"
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "GUI/Properties/NodePropertiesAnalyzerPanel.h"
#include "GUI/Properties/NodePropertiesVnaPanel.h"

#include "PropertiesFixtures.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIAnalyzerParameters.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"
#include "RVL/Device/Analyzer/Tektronix/TektronixRSAParameters.h"
#include "support/LogCapture.h"

#include <wx/combobox.h>

#include <gtest/gtest.h>

namespace qel {
namespace {

using BB = test::Present<SignalHoundBB>;
using Tektronix = test::Present<TektronixRSA>;

class AnalyzerPageTest : public test::FrameTest
{
protected:
    // An empty key stands for no device, and null parameters for a node that has none stored. The
    // page becomes a child of the frame, so no test deletes it.
    NodePropertiesAnalyzerPanel* Page(std::string_view key, const AnalyzerParameters* parameters, bool spatial = false,
                                      bool readOnly = false)
    {
        return new NodePropertiesAnalyzerPanel(frame, key, parameters, spatial, readOnly);
    }

    // Two devices of one kind and one of another, so that a switch can either stay within a kind
    // or leave it.
    test::Registered bb1{std::make_shared<BB>("BB60C", "1001")};
    test::Registered bb2{std::make_shared<BB>("BB60D", "1002")};
    test::Registered tektronix{std::make_shared<Tektronix>("RSA306B", "B0102")};
};

TEST_F(AnalyzerPageTest, DeviceChoiceListsRegisteredAnalyzersAfterNone)
{
    auto* page = Page(bb2.key, nullptr);
    wxComboBox* choice = page->GetDeviceChoice();
    // The "None" entry plus the three devices of the fixture.
    ASSERT_EQ(choice->GetCount(), 4u);
    EXPECT_EQ(choice->GetString(0), "None");
    // The registry's key order.
    EXPECT_EQ(choice->GetString(1), "BB60C (1001)");
    EXPECT_EQ(choice->GetString(2), "BB60D (1002)");
    EXPECT_EQ(choice->GetString(3), "RSA306B (B0102)");
    // The preselection comes from the key given to the page: bb2 is the second device, and "None"
    // at index 0 shifts it to 2.
    EXPECT_EQ(choice->GetSelection(), 2);
}

TEST_F(AnalyzerPageTest, FreshDefaultsMeasureOneFrequencyOnASpatialNode)
{
    auto* spatial = Page("", nullptr, true);
    EXPECT_EQ(spatial->GetSubPanel(), nullptr);
    spatial->ChooseDevice(bb1.key);
    auto* parameters = dynamic_cast<SignalHoundBBParameters*>(spatial->GetParameters());
    ASSERT_NE(parameters, nullptr);
    // Equal start and stop give a single frequency. The spectral page below gets a stop of 110e6
    // from the same device, so the spatial flag makes the difference.
    EXPECT_DOUBLE_EQ(parameters->start, 10e6);
    EXPECT_DOUBLE_EQ(parameters->stop, 10e6);
    EXPECT_NE(dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(spatial->GetSubPanel()), nullptr);

    auto* spectral = Page("", nullptr, false);
    spectral->ChooseDevice(bb1.key);
    EXPECT_DOUBLE_EQ(spectral->GetParameters()->stop, 110e6);
}

TEST_F(AnalyzerPageTest, SameKindKeepsTheParametersAnotherKindReplacesThem)
{
    // Values unlike the defaults, so that a kept record can be told from a fresh one.
    SignalHoundBBParameters node;
    node.rbw = 1234.0;
    node.start = 1e6;
    node.stop = 2e6;
    auto* page = Page(bb1.key, &node, true);
    ASSERT_NE(page->GetParameters(), &node) << "the page works on a copy";
    EXPECT_DOUBLE_EQ(page->GetParameters()->rbw, 1234.0);

    page->ChooseDevice(bb2.key);
    EXPECT_DOUBLE_EQ(page->GetParameters()->rbw, 1234.0);
    // Choosing None removes the sub panel but not the record behind it, which is why the stop of
    // 2e6 is back once bb1 is chosen again.
    page->ChooseDevice("");
    EXPECT_EQ(page->GetSubPanel(), nullptr);
    page->ChooseDevice(bb1.key);
    EXPECT_DOUBLE_EQ(page->GetParameters()->stop, 2e6) << "a round trip through None keeps them";

    // A Signal Hound record cannot serve a Tektronix device, so the page starts over from that
    // kind's defaults and the 1234.0 is gone.
    page->ChooseDevice(tektronix.key);
    auto* replaced = dynamic_cast<TektronixRSAParameters*>(page->GetParameters());
    ASSERT_NE(replaced, nullptr);
    EXPECT_DOUBLE_EQ(replaced->rbw, TektronixRSAParameters().rbw);
    EXPECT_EQ(page->GetDeviceKey(), tektronix.key);
}

TEST_F(AnalyzerPageTest, DisconnectedAnalyzerKeepsItsIdAndParameters)
{
    test::LogCapture log;
    SignalHoundBBParameters node;
    node.rbw = 777.0;
    // No registered device has this key, so the list falls back to "None" while the page still
    // remembers the key.
    auto* page = Page("QEL TestGONE", &node);
    EXPECT_TRUE(log.Contains(
        "Analyzer not found for analyzer ID 'QEL TestGONE' while updating analyzer properties panel."));
    EXPECT_EQ(page->GetDeviceChoice()->GetSelection(), 0);
    EXPECT_EQ(page->GetSubPanel(), nullptr);
    // Applying must not take the displayed "None" for a choice of the user, or the node would lose
    // its analyzer while the device is merely unplugged.
    page->Apply();
    EXPECT_EQ(page->GetDeviceKey(), "QEL TestGONE");
    ASSERT_NE(page->GetParameters(), nullptr);
    EXPECT_DOUBLE_EQ(page->GetParameters()->rbw, 777.0);
}

TEST_F(AnalyzerPageTest, ReadOnlyShowsTheStoredParametersWithoutDevices)
{
    // The record is of another kind than the device behind the key, so the grid's last row tells
    // which of the two the page followed.
    TektronixRSAParameters node;
    auto* page = Page(bb1.key, &node, false, true);
    EXPECT_EQ(page->GetDeviceChoice()->GetCount(), 0u);
    auto* panel = dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(page->GetSubPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetGridLines().back(), "RF Preamp") << "the node's own record, not the device's";
}

TEST_F(AnalyzerPageTest, ScpiAnalyzerWithoutFeatureSetShowsTheBlankPanelAndKeepsNoParameters)
{
    // The null feature set registers an instrument whose features are unknown.
    test::ScpiAnalyzerBench bench(nullptr);
    SignalHoundBBParameters node;
    auto* page = Page(bench.registered->key, &node);
    auto* blank = dynamic_cast<AutoSCPIAnalyzerBlankPanel*>(page->GetSubPanel());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetResource(), bench.sim.ResourceName());
    // The Signal Hound record of the node does not fit an SCPI instrument, and without features
    // there is nothing to build a new one from.
    EXPECT_EQ(page->GetParameters(), nullptr);
    page->Apply();
    EXPECT_EQ(page->GetParameters(), nullptr);

    // Detection that stores a feature set turns the blank panel into the settings.
    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher([](wxWindow*, std::string_view) {
        // Stands in for the discovery window: it stores the feature set at once under the
        // simulator's manufacturer and serial.
        KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", test::SimulatedAnalyzerFeatureSet());
    });
    blank->RunFeatureDetection();
    // The launcher is static and would otherwise stay in place for later tests.
    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher({});
    // The page swaps its sub panel from the event loop, so events are pumped until the settings
    // panel is there. The blank pointer is not used after this.
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(page->GetSubPanel()); }));
    auto* parameters = dynamic_cast<AutoSCPIAnalyzerParameters*>(page->GetParameters());
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->serial, "SN0001");
}

TEST_F(AnalyzerPageTest, ScpiAnalyzerWithFeatureSetBuildsItsFeatureParameters)
{
    const KRTFeatureSet set = test::SimulatedAnalyzerFeatureSet();
    test::ScpiAnalyzerBench bench(&set);
    SignalHoundBBParameters node;
    auto* page = Page(bench.registered->key, &node);
    auto* parameters = dynamic_cast<AutoSCPIAnalyzerParameters*>(page->GetParameters());
    ASSERT_NE(parameters, nullptr);
    // Choosing the same device again must leave the very same object in place, or this edited
    // value would be lost.
    parameters->values["Reference Level"] = {KRTValue(DecibelMilliwatts{-10.0f}), 0};
    page->ChooseDevice(bench.registered->key);
    EXPECT_EQ(page->GetParameters(), parameters) << "held SCPI parameters stay";
    auto* panel = dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(page->GetSubPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetGridLines().back(), "Reference Level");
}

TEST_F(AnalyzerPageTest, NetworkAnalyzerPageFollowsTheScpiFeatureSet)
{
    test::ScpiAnalyzerBench blankBench(nullptr);
    auto* page = new NodePropertiesVnaPanel(frame, blankBench.registered->key, nullptr, false);
    auto* blank = dynamic_cast<AutoSCPIAnalyzerBlankPanel*>(page->GetSubPanel());
    ASSERT_NE(blank, nullptr);
    // The three spectrum analyzers of the fixture are registered too, so a count of 2 shows that
    // they were filtered out.
    EXPECT_EQ(page->GetDeviceChoice()->GetCount(), 2u) << "None and the SCPI instrument; no spectrum-only analyzer";

    // After detection the page rebuilds, as the analyzer page does.
    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher([](wxWindow*, std::string_view) {
        KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", test::SimulatedAnalyzerFeatureSet());
    });
    blank->RunFeatureDetection();
    AutoSCPIAnalyzerBlankPanel::SetDiscoveryLauncher({});
    ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(page->GetSubPanel()); }));
    EXPECT_NE(dynamic_cast<AutoSCPIVnaParameters*>(page->GetParameters()), nullptr);

    page->ChooseDevice("");
    EXPECT_EQ(page->GetSubPanel(), nullptr);
    // As on the analyzer page, None hides the settings but keeps the record for a return to the
    // device.
    EXPECT_NE(page->GetParameters(), nullptr);
}

} // namespace
} // namespace qel
