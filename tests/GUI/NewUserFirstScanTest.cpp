// A new user's first scan on the simulated instruments (the debug start),
// through the application's own windows: New project, a spatial node from
// the toolbar, Select All, OK, Run. The simulated vendor libraries are
// loaded but list nothing, so the node must land on the simulated analyzer
// and the scan must run without a question and measure every selected cell
// with the simulated analyzer. RVL_SAVE_PICTURES=<folder>
// keeps a screenshot of the finished map.

#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/toolbar.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "App/Devices/DeviceLoader.h"
#include "App/Node/RootNode.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/ProjectTestSupport.h"
#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Positioner/LinkoraParametersPanel.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/Properties/NodePropertiesDialog.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/Project/ProjectPanelFixture.h"
#include "RVL/App/Data/SpatialScanData.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/SimulatedDevices.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "support/AtSourceRoot.h"
#include "support/TempDir.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Acts on every modal dialog as its loop starts and stands in for its run.
class DialogScript : public wxModalDialogHook
{
public:
    explicit DialogScript(std::function<int(wxDialog*)> enter) : m_enter(std::move(enter)) { Register(); }
    ~DialogScript() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override { return m_enter(dialog); }
    void Exit(wxDialog*) override {}

private:
    std::function<int(wxDialog*)> m_enter;
};

// The cell grid of the dialog's scanner page, wherever the page sits.
LinkoraParametersPanel* FindGrid(wxWindow* window)
{
    if (auto* grid = dynamic_cast<LinkoraParametersPanel*>(window))
        return grid;
    for (wxWindow* child : window->GetChildren())
        if (auto* grid = FindGrid(child))
            return grid;
    return nullptr;
}

wxRadioButton* FindRadio(wxWindow* window, const wxString& label)
{
    if (auto* radio = dynamic_cast<wxRadioButton*>(window); radio && radio->GetLabel() == label)
        return radio;
    for (wxWindow* child : window->GetChildren())
        if (auto* radio = FindRadio(child, label))
            return radio;
    return nullptr;
}

void Tool(MainFrame& frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame.toolbar);
    frame.toolbar->GetEventHandler()->ProcessEvent(event);
}

// What the simulated analyzer reports in each cell: noise of -80 dBm
// (3 dB deviation) with a peak 50 dB above it, and the simulated source's
// level on top within 100 mm of (45 mm, 45 mm), where a cell's value
// depends on how the source is coupled.
constexpr float kSimulatedPeak = -30.0f;
constexpr float kNoiseBound = 18.0f; // six deviations
constexpr float kSourceReach = 0.1f;

// The first fault of a finished scan's records against the cells the grid
// selected, or nothing: one record per selected cell, at that cell's
// centre, with a peak inside the analyzer's span at the simulated level.
std::string MeasuredCellsFault(const SpatialScanData& data, const LinkoraV1Parameters& cells,
                               const AnalyzerParameters& span)
{
    std::shared_lock lock(data.GetLock());
    if (static_cast<int>(data.records.size()) != cells.CountSelectedCells())
        return fmt::format("{} records for {} selected cells", data.records.size(), cells.CountSelectedCells());
    const float pitch = cells.GetCellSize();
    std::set<std::pair<int, int>> measured;
    std::size_t farCells = 0;
    std::set<float> farLevels;
    for (const auto& record : data.records)
    {
        const auto [x, y, z] = record->position;
        const int column = static_cast<int>(std::floor(x / pitch));
        const int row = static_cast<int>(std::floor(y / pitch));
        const std::string where = fmt::format("record at ({:.4f}, {:.4f}) m", x, y);
        if (std::abs(x - (column + 0.5f) * pitch) > pitch / 10 || std::abs(y - (row + 0.5f) * pitch) > pitch / 10)
            return where + " is not at a cell's centre";
        if (!cells.IsCellSelected(column, row))
            return where + " lies in a cell that was not selected";
        if (!measured.emplace(column, row).second)
            return where + " measures its cell a second time";
        if (!(record->frequency >= span.GetStart() && record->frequency <= span.GetStop()))
            return fmt::format("{} has its peak at {} Hz, outside the analyzer's span", where, record->frequency);
        const float level = record->amplitude;
        if (!(level >= kSimulatedPeak - kNoiseBound))
            return fmt::format("{} holds {} dBm, below the simulated analyzer's peak", where, level);
        if (std::hypot(x - 0.045f, y - 0.045f) > kSourceReach)
        {
            if (!(level <= kSimulatedPeak + kNoiseBound))
                return fmt::format("{} holds {} dBm, far from the simulated source", where, level);
            ++farCells;
            farLevels.insert(level);
        }
    }
    // Each cell is a sweep of its own, with noise of its own.
    if (farLevels.size() <= farCells / 2)
        return fmt::format("only {} different levels in {} cells", farLevels.size(), farCells);
    return {};
}

std::set<std::string> RegisteredModels()
{
    std::set<std::string> models;
    auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
        models.insert(it->second->model);
    return models;
}

