/*
 * Tests the node properties dialog as a whole: which tabs a node gets, the order in which pages
 * write to the node, and how OK, Cancel and the emergency stop behave. The fixture opens the
 * dialog on a node and a tree item, and ProvidedPage takes the place of pages that other windows
 * register. Tests either call Apply directly or run ShowModal with a ModalScript that acts from
 * inside the modal loop. Page factories, the emergency stop offer, the device registry and the
 * feature map store are shared by the whole process, so state set there has to be undone before
 * the next test.
 */
#include "GUI/Properties/NodePropertiesDialog.h"

#include "App/Node/ComparisonNode.h"
#include "App/Node/ReportGeneratorNode.h"
#include "App/Node/RootNode.h"
#include "App/Node/S21/S21Node.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Node/Spectral/SpectralNode.h"
#include "GUI/Properties/AutoSCPIAnalyzerParametersPanel.h"
#include "GUI/Properties/NodePropertiesAdditionalOptionsPanel.h"
#include "GUI/Properties/NodePropertiesAnalyzerPanel.h"
#include "GUI/Properties/NodePropertiesDescriptionPanel.h"
#include "GUI/Properties/NodePropertiesVnaPanel.h"
#include "RVL/Device/Analyzer/AutoSCPI/AutoSCPIVnaParameters.h"
#include "PropertiesFixtures.h"
#include "RVL/Device/Analyzer/SignalHound/SignalHoundBBParameters.h"
#include "RVL/Image/Image.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/EmergencyStopPanel.h"
#include "support/FakeDevices.h"
#include "support/LogCapture.h"
#include "support/SavePicture.h"
#include "support/ScreenClicks.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace qel {
namespace {

using ::testing::ElementsAre;

// Acts on the next modal dialog once its loop runs.
class ModalScript : public wxModalDialogHook
{
public:
    // Registers for every modal dialog shown during its lifetime. The script must outlive the
    // ShowModal call, because the deferred call below uses its members.
    explicit ModalScript(std::function<void(wxDialog*)> act) : m_act(std::move(act)) { Register(); }
    ~ModalScript() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        // Enter runs before the dialog's loop starts, when there is nothing to end yet. The posted
        // call waits until the loop handles pending events, so a click on OK then really ends
        // ShowModal.
        wxTheApp->CallAfter([this, dialog] { m_act(dialog); });
        // wxID_NONE lets the dialog be shown as usual; any other value would be returned from
        // ShowModal in its place.
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog*)> m_act;
};

// Sends the button event straight to the handler, without the mouse. Being a command event it
// travels up to the dialog if the button leaves it unhandled. The ASSERT leaves only this
// function, not the calling test.
void Click(wxDialog* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr);
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

