#pragma once

// Base of the tests of a real main frame: its toolbar's tools, its pages, the
// scheduler's beats, and scans made with its tools on the simulated devices.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "App/Node/IAnalyzerNode.h"
#include "App/Node/IScannerNode.h"
#include "App/Node/TaskNode.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Graphics/GlWindowTest.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "RVL/Device/Analyzer/NullAnalyzerParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV1Parameters.h"

namespace qel::test {

class MainFrameWindowTest : public GlWindowTest
{
protected:
    void SetUp() override
    {
        GlWindowTest::SetUp();
        // The toolbar's pictures.
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxInitAllImageHandlers();
    }

    // Closes the frame; the page hooks a test set go with it.
    void TearDown() override
    {
        CloseFrame();
        ProjectPanel::SetPropertiesRunner({});
        ProjectPanel::SetRefreshPendingQuery({});
        ProjectPanel::SetMenuPopup({});
        GlWindowTest::TearDown();
    }

    // Ends what the queue holds and closes the frame without its save
    // questions. With the frame go its scheduler and any failure text a
    // finished run has not shown yet: a test that closes the frame while its
    // dialog hook lives leaves no box that nobody answers.
    void CloseFrame()
    {
        if (main)
        {
            auto& scheduler = main->taskScheduler->GetScheduler();
            scheduler.SetHold(false);
            for (const auto& weak : scheduler.GetEntries())
                if (auto entry = weak.lock())
                    entry->Cancel();
            Beat([&] { return scheduler.GetEntryCount() == 0; });
            for (std::size_t i = 0; i < main->projectsNotebook->GetPageCount(); ++i)
                if (auto* page = Page(i))
                    page->GetProject().modified = false;
            main->Destroy();
            Pump();
            main = nullptr;
        }
    }

    // A click on the toolbar's tool, as the toolkit delivers it.
    void Tool(int id)
    {
        wxCommandEvent click(wxEVT_TOOL, id);
        click.SetEventObject(main->toolbar);
        main->toolbar->ProcessWindowEvent(click);
    }

    // Context menus of the pages pop up into the test, which picks `item`
    // from each, sending its command as the toolkit does; `popped` counts
    // them when given.
    static void PickFromMenus(int item, int* popped = nullptr)
    {
        ProjectPanel::SetMenuPopup([item, popped](wxWindow&, wxMenu& menu, const wxPoint&) {
            if (popped != nullptr)
                ++*popped;
            wxCommandEvent pick(wxEVT_MENU, item);
            pick.SetEventObject(&menu);
            menu.ProcessEvent(pick);
        });
    }

    ProjectPanel* Page(std::size_t index) const
    {
        return dynamic_cast<ProjectPanel*>(main->projectsNotebook->GetPage(index));
    }

    // Runs the scheduler's beats until `done`.
    bool Beat(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return PumpUntil(
            [&] {
                main->taskScheduler->Tick();
                return done();
            },
            limit);
    }

    // A node made with the toolbar's tool in the project in front, on the
    // given cells of the simulated board, with default analyzer settings;
    // it is the chosen node. Null after a recorded failure.
    std::shared_ptr<TaskNode> NewScanNode(int tool, std::initializer_list<std::pair<int, int>> cells)
    {
        Tool(tool);
        ProjectPage* page = main->GetCurrentProjectPage();
        const auto node = std::dynamic_pointer_cast<TaskNode>(page ? page->GetCurrentNode() : nullptr);
        if (!node || !SetScanCells(*node, cells))
        {
            ADD_FAILURE() << "the tool made no scan node";
            return nullptr;
        }
        return node;
    }

    // The scan node scans the given cells of the simulated board with
    // default analyzer settings, as its properties leave it; false when it
    // is no scan node.
    static bool SetScanCells(Node& node, std::initializer_list<std::pair<int, int>> cells)
    {
        auto* scanner = dynamic_cast<IScannerNode*>(&node);
        auto* analyzer = dynamic_cast<IAnalyzerNode*>(&node);
        if (scanner == nullptr || analyzer == nullptr)
            return false;
        auto grid = std::make_unique<LinkoraV1Parameters>();
        for (const auto& [column, row] : cells)
            grid->SetCellSelected(column, row, true);
        scanner->scannerParameters = std::move(grid);
        analyzer->analyzerParameters = std::make_unique<NullAnalyzerParameters>();
        return true;
    }

    // A node made by NewScanNode on the first page, run to its end with the
    // Run tool and its scan shown; null after a recorded failure.
    std::shared_ptr<TaskNode> RunNewNode(int tool, std::initializer_list<std::pair<int, int>> cells)
    {
        const auto node = NewScanNode(tool, cells);
        ProjectPanel* page = Page(0);
        if (!node || page == nullptr)
            return nullptr;
        Tool(MainFrame::ToolRun);
        if (!Beat([&] { return !node->GetEntries().empty(); }) ||
            !Beat([&] { return main->taskScheduler->GetScheduler().GetEntryCount() == 0; }, std::chrono::seconds(120)))
        {
            ADD_FAILURE() << "the scan did not run to its end";
            return nullptr;
        }
        page->SelectFirstScanRow();
        Pump();
        return node;
    }

    MainFrame* main = nullptr;
};

} // namespace qel::test
