#pragma once

// A project page on the simulated devices in a frame beside its task
// scheduler, with the properties dialog and the refresh flag answered by the
// test. Shared by the page's test files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include "App/EndToEnd/SimulatedBench.h"
#include "App/Node/Spatial/SpatialNode.h"
#include "App/Project/IProjectPanel.h"
#include "App/Project/Project.h"
#include "App/Project/ProjectTestSupport.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"
#include "support/AtSourceRoot.h"
#include "support/SavePicture.h"
#include "support/TempDir.h"

namespace qel {

// The window as the screen shows it (its OpenGL views included), kept when
// RVL_SAVE_PICTURES names a folder.
inline void SaveScreenshot(wxWindow* window, const std::string& name)
{
    const wxRect area = window->GetScreenRect();
    wxBitmap bitmap(area.GetWidth(), area.GetHeight(), 24);
    {
        wxMemoryDC memory(bitmap);
        wxScreenDC screen;
        memory.Blit(0, 0, area.GetWidth(), area.GetHeight(), &screen, area.GetX(), area.GetY());
    }
    const wxImage shot = bitmap.ConvertToImage();
    Image picture(shot.GetWidth(), shot.GetHeight(), 3, Image::kUnsigned8);
    std::memcpy(picture.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    test::SavePictureIfAsked("RVL_SAVE_PICTURES", picture, name);
}

class ProjectPanelTest : public test::GlWindowTest
{
protected:
    void SetUp() override
    {
        test::GlWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ::setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        ProjectPanel::SetRefreshPendingQuery([this] { return refreshPending; });
        ProjectPanel::SetPropertiesRunner([this](ProjectPanel&, const std::shared_ptr<Node>& node,
                                                 std::string_view page, bool readOnly) {
            opened.push_back(node->GetName() + (readOnly ? " (read-only)" : "") + (page.empty() ? "" : " @") +
                             std::string(page));
            return propertiesAnswer;
        });
        Frame(1000, 600);
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        scheduler = new TaskSchedulerPanel(frame);
        scheduler->onNodeRunning = [this](const std::shared_ptr<Node>& node, bool running) {
            Project* project = node ? node->GetProject() : nullptr;
            if (IProjectPanel* page = project ? project->GetPanel() : nullptr)
            {
                page->ShowNodeRunning(node, running);
                const wxTreeItemId item(reinterpret_cast<void*>(node->GetTreeItem()));
                boldWhenTold.push_back(panel->GetTree()->IsBold(item));
            }
        };
        panel = new ProjectPanel(frame, Project(), scheduler);
        sizer->Add(panel, 1, wxEXPAND);
        sizer->Add(scheduler, 0, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        Pump();
    }

    void TearDown() override
    {
        if (frame)
        {
            if (scheduler)
                for (const auto& weak : scheduler->GetScheduler().GetEntries())
                    if (auto entry = weak.lock())
                        entry->Cancel();
            PumpUntil([this] { return scheduler->GetScheduler().GetEntryCount() == 0; });
        }
        test::GlWindowTest::TearDown();
        frame = nullptr;
        ProjectPanel::SetPropertiesRunner({});
        ProjectPanel::SetRefreshPendingQuery({});
    }

    // A spatial node on the simulated devices with default analyzer
    // settings, four cells, shown in the tree.
    std::shared_ptr<SpatialNode> AddSpatialNode(const std::string& name = "Board scan", int side = 2)
    {
        auto node = std::make_shared<SpatialNode>(panel->GetProject().GetRoot());
        panel->GetProject().GetRoot()->AddChild(node);
        node->SetName(name);
        node->scannerKey = bench.scannerKey;
        node->analyzerKey = bench.analyzerKey;
        auto cells = std::make_unique<LinkoraV1Parameters>();
        for (int column = 3; column < 3 + side; ++column)
            for (int row = 5; row < 5 + side; ++row)
                cells->SetCellSelected(column, row, true);
        node->scannerParameters = std::move(cells);
        node->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        panel->AddNodeItem(panel->GetTree()->GetRootItem(), node);
        return node;
    }

    std::string RowText(long row, int column) const
    {
        return std::string(panel->GetScanList()->GetItemText(row, column).utf8_str());
    }

    test::AtSourceRoot root;
    test::TempDir folder;
    test::SimulatedBench bench;
    test::FakeProjectUi ui;
    bool refreshPending = false;
    int propertiesAnswer = wxID_CANCEL;
    std::vector<std::string> opened;
    // The tree's bold state right after each running/finished call.
    std::vector<bool> boldWhenTold;
    TaskSchedulerPanel* scheduler = nullptr;
    ProjectPanel* panel = nullptr;
};

} // namespace qel
