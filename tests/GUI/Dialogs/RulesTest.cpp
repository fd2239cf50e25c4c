// The plain rules behind the main window's tools and the question dialog.

#include <gtest/gtest.h>

#include "GUI/Dialogs/ChoiceMessage.h"
#include "GUI/Dialogs/ToolStateRules.h"

namespace qel {
namespace {

// Two table-driven tests feed plain values to free functions and compare the returned structs, so
// no window is opened. The first sends each set of queue and selection flags through
// ApplyToolStateRules and checks the four button states and the optional continuous update. The
// second sends each message through both SplitParagraphs and StructureChoiceMessage, so one row
// ties the raw pieces to their heading and body form. Rows share no state, and SCOPED_TRACE names
// the failing one.
TEST(ToolStateRules, TheSixRulesInOrderWithAnArmedContinuousRunAsBusy)
{
    struct Case
    {
        const char* name;
        ToolStateInput input;
        // A field that a row leaves out keeps its ToolStates default and is still compared, so
        // changing a default there changes what these rows demand.
        ToolStates expected;
    };
    const ContinuousToolUpdate nothingSelected{true, false};
    // Queue state outranks selection: the paused row has a root or task node selected, yet run is
    // expected false. The armed row between passes sets canRunContinuously, yet expects no
    // continuousUpdate; the idle row with the same node flags expects {false, true}.
    const std::vector<Case> cases{
        {"paused entry blocks run and continuous",
         {.anyQueued = true, .activeState = 2, .hasPage = true, .hasNode = true, .nodeIsRootOrTask = true},
         {.stopEnabled = true, .pauseEnabled = true, .runEnabled = false, .continuousEnabled = false}},
        {"pausing entry blocks them too",
         {.anyQueued = true, .activeState = 5},
         {.stopEnabled = true, .pauseEnabled = true, .runEnabled = false, .continuousEnabled = false}},
        {"running entry leaves run and continuous alone",
         {.anyQueued = true, .activeState = 1, .hasPage = true, .hasNode = true, .nodeIsRootOrTask = true},
         {.stopEnabled = true, .pauseEnabled = true}},
        {"queued entries without an active one leave them alone",
         {.anyQueued = true},
         {.stopEnabled = true, .pauseEnabled = false}},
        // Between two passes of a continuous run nothing is queued, and the
        // run goes on: the tools stay as while it runs.
        {"armed run between two passes keeps stop and leaves run and continuous alone",
         {.continuousRunArmed = true, .hasPage = true, .hasNode = true, .nodeIsRootOrTask = true,
          .canRunContinuously = true},
         {.stopEnabled = true, .pauseEnabled = false}},
        {"armed run of a page behind, none in front or none chosen",
         {.continuousRunArmed = true},
         {.stopEnabled = true, .pauseEnabled = false}},
        {"armed run with a running entry",
         {.anyQueued = true, .continuousRunArmed = true, .activeState = 1, .hasPage = true},
         {.stopEnabled = true, .pauseEnabled = true}},
        {"armed run with a paused entry still blocks run and continuous",
         {.anyQueued = true, .continuousRunArmed = true, .activeState = 2, .hasPage = true, .hasNode = true,
          .nodeIsRootOrTask = true},
         {.stopEnabled = true, .pauseEnabled = true, .runEnabled = false, .continuousEnabled = false}},
        {"idle with a runnable node",
         {.hasPage = true, .hasNode = true, .nodeIsRootOrTask = true, .canRunContinuously = true},
         {.runEnabled = true, .continuousUpdate = ContinuousToolUpdate{false, true}}},
        {"idle with a node that is no task",
         {.hasPage = true, .hasNode = true},
         {.runEnabled = false, .continuousUpdate = ContinuousToolUpdate{false, false}}},
        {"idle page without a node",
         {.hasPage = true},
         {.runEnabled = false, .continuousUpdate = nothingSelected}},
        {"no page", {}, {.runEnabled = false, .continuousUpdate = nothingSelected}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ToolStates states = ApplyToolStateRules(c.input);
        EXPECT_EQ(states.stopEnabled, c.expected.stopEnabled);
        EXPECT_EQ(states.pauseEnabled, c.expected.pauseEnabled);
        EXPECT_EQ(states.runEnabled, c.expected.runEnabled);
        EXPECT_EQ(states.continuousEnabled, c.expected.continuousEnabled);
        // Must be an ASSERT: the block below dereferences both optionals, and one of them would be
        // empty if only the other held an update.
        ASSERT_EQ(states.continuousUpdate.has_value(), c.expected.continuousUpdate.has_value());
        if (states.continuousUpdate)
        {
            EXPECT_EQ(states.continuousUpdate->noSelection, c.expected.continuousUpdate->noSelection);
            EXPECT_EQ(states.continuousUpdate->allowed, c.expected.continuousUpdate->allowed);
        }
    }
}

TEST(ChoiceMessage, ParagraphsHeadingsAndPlainMessages)
{
    struct Case
    {
        std::string message;
        // Raw pieces as SplitParagraphs cuts them: a carriage return or a single trailing newline
        // stays in the text.
        std::vector<std::string> paragraphs;
        // A paragraph without a line break has an empty heading, its text in body and false as its
        // last field.
        std::vector<ChoiceParagraph> structured; // empty: shown as it stands
    };
    // One paragraph with a line break is enough to structure the whole message: "Intro" then
    // becomes {"", "Intro", false} beside the headed one. The four newlines after it make a single
    // break, and the three at the end of "Heading\nBody" add no empty paragraph. Carriage returns
    // are gone from the structured form.
    const std::vector<Case> cases{
        {"", {}, {}},
        {"One line", {"One line"}, {}},
        {"Title\nBody", {"Title\nBody"}, {{"Title", "Body", true}}},
        // Two plain paragraphs: one text with a blank line.
        {"First.\n\nSecond.", {"First.", "Second."}, {}},
        {"Intro\n\n\n\nHeading\nBody text", {"Intro", "Heading\nBody text"},
         {{"", "Intro", false}, {"Heading", "Body text", true}}},
        {"Heading\nBody\n\n\n", {"Heading\nBody"}, {{"Heading", "Body", true}}},
        {"Heading\r\nBody\r\n\nPlain\r", {"Heading\r\nBody\r", "Plain\r"},
         {{"Heading", "Body", true}, {"", "Plain", false}}},
        {"Heading only\n", {"Heading only\n"}, {{"Heading only", "", true}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SplitParagraphs(c.message), c.paragraphs);
        const auto structured = StructureChoiceMessage(c.message);
        // Stops before the loop indexes c.structured past its end; for a plain message both sizes
        // are zero and the loop does not run.
        ASSERT_EQ(structured.size(), c.structured.size());
        for (std::size_t i = 0; i < structured.size(); ++i)
        {
            EXPECT_EQ(structured[i].heading, c.structured[i].heading);
            EXPECT_EQ(structured[i].body, c.structured[i].body);
            EXPECT_EQ(structured[i].structured, c.structured[i].structured);
        }
    }
}

} // namespace
} // namespace qel