// Keeps what the screen shows of the dialog when RVL_SAVE_PICTURES names a
// folder.
void SaveShot(wxWindow* window, const std::string& name)
{
    const wxSize size = window->GetSize();
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
    {
        // The inner scope ends the memory DC before the bitmap is converted, since a bitmap still
        // selected into a DC must not be read elsewhere.
        wxMemoryDC memory(bitmap);
        wxWindowDC source(window);
        memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0);
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    // Both images hold three bytes per pixel without row padding, so one copy moves everything:
    // 400 by 300 pixels are 360000 bytes. The cast comes first so that the product is computed in
    // size_t.
    std::memcpy(picture.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
}

// A page another window would provide, recording what the node looked like
// when the dialog let it write.
class ProvidedPage : public wxPanel, public INodePropertiesPage
{
public:
    ProvidedPage(wxWindow* parent, std::function<void(Node&)> write) : wxPanel(parent), m_write(std::move(write)) {}
    wxWindow* GetWindow() override { return this; }
    // The dialog calls this during Apply, so the callback sees the node as the pages before it
    // have left it.
    void ApplyToNode(Node& node) override { m_write(node); }
    bool AllowsOk() const override { return allowOk; }

    // Open to the tests, which flip it while the dialog is up to see OK follow.
    bool allowOk = true;

private:
    std::function<void(Node&)> m_write;
};

class NodePropertiesDialogTest : public test::FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // Without a frame there is no parent for the tree, so tree and item stay empty.
        if (!frame)
            return;
        tree = new wxTreeCtrl(frame, wxID_ANY);
        item = tree->AddRoot("old label");
    }
    void TearDown() override
    {
        // The factories are static and may capture locals of the finished test by reference. An
        // empty factory for each kind removes them before they can be called again.
        for (const auto kind : {NodePropertiesPageKind::Probes, NodePropertiesPageKind::Scanner,
                                NodePropertiesPageKind::ReportGenerator, NodePropertiesPageKind::Comparison,
                                NodePropertiesPageKind::Scanners})
            NodePropertiesDialog::RegisterPage(kind, {});
        FrameTest::TearDown();
    }

    // Remembers only the latest dialog, so a test destroys the current one before it opens the
    // next. The node and the tree item are handed over by the test and stay its own.
    NodePropertiesDialog* Open(Node& node, bool readOnly = false)
    {
        dialog = new NodePropertiesDialog(frame, tree, item, &node, readOnly);
        return dialog;
    }

    // Reads the tab titles from left to right, so a comparison checks both presence and order.
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> tabs;
        for (std::size_t i = 0; i < dialog->GetBookCtrl()->GetPageCount(); ++i)
            tabs.push_back(dialog->GetBookCtrl()->GetPageText(i).utf8_string());
        return tabs;
    }

    void Provide(NodePropertiesPageKind kind, std::function<void(Node&)> write, ProvidedPage** made = nullptr)
    {
        // The factory runs when a dialog is opened, not here, so *made is set only after Open and
        // must still exist by then. Both captures are copies, because this function has long
        // returned when the factory is called.
        NodePropertiesDialog::RegisterPage(kind, [write, made](const NodePropertiesPageContext& context) {
            auto* page = new ProvidedPage(context.parent, write);
            if (made)
                *made = page;
            return page;
        });
    }

    // The toolkit paints on its frame clock: give it a few frames before
    // the screen is read. Only the saved picture depends on this.
    static void SettleForPicture()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        // The condition is just the passing of 300 milliseconds; events are handled in the
        // meantime, which a plain sleep would not do.
        PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
    }

    wxTreeCtrl* tree = nullptr;
    wxTreeItemId item;
    NodePropertiesDialog* dialog = nullptr;
};

