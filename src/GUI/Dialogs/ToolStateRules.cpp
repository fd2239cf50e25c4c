#include "GUI/Dialogs/ToolStateRules.h"

namespace qel {

namespace {

constexpr std::int32_t kPaused = 2;
constexpr std::int32_t kPausing = 5;

} // namespace

ToolStates ApplyToolStateRules(const ToolStateInput& input)
{
    ToolStates states;
    const bool busy = input.anyQueued || input.continuousRunArmed;
    states.stopEnabled = busy;
    states.pauseEnabled = input.activeState.has_value();
    if (input.activeState && (*input.activeState == kPaused || *input.activeState == kPausing))
    {
        states.runEnabled = false;
        states.continuousEnabled = false;
        return states;
    }
    if (busy)
        return states;
    if (input.hasPage)
    {
        states.runEnabled = input.hasNode && input.nodeIsRootOrTask;
        states.continuousUpdate = ContinuousToolUpdate{!input.hasNode, input.hasNode && input.canRunContinuously};
        return states;
    }
    states.runEnabled = false;
    states.continuousUpdate = ContinuousToolUpdate{true, false};
    return states;
}

} // namespace qel