class NewUserFirstScan : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        test::GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        wxInitAllImageHandlers();
        RegisterStandardNodePropertiesPages({});
        SetUserChoiceCallback([this](const UserChoiceRequest& request) {
            questions.emplace_back(request.message);
            return 0;
        });
        main = new MainFrame;
        main->SetSize(1200, 800);
        main->Show();
        files = std::make_unique<ProjectFiles>(*main, recent);
        main->projectActions.newProject = [this]() -> ProjectPage* { return files->NewProject(); };
        Pump();
    }

    void TearDown() override
    {
        if (loader)
            loader->Stop();
        if (main)
        {
            for (const auto& weak : main->taskScheduler->GetScheduler().GetEntries())
                if (auto entry = weak.lock())
                    entry->Cancel();
            PumpUntil([this] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; });
            for (std::size_t i = 0; i < main->projectsNotebook->GetPageCount(); ++i)
                if (auto* page = dynamic_cast<ProjectPanel*>(main->projectsNotebook->GetPage(i)))
                    page->GetProject().modified = false;
            main->Destroy();
            Pump();
        }
        SetUserChoiceCallback(nullptr);
        for (const auto kind :
             {NodePropertiesPageKind::Probes, NodePropertiesPageKind::Scanner, NodePropertiesPageKind::Scanners})
            NodePropertiesDialog::RegisterPage(kind, {});
        std::vector<std::string> keys;
        {
            auto lock = DeviceRegistry::LockShared();
            for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
                keys.push_back(it->first);
        }
        for (const auto& key : keys)
            DeviceRegistry::Remove(key);
        test::GlWindowTest::TearDown();
    }

    // The loader of the debug start: the simulated pair beside every vendor
    // kind, the vendors on their simulated libraries.
    void StartDebugLoader()
    {
        UseVendorStandIns(true);
        SetNullDevicesConnected(true);
        const std::set<std::string> vendorKinds{"VendorLibraries", "SignalHoundBB", "SignalHoundSA",
                                                "TektronixRSA",    "LaVna",         "HarogicAnalyzer"};
        auto kinds = DeviceLoader::MakeDefaultKinds();
        std::erase_if(kinds, [&](const DeviceKind& kind) { return !vendorKinds.contains(kind.name); });
        DeviceLoaderHost host;
        host.makeDebugScanner = [] { return std::make_shared<NullScanner>(); };
        host.makeDebugAnalyzer = [] { return std::make_shared<NullAnalyzer>(); };
        DeviceLoaderWaits waits;
        waits.pauseSlice = 20ms;
        waits.pauseSlices = 1;
        loader = std::make_unique<DeviceLoader>(std::move(host), std::move(kinds), VisaProbe{}, waits);
        loader->SetDebug(true);
        loader->Start();
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::FakeProjectUi ui;
    RecentProjects recent;
    MainFrame* main = nullptr;
    std::unique_ptr<ProjectFiles> files;
    std::unique_ptr<DeviceLoader> loader;
    std::vector<std::string> questions;
};

TEST_F(NewUserFirstScan, SpatialNodeFromTheToolbarScansOnTheSimulatedAnalyzer)
{
    StartDebugLoader();
    // A few passes, so that every vendor kind had its chance to offer a
    // device.
    ASSERT_TRUE(PumpUntil([&] { return loader->GetPassCount() >= 3; }, 60s));
    EXPECT_EQ(RegisteredModels(), (std::set<std::string>{"NullAnalyzer", "NullScanner"}));

    Tool(*main, MainFrame::ToolNew);
    ASSERT_EQ(main->projectsNotebook->GetPageCount(), 1u);
    auto* page = dynamic_cast<ProjectPanel*>(main->projectsNotebook->GetPage(0));
    ASSERT_NE(page, nullptr);

    bool selected = false;
    DialogScript properties([&](wxDialog* shown) {
        auto* dialog = dynamic_cast<NodePropertiesDialog*>(shown);
        if (dialog == nullptr)
            return static_cast<int>(wxID_CANCEL);
        // The simulated positioner walks the cell pattern of a real one;
        // the board's cells come with it.
        if (auto* travix = FindRadio(dialog, "Travix"))
        {
            travix->SetValue(true);
            wxCommandEvent chosen(wxEVT_RADIOBUTTON, travix->GetId());
            chosen.SetEventObject(travix);
            chosen.SetInt(1);
            travix->GetEventHandler()->ProcessEvent(chosen);
        }
        if (auto* grid = FindGrid(dialog))
        {
            wxCommandEvent click;
            grid->OnSelectAll(click);
            selected = true;
        }
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(dialog->FindWindow(wxID_OK));
        dialog->GetEventHandler()->ProcessEvent(ok);
        return dialog->GetReturnCode();
    });
    Tool(*main, MainFrame::ToolSpatial);
    ASSERT_TRUE(selected) << "the new node's scanner page has no cell grid";
    auto node = std::dynamic_pointer_cast<SpatialNode>(page->GetCurrentNode());
    ASSERT_NE(node, nullptr);
    const auto analyzer = DeviceRegistry::GetAnalyzer(node->analyzerKey);
    ASSERT_NE(analyzer, nullptr) << "the new node has no connected analyzer: " << node->analyzerKey;
    EXPECT_EQ(analyzer->model, "NullAnalyzer");

    Tool(*main, MainFrame::ToolRun);
    ASSERT_TRUE(PumpUntil([&] { return !node->GetEntries().empty(); }, 30s)) << "the scan did not start";
    ASSERT_TRUE(PumpUntil([&] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; }, 120s));
    Pump();
    page->SelectFirstScanRow();
    Pump();
    ASSERT_EQ(node->GetEntries().size(), 1u);
    const auto data = std::dynamic_pointer_cast<SpatialScanData>(node->GetEntries().begin()->second->data);
    ASSERT_NE(data, nullptr);
    const auto* cells = dynamic_cast<const LinkoraV1Parameters*>(node->scannerParameters.get());
    ASSERT_NE(cells, nullptr) << "the node does not scan the board's cell grid";
    ASSERT_GT(cells->CountSelectedCells(), 0);
    ASSERT_NE(node->analyzerParameters, nullptr);
    EXPECT_EQ(MeasuredCellsFault(*data, *cells, *node->analyzerParameters), "");
    EXPECT_TRUE(questions.empty()) << questions.front();
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    SaveScreenshot(main, "new_user_first_scan");
}

} // namespace
} // namespace qel