TEST_F(NodePropertiesDialogTest, PagesOfOtherWindowsAppearOnlyWhenProvided)
{
    SpatialNode spatial;
    Open(spatial);
    EXPECT_EQ(dialog->GetTitle(), "Node Properties");
    // With no page registered, only the tabs the dialog builds itself remain.
    EXPECT_THAT(Tabs(), ElementsAre("Analyzer", "View Options", "Description"));
    dialog->Destroy();

    Provide(NodePropertiesPageKind::Probes, [](Node&) {});
    Provide(NodePropertiesPageKind::Scanner, [](Node&) {});
    Open(spatial);
    // Scanner is provided as well but does not belong to a spatial node, so registering a page is
    // not enough to show it.
    EXPECT_THAT(Tabs(), ElementsAre("Probes", "Analyzer", "View Options", "Description"));
    EXPECT_EQ(dialog->FindWindow(wxID_APPLY), nullptr);
    dialog->Destroy();

    S21Node s21;
    Open(s21);
    // The same two registrations give the opposite result here: Scanner appears and Probes does
    // not. There is no View Options tab either.
    EXPECT_THAT(Tabs(), ElementsAre("Scanner", "Vector Network Analyzer", "Description"));
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, SelectPageMatchesTheTitleExactly)
{
    Provide(NodePropertiesPageKind::Probes, [](Node&) {});
    SpatialNode spatial;
    Open(spatial);
    // A title in the wrong case, two tabs this dialog does not have, and an empty title: each must
    // leave the first tab selected.
    for (const char* title : {"description", "Scanner", "Live Tracking", ""})
    {
        dialog->SelectPage(title);
        EXPECT_EQ(dialog->GetBookCtrl()->GetSelection(), 0) << title;
    }
    dialog->SelectPage("Description");
    // Probes is 0, Analyzer 1, View Options 2 and Description 3.
    EXPECT_EQ(dialog->GetBookCtrl()->GetSelection(), 3);
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, ClearedNameTakesTheDisplayNameAndTheTreeFollows)
{
    SpectralNode spectral;
    spectral.SetName("Board A");
    spectral.SetDescription("line one\nline two\n\n\ttabbed");
    Open(spectral);
    wxTextCtrl* name = dialog->GetDescriptionPage()->GetNameField();
    EXPECT_EQ(name->GetValue(), "Board A");
    // ChangeValue raises no text event, unlike SetValue. The counter bound below therefore counts
    // only what Apply causes, and 0 means that the dialog fills in the name silently.
    name->ChangeValue("");
    int changes = 0;
    name->Bind(wxEVT_TEXT, [&](wxCommandEvent&) { ++changes; });
    dialog->Apply();
    EXPECT_EQ(spectral.GetName(), "Spectral Node");
    EXPECT_EQ(name->GetValue(), "Spectral Node");
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(tree->GetItemText(item), "Spectral Node");
    // Line breaks, the blank line and the tab must survive the trip through the text field.
    EXPECT_EQ(spectral.GetDescription(), "line one\nline two\n\n\ttabbed");

    // The name holds a two-byte UTF-8 character, so both the node and the tree label must convert
    // without loss.
    name->ChangeValue(wxString::FromUTF8("Platine \xC3\xBC"));
    dialog->Apply();
    EXPECT_EQ(spectral.GetName(), "Platine \xC3\xBC");
    EXPECT_EQ(tree->GetItemText(item).utf8_string(), "Platine \xC3\xBC");
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, PositionerPageWritesBeforeTheNameIsChosen)
{
    // The live-tracking tab sets the probe mode; the analyzer is written
    // after the positioner, the report after both.
    std::vector<std::string> seen;
    // Records the node at the moment the page writes, which is how the test sees the order: fields
    // already new were written earlier, fields still old come later.
    Provide(NodePropertiesPageKind::Probes, [&](Node& node) {
        auto& scan = dynamic_cast<SpatialNode&>(node);
        scan.scannerKind = ScannerKind::LiveTracking;
        seen.push_back("probes, analyzer '" + scan.analyzerKey + "', peak hold " +
                       std::to_string(static_cast<int>(scan.repeatingBehavior)));
    });
    SpatialNode spatial;
    spatial.analyzerKey = "old";
    Open(spatial);
    EXPECT_EQ(dialog->GetViewOptionsPage()->GetMarkPeaks(), nullptr) << "a spatial node marks no peaks";
    // Together with the next two lines this changes one value on each of three pages, so that a
    // single Apply shows their order.
    dialog->GetViewOptionsPage()->GetPeakHold()->SetValue(false);
    dialog->GetAnalyzerPage()->ChooseDevice("");
    dialog->GetDescriptionPage()->GetNameField()->ChangeValue("");
    dialog->Apply();
    // Peak hold is already 0, so the view options were written before this page; the analyzer key
    // is still "old", so the analyzer page comes after it.
    EXPECT_THAT(seen, ElementsAre("probes, analyzer 'old', peak hold 0"));
    EXPECT_EQ(spatial.analyzerKey, "");
    // The cleared name is replaced by the display name, which depends on the scanner kind. Had it
    // been chosen before the probes page set LiveTracking, it would not say "Handheld".
    EXPECT_EQ(spatial.GetName(), "Handheld Spatial Node");
    EXPECT_EQ(tree->GetItemText(item), "Handheld Spatial Node");
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, ReadOnlyDisablesEveryPageYetOkStillApplies)
{
    test::Registered bb{std::make_shared<test::Present<SignalHoundBB>>("BB60C", "1001")};
    SpectralNode spectral;
    spectral.analyzerKey = bb.key;
    SignalHoundBBParameters parameters;
    parameters.rbw = 5e3;
    spectral.SetAnalyzerParameters(&parameters);
    Open(spectral, true);
    // The pages are disabled one by one rather than the whole dialog, which leaves OK and Cancel
    // usable.
    for (std::size_t i = 0; i < dialog->GetBookCtrl()->GetPageCount(); ++i)
        EXPECT_FALSE(dialog->GetBookCtrl()->GetPage(i)->IsEnabled()) << i;
    EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
    EXPECT_TRUE(dialog->FindWindow(wxID_CANCEL)->IsEnabled());

    // Disabled controls still accept values from code, so these edits show that OK writes the
    // pages in read-only mode too.
    dialog->GetDescriptionPage()->GetNameField()->ChangeValue("");
    dialog->GetViewOptionsPage()->GetMarkPeaks()->SetValue(7);
    ModalScript ok([](wxDialog* shown) { Click(shown, wxID_OK); });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    EXPECT_EQ(spectral.GetName(), "Spectral Node");
    EXPECT_EQ(spectral.peakCount, 7);
    EXPECT_EQ(spectral.analyzerKey, bb.key);
    ASSERT_NE(spectral.analyzerParameters, nullptr);
    EXPECT_DOUBLE_EQ(spectral.analyzerParameters->rbw, 5e3);
    // The node must own a record of its own, since the one passed in is a local of the test.
    EXPECT_NE(spectral.analyzerParameters.get(), &parameters);
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, CancelWritesNothing)
{
    bool written = false;
    Provide(NodePropertiesPageKind::Probes, [&](Node&) { written = true; });
    SpectralNode spectral;
    spectral.SetName("Keep");
    spectral.peakCount = 0;
    Open(spectral);
    // A stored count of 0 is shown as 0 and not replaced by a default.
    EXPECT_EQ(dialog->GetViewOptionsPage()->GetMarkPeaks()->GetValue(), 0);
    EXPECT_EQ(dialog->GetViewOptionsPage()->GetMarkPeaks()->GetMax(), 1000);
    dialog->GetDescriptionPage()->GetNameField()->ChangeValue("Changed");
    dialog->GetViewOptionsPage()->GetMarkPeaks()->SetValue(5);
    // The edits above are made before the loop runs, so Cancel has something to discard: name,
    // peak count and tree label must all keep their former values.
    ModalScript cancel([](wxDialog* shown) { Click(shown, wxID_CANCEL); });
    EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(written);
    EXPECT_EQ(spectral.GetName(), "Keep");
    EXPECT_EQ(spectral.peakCount, 0);
    EXPECT_EQ(tree->GetItemText(item), "old label");
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, ProvidedPagesGateOkAndMayEndTheDialog)
{
    ProvidedPage* probes = nullptr;
    Provide(NodePropertiesPageKind::Probes, [](Node&) {}, &probes);
    SpatialNode spatial;
    Open(spatial);
    ASSERT_NE(probes, nullptr);
    probes->allowOk = false;
    EXPECT_FALSE(dialog->IsOkAllowed());
    // The state of OK is refreshed by update events, which normally arrive when the program is
    // idle. Sending them here by hand makes the check independent of idle time.
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(dialog->FindWindow(wxID_OK)->IsEnabled());
    probes->allowOk = true;
    dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(dialog->FindWindow(wxID_OK)->IsEnabled());
    dialog->Destroy();

    // A generated comparison applies the dialog and ends it with 0.
    std::function<void()> finish;
    NodePropertiesDialog::RegisterPage(NodePropertiesPageKind::Comparison, [&](const NodePropertiesPageContext& c) {
        // Keeps the callback the dialog hands to its pages, so the script below can call it from
        // inside the modal loop as a page would.
        finish = c.applyAndClose;
        return new ProvidedPage(c.parent, [](Node&) {});
    });
    ComparisonNode comparison;
    comparison.SetName("Before");
    Open(comparison);
    EXPECT_THAT(Tabs(), ElementsAre("Comparison", "View Options", "Description"));
    dialog->GetDescriptionPage()->GetNameField()->ChangeValue("After");
    ModalScript generate([&](wxDialog*) { finish(); });
    // A result of 0 differs from both wxID_OK and wxID_CANCEL, so the caller can tell this ending
    // apart, yet the new name has been written.
    EXPECT_EQ(dialog->ShowModal(), 0);
    EXPECT_EQ(comparison.GetName(), "After");
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, ViewOptionsFollowTheNodeKind)
{
    // One row per node kind. The two flags say whether the control exists at all, as the page
    // returns null for a control it does not offer.
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<Node>()> make;
        bool markPeaks;
        bool peakHold;
    };
    const std::vector<Case> cases = {
        {"root", [] { return std::make_unique<RootNode>(); }, false, false},
        {"report", [] { return std::make_unique<ReportGeneratorNode>(); }, false, false},
        {"spatial", [] { return std::make_unique<SpatialNode>(); }, false, true},
        {"spectral", [] { return std::make_unique<SpectralNode>(); }, true, true},
    };
    for (const auto& c : cases)
    {
        // Adds the kind to each failure message, because all rows share the same checks.
        SCOPED_TRACE(c.what);
        auto node = c.make();
        Open(*node);
        ASSERT_NE(dialog->GetViewOptionsPage(), nullptr);
        EXPECT_EQ(dialog->GetViewOptionsPage()->GetMarkPeaks() != nullptr, c.markPeaks);
        EXPECT_EQ(dialog->GetViewOptionsPage()->GetPeakHold() != nullptr, c.peakHold);
        dialog->Destroy();
    }
    S21Node s21;
    Open(s21);
    // Kept out of the table because this node has no view options page, and the checks there need
    // one.
    EXPECT_EQ(dialog->GetViewOptionsPage(), nullptr);
    dialog->Destroy();
}

