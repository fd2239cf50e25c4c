#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include "App/Project/ProjectTestSupport.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/RavelinApp/UiEventLog.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/WxTest.h"
#include "support/AnsweredMessageBoxes.h"

namespace qel {
namespace {

class MainMenuBarTest : public test::WxTest
{
protected:
    MainMenuCommands Commands()
    {
        MainMenuCommands commands;
        commands.openProject = [this](const std::string& path) { opened.push_back(path); };
        commands.shellOpen = [this](const std::string& target, const std::string&) { shellOpened.push_back(target); };
        commands.saveVisaPreference = [this](std::string_view stem) { preferences.emplace_back(stem); };
        commands.askYesNo = [this](const std::string&) { return yes; };
        commands.askText = [this](const std::string&, const std::string&,
                                  const std::string& value) -> std::optional<std::string> {
            proposed = value;
            return entered;
        };
        commands.showMessage = [this](const std::string& text, bool) { messages.push_back(text); };
        commands.dataFolder = folder.Path();
        return commands;
    }

    static void Command(MainMenuBar& bar, int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        bar.OnMenuCommand(event);
    }

    test::TempDir folder;
    std::vector<std::string> opened;
    std::vector<std::string> shellOpened;
    std::vector<std::string> preferences;
    std::vector<std::string> messages;
    bool yes = false;
    std::optional<std::string> entered;
    std::string proposed;
};

TEST_F(MainMenuBarTest, RecentItemsAreCappedAtTenAndLongPathsKeepTheirLast47Characters)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("/p/f" + std::to_string(i) + ".rvl");
    const std::string path51 = "/" + std::string(44, 'd') + "/a.rvl"; // 51 characters
    const std::string path50 = "/" + std::string(43, 'd') + "/b.rvl"; // 50 characters
    ASSERT_EQ(path51.size(), 51u);
    names[0] = path51;
    names[1] = path50;
    MainMenuBar bar(Commands(), names);
    EXPECT_EQ(bar.GetRecentFiles().size(), 10u);
    EXPECT_NE(bar.GetFileMenu()->FindItem(60), nullptr);
    EXPECT_EQ(bar.GetFileMenu()->FindItem(61), nullptr);
    EXPECT_EQ(bar.GetFileMenu()->FindItem(51)->GetItemLabel().utf8_string(), "1. a (..." + path51.substr(4) + ")");
    EXPECT_EQ(bar.GetFileMenu()->FindItem(52)->GetItemLabel().utf8_string(), "2. b (" + path50 + ")");
}

TEST_F(MainMenuBarTest, LongPathsAreCutAtAWholeCharacter)
{
    std::string umlauts;
    for (int i = 0; i < 44; ++i)
        umlauts += "\xC3\xBC"; // two bytes each
    const std::string path51 = "/" + umlauts + "/\xC3\xA4.rvl"; // 51 characters
    const std::string path50 = "/" + umlauts.substr(2) + "/\xC3\xB6.rvl"; // 50 characters
    MainMenuBar bar(Commands(), {path51, path50});
    EXPECT_EQ(bar.GetFileMenu()->FindItem(51)->GetItemLabel().utf8_string(),
              "1. \xC3\xA4 (..." + umlauts.substr(6) + "/\xC3\xA4.rvl)");
    EXPECT_EQ(bar.GetFileMenu()->FindItem(52)->GetItemLabel().utf8_string(), "2. \xC3\xB6 (" + path50 + ")");
}

TEST_F(MainMenuBarTest, EmptyRecentListEndsTheFileMenuWithExit)
{
    MainMenuBar bar(Commands(), {});
    wxMenu* file = bar.GetFileMenu();
    EXPECT_EQ(file->FindItemByPosition(file->GetMenuItemCount() - 1)->GetId(), wxID_EXIT);
}

TEST_F(MainMenuBarTest, RecentItemOpensItsOwnFileWhateverTheListBecomesLater)
{
    std::vector<std::string> names{"/p/one.rvl", "/p/two.rvl"};
    MainMenuBar bar(Commands(), names);
    names.insert(names.begin(), "/p/new.rvl"); // the list moves on
    Command(bar, 52);
    EXPECT_EQ(opened, std::vector<std::string>{"/p/two.rvl"});
}

TEST_F(MainMenuBarTest, DoNotLoadVisaIsSavedOnlyAfterYes)
{
    MainMenuBar bar(Commands(), {});
    Command(bar, MainMenuBar::IdVisaNone);
    EXPECT_TRUE(preferences.empty());
    EXPECT_TRUE(messages.empty());
    yes = true;
    Command(bar, MainMenuBar::IdVisaNone);
    EXPECT_EQ(preferences, std::vector<std::string>{"none"});
    Command(bar, MainMenuBar::IdVisaDefault);
    EXPECT_EQ(preferences.back(), "");
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(MainMenuBarTest, HarogicAddressIsProposedAndWrittenUnchanged)
{
    MainMenuBar bar(Commands(), {});
    entered = " not an address\n";
    Command(bar, MainMenuBar::IdHarogicAddress);
    EXPECT_EQ(proposed, "192.168.1.100");
    EXPECT_EQ(test::ReadAll(folder.Path() + "/harogic_ip"), " not an address\n");
    entered = "";
    Command(bar, MainMenuBar::IdHarogicAddress);
    EXPECT_EQ(proposed, " not an address\n");
    EXPECT_EQ(test::ReadAll(folder.Path() + "/harogic_ip"), "");
    entered.reset();
    Command(bar, MainMenuBar::IdHarogicAddress);
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainMenuBarTest, DataFolderAndVideosGoToTheDesktopOpener)
{
    MainMenuBar bar(Commands(), {});
    Command(bar, MainMenuBar::IdOpenDataFolder);
    Command(bar, MainMenuBar::IdVideoScanner);
    Command(bar, MainMenuBar::IdVideoArmKit);
    ASSERT_EQ(shellOpened.size(), 3u);
    EXPECT_EQ(shellOpened[0], folder.Path());
    EXPECT_EQ(shellOpened[1], kTutorialVideos[0].address);
    EXPECT_EQ(shellOpened[2], kTutorialVideos[1].address);
}


// With the application's own opener, a link the desktop cannot open is
// shown to the user with its address, and logged; the menu's command does
// not wait for the desktop's opener to end.
TEST_F(MainMenuBarTest, ALinkTheDesktopCannotOpenIsShownWithItsAddress)
{
    struct Case
    {
        int id;
        std::string target;
        std::string what;
    };
    const Case cases[] = {
        {MainMenuBar::IdVideoScanner, kTutorialVideos[0].address, "The tutorial video"},
        {MainMenuBar::IdVideoArmKit, kTutorialVideos[1].address, "The tutorial video"},
        {MainMenuBar::IdOpenDataFolder, folder.Path(), "The data folder"},
    };
    test::TempDir bin;
    fs::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
    test::ScopedEnv path("PATH", bin.Path() + ":/usr/bin:/bin");
    auto commands = Commands();
    commands.shellOpen = nullptr;
    MainMenuBar bar(commands, {});
    for (const Case& c : cases)
    {
        test::AnsweredMessageBoxes boxes;
        test::LogCapture log;
        Command(bar, c.id);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }, std::chrono::seconds(60))) << c.target;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{c.what + " could not be opened: the desktop has no program to "
                                                                 "open it (xdg-open ended with status 3).\n\n" +
                                                        c.target});
        EXPECT_TRUE(log.Contains("\"" + c.target + "\" could not be opened: ")) << log.Text();
    }
}

// The application's event filter writes the one "[UI]" line of a command;
// the menu's own handler adds none.
TEST_F(MainMenuBarTest, AMenuCommandIsLoggedOnce)
{
    class UiLogFilter : public wxEventFilter
    {
    public:
        int FilterEvent(wxEvent& event) override
        {
            if (const auto line = DescribeUiEvent(event))
                LogInfo(*line);
            return Event_Skip;
        }
    } filter;
    MainMenuBar bar(Commands(), {});
    test::LogCapture log;
    wxEvtHandler::AddFilter(&filter);
    bar.GetViewMenu()->SendEvent(MainMenuBar::IdOpenDataFolder);
    wxEvtHandler::RemoveFilter(&filter);
    ASSERT_EQ(shellOpened.size(), 1u);
    EXPECT_EQ(log.Count("[UI]"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("[UI] Menu/Tool item 'Open Data Folder' (ID: 22) selected")) << log.Text();
}

} // namespace
} // namespace qel
