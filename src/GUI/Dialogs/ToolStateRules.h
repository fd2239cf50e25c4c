#pragma once

#include <cstdint>
#include <optional>

namespace qel {

// What the main toolbar's run tools depend on, read on the GUI thread.
struct ToolStateInput
{
    bool anyQueued = false;
    // A project of some page runs continuously: its next pass is queued as
    // soon as the queue empties, so an empty queue is only the moment
    // between two of its passes.
    bool continuousRunArmed = false;
    // State of the first running (1), paused (2) or pausing (5) entry.
    std::optional<std::int32_t> activeState;
    bool hasPage = false;
    // The node considered on the current page: its current node, else the
    // node of the tree's selected item (the root when nothing is selected).
    bool hasNode = false;
    bool nodeIsRootOrTask = false;
    bool canRunContinuously = false;
};

// The Continuous tool with its help texts (MainFrame::UpdateContinuousRunTool).
struct ContinuousToolUpdate
{
    bool noSelection = false;
    bool allowed = false;
};

// What to set; an empty field leaves the tool as it is.
struct ToolStates
{
    bool stopEnabled = false;
    bool pauseEnabled = false;
    std::optional<bool> runEnabled;
    // Set directly, without touching the help texts.
    std::optional<bool> continuousEnabled;
    std::optional<ContinuousToolUpdate> continuousUpdate;
};

// The rules of the scheduler's beat for the Run, Continuous, Pause and Stop
// tools. Stop while anything is queued or a continuous run is armed; Pause
// while an entry is active; a paused queue blocks Run and Continuous; a busy
// queue or an armed run leaves them alone; an idle one follows the selected
// node. The moment between two passes of a continuous run is part of the
// run: Stop greyed there lost the user's click, and the run went on.
ToolStates ApplyToolStateRules(const ToolStateInput& input);

} // namespace qel