TEST_F(NodePropertiesDialogTest, InstrumentPagesDecideWhatTheNodeKeeps)
{
    // An SCPI analyzer whose features are unknown: the node keeps the key
    // and loses the settings of its former analyzer.
    test::ScpiAnalyzerBench bench(nullptr);
    SpectralNode spectral;
    SignalHoundBBParameters bb;
    spectral.SetAnalyzerParameters(&bb);
    // The key and the stored settings disagree on purpose: the node points to the SCPI instrument
    // but still carries Signal Hound settings.
    spectral.analyzerKey = bench.registered->key;
    Open(spectral);
    ModalScript ok([](wxDialog* shown) { Click(shown, wxID_OK); });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    EXPECT_EQ(spectral.analyzerKey, bench.registered->key);
    EXPECT_EQ(spectral.analyzerParameters, nullptr);
    dialog->Destroy();

    // A disconnected analyzer: everything stays as it was.
    SpatialNode spatial;
    spatial.analyzerKey = "QEL TestGONE";
    bb.rbw = 321.0;
    spatial.SetAnalyzerParameters(&bb);
    Open(spatial);
    // Nothing was edited, so this Apply only shows that a missing device does not make the dialog
    // clear the key or the settings.
    dialog->Apply();
    EXPECT_EQ(spatial.analyzerKey, "QEL TestGONE");
    ASSERT_NE(spatial.analyzerParameters, nullptr);
    EXPECT_DOUBLE_EQ(spatial.analyzerParameters->rbw, 321.0);
    dialog->Destroy();

    // The S21 node takes its network analyzer and that instrument's settings.
    const KRTFeatureSet set = test::SimulatedAnalyzerFeatureSet();
    // Gives the bench instrument its features after the fact, under the manufacturer and serial it
    // reports. The page opened next therefore builds real settings instead of the blank panel.
    KRTMapStore::Instance().Set("QEL Technologies", "SN0001", "", set);
    S21Node s21;
    Open(s21);
    dialog->GetVnaPage()->ChooseDevice(bench.registered->key);
    dialog->Apply();
    EXPECT_EQ(s21.vnaKey, bench.registered->key);
    EXPECT_NE(dynamic_cast<AutoSCPIVnaParameters*>(s21.vnaParameters.get()), nullptr);
    // The node gets a copy; sharing the page's record would leave it with a dangling pointer once
    // the dialog is destroyed.
    EXPECT_NE(s21.vnaParameters.get(), dialog->GetVnaPage()->GetParameters());
    dialog->Destroy();
}

