#include "GUI/TaskScheduler/TaskWindow.h"

#include <iterator>
#include <set>

#include <fmt/format.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"

namespace qel {

namespace {

constexpr int kRefreshEvent = 1;

// Plain values: no toolkit object may be made before the toolkit starts.
struct Rgb
{
    unsigned char red, green, blue;

    wxColour ToColour() const { return wxColour(red, green, blue); }
};

// Status colours by the kind of a task's own status text.
constexpr Rgb kKindColours[] = {{0, 0, 128}, {43, 128, 32}, {186, 169, 41}, {128, 0, 0}};

// What a row shows for an entry state when its task shows no text.
struct StateLook
{
    std::int32_t state;
    Rgb colour;
    const char* text; // null: the progress in per cent
};

constexpr StateLook kStateLooks[] = {
    {TaskScheduler::Running, {43, 128, 32}, nullptr},     {TaskScheduler::Paused, {186, 169, 41}, "Paused"},
    {TaskScheduler::Cancel, {40, 40, 40}, "Cancelled"},   {TaskScheduler::Complete, {43, 128, 32}, "Complete"},
    {TaskScheduler::Pausing, {186, 169, 41}, "Pausing"},  {TaskScheduler::Waiting, {0, 0, 0}, "Waiting"},
    {TaskScheduler::Preempted, {0, 0, 0}, "Waiting"},
};

} // namespace

TaskWindow::TaskWindow(wxWindow* parent) : wxWindow(parent, wxID_ANY)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    sizer->Add(inner, 1, wxEXPAND | wxALL, 2);

    nameLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    statusLabel = new wxStaticText(this, wxID_ANY, wxEmptyString);
    progressBar = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    inner->Add(nameLabel, 0);
    inner->Add(statusLabel, 0);
    inner->AddSpacer(4);
    inner->Add(progressBar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN, 16);
    inner->AddSpacer(4);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(buttonRow, 0, wxEXPAND);

    buttonRow->AddStretchSpacer();
    const char* labels[] = {"PAUSE", "STOP", "UP", "DOWN"};
    wxFont small = GetFont().Scaled(0.75f);
    for (std::size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i] = new wxButton(this, wxID_ANY, labels[i]);
        buttons[i]->SetFont(small);
        buttons[i]->SetMaxSize(wxSize(48, 16));
        buttonRow->Add(buttons[i], 0, wxRESERVE_SPACE_EVEN_IF_HIDDEN);
        buttons[i]->Hide();
    }

    progressBar->Hide();
    progressBar->SetValue(0);
    SetSizer(sizer);

    Bind(wxEVT_THREAD, &TaskWindow::OnThreadEvent, this);
}

TaskWindow::~TaskWindow()
{
    {
        std::lock_guard lock(link->mutex);
        link->row = nullptr;
    }
    taskConnection.disconnect();
    if (entry && entry->GetRow() == this)
        entry->SetRow(nullptr);
    // May destroy the entry, which waits for its (finished) thread.
    entry.reset();
}

void TaskWindow::OnThreadEvent(wxThreadEvent& event)
{
    if (event.GetId() == kRefreshEvent)
        RefreshStatus();
}

void TaskWindow::RefreshStatus()
{
    if (!progressBar->IsShown() && progress > 0.0f)
        progressBar->Show();
    progressBar->SetValue(static_cast<int>(progress * 100.0f));

    // The task thread may end and destroy its task at any time: the entry
    // keeps the task alive while it is read here.
    Task::DisplayStatus status;
    const bool hasTask = entry && entry->ReadTask([&](Task& task) { status = task.GetDisplayStatus(); });
    if (hasTask && !status.text.empty())
    {
        if (status.kind >= 0 && status.kind < static_cast<std::int32_t>(std::size(kKindColours)))
            statusLabel->SetForegroundColour(kKindColours[status.kind].ToColour());
        statusLabel->SetLabel(FromUtf8(status.text));
        return;
    }

    // Runs and failed entries keep what they showed last.
    for (const auto& look : kStateLooks)
    {
        if (look.state != state)
            continue;
        statusLabel->SetForegroundColour(look.colour.ToColour());
        statusLabel->SetLabel(look.text ? wxString(look.text)
                                        : FromUtf8(fmt::format("Running ({}%)",
                                                                         static_cast<int>(progress * 100.0f))));
        break;
    }
}

TaskWindow* AddTaskWindow(wxWindow* parent, const std::shared_ptr<TaskScheduler::Entry>& entry)
{
    auto* row = new TaskWindow(parent);
    row->entry = entry;
    entry->ReadTask([&](Task& task) {
        // Runs on the task thread: it only queues a refresh to the row, and
        // only while the row exists.
        row->taskConnection = task.GetChangeSignal().connect([link = row->link] {
            std::lock_guard lock(link->mutex);
            if (link->row)
                wxQueueEvent(link->row, new wxThreadEvent(wxEVT_THREAD, kRefreshEvent));
        });
    });
    row->nameLabel->SetLabel(FromUtf8(entry->GetName()));
    row->statusLabel->SetLabel(" ");
    {
        std::lock_guard lock(row->link->mutex);
        row->link->row = row;
    }
    row->Layout();
    return row;
}

void RebuildTaskWindows(TaskSchedulerPanel& scheduler)
{
    scheduler.Freeze();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    scheduler.SetSizer(sizer, true);

    std::set<wxWindow*> leftOver;
    for (auto* child : scheduler.GetChildren())
        leftOver.insert(child);

    for (const auto& weak : scheduler.GetScheduler().GetEntries())
    {
        const auto entry = weak.lock();
        if (!entry || TaskScheduler::IsFinal(entry->GetState()))
            continue;
        TaskWindow* row = entry->GetRow();
        if (row)
            leftOver.erase(row);
        else
        {
            row = AddTaskWindow(&scheduler, entry);
            entry->SetRow(row);
        }
        sizer->Add(row, 0, wxEXPAND);
    }

    for (auto* window : leftOver)
    {
        window->Hide();
        wxTheApp->ScheduleForDestruction(window);
    }

    scheduler.Layout();
    scheduler.Thaw();
}

void RefreshTaskWindows(TaskSchedulerPanel& scheduler)
{
    auto& engine = scheduler.GetScheduler();
    const auto lock = engine.LockEntriesShared();
    for (const auto& entry : engine.GetEntryList())
    {
        const auto state = entry->GetState();
        TaskWindow* row = entry->GetRow();
        if (!row || TaskScheduler::IsFinal(state))
            continue;
        float progress = 0.0f;
        bool hasProgress = false;
        entry->ReadTask([&](Task& task) { hasProgress = task.GetProgress(progress); });
        if (hasProgress)
            row->progress = progress;
        engine.ChangeRowsState(0, 1);
        row->state = state;
        row->RefreshStatus();
    }
}

} // namespace qel
