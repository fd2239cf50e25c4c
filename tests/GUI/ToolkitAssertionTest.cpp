// A toolkit assertion in a window test: the toolkit's own handler showed a
// dialog that nobody answers, and the test program hung until its time-out
// before it said why. The running test fails at once instead, at the
// assertion's place and with its text, whichever thread asserted.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/debug.h>
#include <wx/frame.h>
#include <wx/treectrl.h>

#include "support/ToolkitAssertions.h"
#include "support/WxTest.h"

namespace qel::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Fails an assertion of the test's own; the line it is on.
int FailToolkitAssertion(const char* text)
{
    wxFAIL_MSG(text);
    return __LINE__ - 1;
}

class ToolkitAssertionInAWindowTest : public WxTest
{
protected:
    // Where a failure is told and what it says; no line: any.
    struct Failure
    {
        std::string text;
        std::string file;
        int line = 0;
    };

    // The failures `act` reports, on any thread, kept from the running
    // test; `act` returns those it expects.
    static void ExpectFailures(const std::function<std::vector<Failure>()>& act)
    {
        ::testing::TestPartResultArray results;
        std::vector<Failure> expected;
        {
            const ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            expected = act();
        }
        ASSERT_EQ(static_cast<std::size_t>(results.size()), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const ::testing::TestPartResult& result = results.GetTestPartResult(static_cast<int>(i));
            EXPECT_TRUE(result.nonfatally_failed()) << result;
            EXPECT_THAT(result.message(), HasSubstr(expected[i].text));
            EXPECT_THAT(result.file_name() ? result.file_name() : "", EndsWith(expected[i].file)) << result;
            if (expected[i].line != 0)
                EXPECT_EQ(result.line_number(), expected[i].line) << result;
            else
                EXPECT_GT(result.line_number(), 0) << result;
        }
    }
};

TEST_F(ToolkitAssertionInAWindowTest, FailsTheRunningTestAtTheAssertionWithItsTextAndNeverBlocks)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "test");
    auto* tree = new wxTreeCtrl(frame, wxID_ANY);
    tree->AddRoot("root");
    frame->Show();
    Pump();
    const std::string file = "ToolkitAssertionTest.cpp";
    struct Case
    {
        const char* what;
        std::function<std::vector<Failure>()> act;
    };
    const Case cases[] = {
        {"a call on an invalid tree item",
         [&]() -> std::vector<Failure> {
             tree->IsBold(wxTreeItemId());
             return {{"item.IsOk()", "treectlg.cpp"}};
         }},
        {"the test's own",
         [&]() -> std::vector<Failure> {
             const int line = FailToolkitAssertion("the test's own");
             return {{"the test's own", file, line}};
         }},
        {"on a worker thread",
         [&]() -> std::vector<Failure> {
             int line = 0;
             std::thread([&] { line = FailToolkitAssertion("on a worker thread"); }).join();
             return {{"on a worker thread", file, line}};
         }},
        {"under a handler the test installed, and once it has gone",
         [&]() -> std::vector<Failure> {
             std::vector<Failure> failures;
             {
                 const FailOnToolkitAssertions own;
                 failures.push_back({"under its own", file, FailToolkitAssertion("under its own")});
             }
             failures.push_back({"after its own", file, FailToolkitAssertion("after its own")});
             return failures;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ExpectFailures(c.act);
    }
    frame->Destroy();
    Pump();
}

} // namespace
} // namespace qel::test