// The analyzer page of a spectral node on the SCPI simulator, as the user
// sees it. RVL_SAVE_PICTURES=<folder> keeps the picture.
TEST_F(NodePropertiesDialogTest, AnalyzerPageOfAScpiInstrumentShowsItsFeatureRows)
{
    const KRTFeatureSet set = test::CandidateFeatureSet();
    test::ScpiAnalyzerBench bench(&set);
    SpectralNode spectral;
    spectral.SetName("Spectral Node");
    spectral.analyzerKey = bench.registered->key;
    Open(spectral);
    dialog->SelectPage("Analyzer");
    auto* panel = dynamic_cast<AutoSCPIAnalyzerParametersPanel*>(dialog->GetAnalyzerPage()->GetSubPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_GT(panel->GetRows().size(), 6u);
    // Shown without a modal loop, so the test keeps control and pumps the events itself.
    dialog->Show();
    dialog->Raise();
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsShownOnScreen(); }));
    SettleForPicture();

    SaveShot(dialog, "node_properties_scpi_analyzer");
    // Hidden while the tab changes, then shown again for the second picture.
    dialog->Hide();
    dialog->SelectPage("View Options");
    EXPECT_EQ(dialog->GetBookCtrl()->GetCurrentPage(), dialog->GetViewOptionsPage());
    dialog->Show();
    SettleForPicture();
    SaveShot(dialog, "node_properties_view_options");
    dialog->Destroy();
}

