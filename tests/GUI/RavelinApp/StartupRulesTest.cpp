// The start-up's rules that need no running application: the command line,
// the status text, the changelog notice, the compensation folder and the
// lines of the UI event log.

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <source_location>
#include <stdexcept>

#include <fmt/format.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "GUI/RavelinApp/CompensationFolder.h"
#include "GUI/RavelinApp/DeviceStatusText.h"
#include "GUI/RavelinApp/EscapedException.h"
#include "GUI/RavelinApp/LaunchArguments.h"
#include "GUI/RavelinApp/UiEventLog.h"
#include "RVL/Base/Error.h"
#include "RVL/Filesystem/Directory.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WxTest.h"

namespace qel::test {
namespace {

TEST(LaunchArguments, ModesOptionsAndUnknownSwitches)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> projects;
        std::string assetDirectory;
        bool debug;
        // Number of "Unrecognized launch argument: " lines the parse must log.
        std::size_t unrecognized;
    };
    // A switch sets what the plain arguments after it mean, until another mode switch; before any
    // switch they are projects. In the first row "one" and then "two" go to the asset directory,
    // and the last one stays. An empty argument after "--p" is still kept as a project. In the
    // last row "--nonsense" is logged but leaves the "--ad" mode in force, so "next" replaces
    // "dir".
    const std::vector<Case> cases{
        {{"a.rvl", "--ad", "one", "two"}, {"a.rvl"}, "two", false, 0},
        {{"--ad", "dir", "--p", "b.rvl", ""}, {"b.rvl", ""}, "dir", false, 0},
        {{"--d"}, {}, "", true, 0},
        {{"-debug", "x.rvl"}, {"x.rvl"}, "", true, 0},
        // Options are exact: a capital letter makes a stranger.
        {{"--D", "-Debug", "y.rvl"}, {"y.rvl"}, "", false, 2},
        {{"--ad", "dir", "--nonsense", "next"}, {}, "next", false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // A fresh capture for each row, so that the count below covers this parse alone.
        LogCapture log;
        const LaunchArguments parsed = ParseLaunchArguments(c.arguments);
        EXPECT_EQ(parsed.projects, c.projects);
        EXPECT_EQ(parsed.assetDirectory, c.assetDirectory);
        EXPECT_EQ(parsed.debug, c.debug);
        EXPECT_EQ(log.Count("Unrecognized launch argument: "), c.unrecognized);
    }
    EXPECT_TRUE(ParseLaunchArguments({"-test-crash"}).testCrash);
}

TEST(DeviceStatusText, NoneOrEachModelOnce)
{
    EXPECT_EQ(BuildDeviceStatusText({}), "Connected devices : None");
    EXPECT_EQ(BuildDeviceStatusText({"SIM-1000"}), "Connected devices : [SIM-1000]");
    // A set: two devices of one model list it once, in order.
    std::set<std::string> models{"NullScanner", "NullAnalyzer"};
    // The set ignores the repeated model and sorts the rest, so NullAnalyzer comes first although
    // it was inserted last.
    models.insert("NullAnalyzer");
    EXPECT_EQ(BuildDeviceStatusText(models), "Connected devices : [NullAnalyzer, NullScanner]");
}

// Both exception hooks pass here: an Error leaves its fatal line with file
// and line whichever hook receives it, even outside any event handler.
TEST(EscapedException, AnErrorLogsTheFatalLineAndEveryExceptionGivesTheBoxText)
{
    LogCapture log;
    // Taken before the throw and handed to the Error, so the expected FILE and LINE are those of
    // this statement, not of the throw below.
    const std::source_location at = std::source_location::current();
    std::string shown;
    try
    {
        throw Error("The turntable vanished.", at);
    }
    catch (...)
    {
        // Takes no argument, so it has to be called inside the handler, while the exception is
        // still the current one.
        shown = ReportEscapedException();
    }
    EXPECT_TRUE(log.Contains(fmt::format("FATAL: An error occured:\n\"The turntable vanished.\"\nFILE: {}\nLINE: {}",
                                         at.file_name(), at.line())))
        << log.Text();
    // rfind from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(shown.rfind("An error occured:\n", 0), 0u);
    EXPECT_NE(shown.find("The turntable vanished."), std::string::npos);

    // Exceptions that are not an Error: the box text ends in what() for a std::exception and in
    // "unknown exception" for anything else, here an int. Holding them as exception_ptr lets both
    // types share one table.
    const struct
    {
        std::exception_ptr thrown;
        std::string shown;
    } others[] = {
        {std::make_exception_ptr(std::runtime_error("disk full")), "An error occured:\ndisk full"},
        {std::make_exception_ptr(42), "An error occured:\nunknown exception"},
    };
    for (const auto& c : others)
    {
        LogCapture quiet;
        try
        {
            std::rethrow_exception(c.thrown);
        }
        catch (...)
        {
            EXPECT_EQ(ReportEscapedException(), c.shown);
        }
        // The fatal line is kept for Error; these exceptions give only the box text.
        EXPECT_FALSE(quiet.Contains("FATAL")) << quiet.Text();
    }
}

// The temporary stream closes at the end of the statement, so the text is on disk before the
// folder is loaded. The folder must exist already, as the stream does not create it.
void Write(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(CompensationFolder, FirstTableOfAnIdStaysBothCountAndBadFilesAreSkipped)
{
    TempDir dir;
    const std::string folder = dir / "compensation";
    std::filesystem::create_directories(folder);
    LogCapture log;
    // A folder that exists but is empty is no error: it gives no tables and still logs success,
    // with a count of 0.
    EXPECT_TRUE(LoadCompensationFolder(folder).empty());
    EXPECT_TRUE(log.Contains("[SUCCESS] Loaded 0 calibration files"));

    // Every table has the id "Kit", and the probe count tells afterwards which file it came from.
    // The doubled braces are fmt's escapes for single ones in the JSON.
    const auto table = [](int probes) {
        return fmt::format(R"({{"compensation_id":"Kit","probe_count":{},"amplitude":{{"frequencies":[100],"values":[[1]]}}}})",
                           probes);
    };
    // Any name is a table; the listing order decides which of one id stays.
    Write(folder + "/a", table(1));
    Write(folder + "/b.txt", table(2));
    Write(folder + "/c.json", "{ not json");
    // A second capture keeps the message of the empty load above out of the checks below.
    LogCapture second;
    const auto tables = LoadCompensationFolder(folder);
    ASSERT_EQ(tables.size(), 1u);
    // The order of a directory listing is not fixed, so the expected winner is worked out from the
    // listing itself: probe count 1 if "a" comes before "b.txt", otherwise 2.
    const auto names = fs::GetDirectoryItems(folder);
    const bool aFirst = std::find(names.begin(), names.end(), "a") < std::find(names.begin(), names.end(), "b.txt");
    EXPECT_EQ(tables.at("Kit").probeCount, aFirst ? 1 : 2);
    // The count is of files read, not of tables kept: "a" and "b.txt" both count though they share
    // one id, while "c.json" is reported as the single failure.
    EXPECT_TRUE(second.Contains("[SUCCESS] Loaded 2 calibration files"));
    EXPECT_EQ(second.Count("[FAIL] compensation failed to load: "), 1u);
}

// Unlike an empty folder, one that was never created is an error.
TEST(CompensationFolder, MissingFolderThrows)
{
    TempDir dir;
    EXPECT_THROW(LoadCompensationFolder(dir / "compensation"), Error);
}

// Gives the tests a frame to parent their controls. It is never shown, since the events are built
// by hand and not caused by clicks.
class UiEventLogTest : public WxTest
{
protected:
    void SetUp() override
    {
        WxTest::SetUp();
        if (!IsSkipped() && !HasFailure())
            frame = new wxFrame(nullptr, wxID_ANY, "log");
    }
    void TearDown() override
    {
        // The frame stays null when the set-up was skipped or failed. Destroying it takes the
        // child controls along, which is why the tests do not delete them; the deletion is
        // deferred, so the events are pumped afterwards.
        if (frame)
            frame->Destroy();
        Pump();
    }

    // Builds a bare command event and passes it straight to DescribeUiEvent, without dispatching
    // it. It carries no string and accepts only a window as source, so the tests for the drop-down
    // and the menu make their own events.
    static std::optional<std::string> Describe(wxEventType type, wxWindow* source, int id)
    {
        wxCommandEvent event(type, id);
        event.SetEventObject(source);
        return DescribeUiEvent(event);
    }

    wxFrame* frame = nullptr;
};

TEST_F(UiEventLogTest, ButtonsAreNamedByLabelTipOrName)
{
    auto* labelled = new wxButton(frame, 11, "Apply");
    auto* tipped = new wxButton(frame, 12, "");
    tipped->SetToolTip("Zoom in");
    // Has neither label nor tip and keeps the toolkit's default window name, which must not appear
    // in the line; only the ID is left to tell it by.
    auto* plain = new wxButton(frame, 13, "");
    auto* named = new wxButton(frame, 14, "", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "zoomOut");
    EXPECT_EQ(Describe(wxEVT_BUTTON, labelled, 11), "[UI] Button 'Apply' (ID: 11) pressed");
    EXPECT_EQ(Describe(wxEVT_BUTTON, tipped, 12), "[UI] Icon Button 'Zoom in' (ID: 12) pressed");
    EXPECT_EQ(Describe(wxEVT_BUTTON, plain, 13), "[UI] Icon Button (ID: 13) pressed");
    EXPECT_EQ(Describe(wxEVT_BUTTON, named, 14), "[UI] Icon Button 'zoomOut' (ID: 14) pressed");
}

TEST_F(UiEventLogTest, ChecksDropDownsToolsAndMenus)
{
    auto* check = new wxCheckBox(frame, 21, "Peak hold");
    EXPECT_EQ(Describe(wxEVT_CHECKBOX, check, 21), "[UI] Checkbox/Radio 'Peak hold' toggled");

    // The control has no items, so the "1 MHz" in the line can come only from the event's string.
    auto* choice = new wxChoice(frame, 22);
    wxCommandEvent picked(wxEVT_CHOICE, 22);
    picked.SetEventObject(choice);
    picked.SetString("1 MHz");
    EXPECT_EQ(DescribeUiEvent(picked), "[UI] Dropdown (ID: 22) changed to: '1 MHz'");

    auto* toolbar = new wxToolBar(frame, wxID_ANY);
    // The tool is described by its short help, not by its label "Run". The second tool has a label
    // but empty help, and so is logged by ID alone.
    toolbar->AddTool(4, "Run", wxBitmap(16, 16), "Run selected project or node once");
    toolbar->AddTool(5, "Blank", wxBitmap(16, 16), "");
    toolbar->Realize();
    EXPECT_EQ(Describe(wxEVT_MENU, toolbar, 4), "[UI] Menu/Tool item 'Run selected project or node once' (ID: 4) selected");
    EXPECT_EQ(Describe(wxEVT_MENU, toolbar, 5), "[UI] Menu/Tool item (ID: 5) selected");

    // Here the event's source is the menu itself, not a window. The "&" that marks the mnemonic is
    // dropped from the logged text.
    wxMenu menu;
    menu.Append(31, "&Open project...");
    wxCommandEvent chosen(wxEVT_MENU, 31);
    chosen.SetEventObject(&menu);
    EXPECT_EQ(DescribeUiEvent(chosen), "[UI] Menu/Tool item 'Open project...' (ID: 31) selected");

    // Events of other kinds, and sources of the wrong kind, are not logged.
    EXPECT_EQ(Describe(wxEVT_TEXT, check, 21), std::nullopt);
    // A checkbox event is normally logged, but without a source there is no label to read, and the
    // result is nullopt.
    EXPECT_EQ(Describe(wxEVT_CHECKBOX, nullptr, 21), std::nullopt);
}

} // namespace
} // namespace qel::test
