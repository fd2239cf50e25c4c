#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include <boost/signals2/connection.hpp>
#include <wx/window.h>

#include "RVL/App/Task/Scheduler/TaskScheduler.h"

class wxButton;
class wxGauge;
class wxStaticText;

namespace qel {

class TaskSchedulerPanel;

// One row of the task panel: the task's name, a coloured status line and a
// progress bar. Pausing, resuming and stopping are done from the toolbar.
class TaskWindow : public wxWindow
{
public:
    explicit TaskWindow(wxWindow* parent);
    ~TaskWindow() override;

    void RefreshStatus();

    // Where the task thread's slot finds the row, cleared when the row goes.
    struct Link
    {
        std::mutex mutex;
        TaskWindow* row = nullptr;
    };

    float progress = 0.0f;
    std::shared_ptr<TaskScheduler::Entry> entry;
    std::int32_t state = -1;
    wxStaticText* nameLabel = nullptr;
    wxStaticText* statusLabel = nullptr;
    wxGauge* progressBar = nullptr;
    std::array<wxButton*, 4> buttons{};
    boost::signals2::scoped_connection taskConnection;
    std::shared_ptr<Link> link = std::make_shared<Link>();

private:
    void OnThreadEvent(wxThreadEvent& event);
};

TaskWindow* AddTaskWindow(wxWindow* parent, const std::shared_ptr<TaskScheduler::Entry>& entry);
void RebuildTaskWindows(TaskSchedulerPanel& scheduler);
void RefreshTaskWindows(TaskSchedulerPanel& scheduler);

} // namespace qel