// The dialog is modal and keeps the user from the main window's EMERGENCY
// STOP: it offers its own while a registered device offers the stop, as the
// main window does, on a node of any kind (a scan may move an arm while the
// user looks at another node), and follows the device loader as it finds
// and loses the arms.
TEST_F(NodePropertiesDialogTest, EmergencyStopShowsWhileADeviceOffersOneWhateverTheNode)
{
    ProvidedPage* page = nullptr;
    Provide(NodePropertiesPageKind::Probes, [](Node&) {}, &page);
    SpatialNode spatial;
    Open(spatial);
    ASSERT_NE(page, nullptr);
    EmergencyStopPanel* stop = dialog->GetEmergencyStop();
    ASSERT_NE(stop, nullptr);
    // No device offers a stop yet, so the panel exists but stays hidden.
    EXPECT_FALSE(stop->IsShown());
    dialog->Show();
    // Covers appearing, disappearing and appearing again. It ends with true because the layout
    // checks below need a visible button.
    for (const bool offered : {true, false, true})
    {
        EmergencyStop::SetOffered(offered);
        // The dialog follows the offer through the event loop and not inside SetOffered, hence the
        // pumping.
        EXPECT_TRUE(PumpUntil([&] { return stop->IsShown() == offered; })) << "offered " << offered;
    }
    EXPECT_EQ(stop->GetButton().GetLabel(), "EMERGENCY STOP");

    // In the button row, whole, apart from OK and Cancel.
    ASSERT_TRUE(PumpUntil([&] { return stop->GetButton().IsShownOnScreen(); }));
    const wxRect area = stop->GetScreenRect();
    EXPECT_TRUE(dialog->GetScreenRect().Contains(area)) << "the dialog cuts its stop";
    // A button smaller than its best size would clip the label.
    EXPECT_GE(stop->GetButton().GetSize().x, stop->GetButton().GetBestSize().x);
    EXPECT_GE(stop->GetButton().GetSize().y, stop->GetButton().GetBestSize().y);
    EXPECT_FALSE(area.Intersects(dialog->GetBookCtrl()->GetScreenRect()));
    for (const int id : {wxID_OK, wxID_CANCEL})
    {
        const wxRect button = dialog->FindWindow(id)->GetScreenRect();
        // The stop must end left of both buttons, so a click meant for OK or Cancel cannot land on
        // it.
        EXPECT_LT(area.GetRight(), button.GetLeft()) << id;
        // Two ranges overlap when each starts no later than the other ends. A stop from 10 to 50
        // and a button from 20 to 44 share a row, since 10 <= 44 and 20 <= 50.
        EXPECT_TRUE(area.GetTop() <= button.GetBottom() && button.GetTop() <= area.GetBottom()) << id;
    }
    dialog->Refresh();
    dialog->Update();
    SaveShot(dialog, "properties-emergency-stop");
    // The offer is global and would make the next dialog start with a visible stop.
    EmergencyStop::SetOffered(false);
    dialog->Destroy();
}

// The click of the user's hand reaches the modal dialog's stop, which sends
// the stop to every arm and logs it as the main window's does; also in the
// read-only dialog of a node with no arm's panel, which the user may look at
// while a scan moves the arm.
TEST_F(NodePropertiesDialogTest, TheModalDialogsEmergencyStopTakesTheUsersClick)
{
    // The test keeps its own reference, so it can read the stop counter while the registry holds
    // the arm too.
    auto arm = std::make_shared<test::FakeArm>("N1");
    ASSERT_TRUE(DeviceRegistry::Register(arm));
    const std::string key = DeviceRegistry::MakeKey(arm->manufacturer, arm->serial);
    EmergencyStop::SetOffered(true);
    ProvidedPage* page = nullptr;
    Provide(NodePropertiesPageKind::Probes, [](Node&) {}, &page);
    SpatialNode spatial;
    Open(spatial, true);
    test::LogCapture log;
    // Runs inside the modal loop and pumps further events from there. Each wait depends on the one
    // before: the button must be on screen to be clicked, and the stop can only arrive after the
    // click.
    ModalScript press([&](wxDialog* shown) {
        const EmergencyStopButton& stop = dialog->GetEmergencyStop()->GetButton();
        if (PumpUntil([&] { return stop.IsShownOnScreen(); })
            && test::ClickOnScreen(stop, [](const std::function<bool()>& done) { return PumpUntil(done); }))
            PumpUntil([&] { return arm->stops.load() > 0; });
        // Runs whether or not the click worked. Without it ShowModal would never return, and a
        // failed click would hang the test instead of failing the check below.
        Click(shown, wxID_CANCEL);
    });
    dialog->ShowModal();
    // Exactly one, so a click that sends the stop twice fails as well.
    EXPECT_EQ(arm->stops.load(), 1) << "the stop did not take the click";
    EXPECT_TRUE(log.Contains("Emergency stop command sent to 1 device(s)")) << log.Text();
    EmergencyStop::SetOffered(false);
    // The registry outlives the test, so the arm has to be taken out by the key built above.
    DeviceRegistry::Remove(key);
    dialog->Destroy();
}

} // namespace
} // namespace qel
