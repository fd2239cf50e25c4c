#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/menu.h>

namespace qel {

// What the menu's commands do outside the menu; the application fills it
// when it builds the bar, tests script it.
struct MainMenuCommands
{
    std::function<void()> newProject;
    std::function<void(const std::string& path)> openProject; // empty: ask
    std::function<void(bool saveAs)> saveCurrentProject;
    std::function<void()> saveAllProjects;
    std::function<void()> exit;
    std::function<void()> featureDiscovery;
    std::function<void()> addVisaAddress;
    // Throws when "visapref" cannot be written.
    std::function<void(std::string_view stem)> saveVisaPreference;
    // Opens a folder or web address with the desktop's program; `what`
    // names it for the user ("The data folder"). Empty: the desktop's
    // opener, which tells the user when the desktop cannot open it.
    std::function<void(const std::string& target, const std::string& what)> shellOpen;
    // A text-entry dialog: no value for Cancel.
    std::function<std::optional<std::string>(const std::string& message, const std::string& caption,
                                             const std::string& value)>
        askText;
    // Yes/No question with the warning icon: true for Yes.
    std::function<bool(const std::string& text)> askYesNo;
    std::function<void(const std::string& text, bool error)> showMessage;
    // The data folder, which holds "harogic_ip".
    std::string dataFolder;
};

// The main frame's menu bar: project files with the recent projects, the
// data folder, the instrument settings and the tutorial videos.
class MainMenuBar : public wxMenuBar
{
public:
    enum Id
    {
        IdNew = 0,
        IdOpen = 1,
        IdSave = 8,
        IdSaveAs = 9,
        IdSaveAll = 10,
        IdOpenDataFolder = 22,
        IdFeatureDiscovery = 24,
        IdAddVisaAddress = 25,
        IdHarogicAddress = 26,
        IdVisaDefault = 27,
        IdVisaKeysight = 28,
        IdVisaNi = 29,
        IdVisaNone = 30,
        IdFirstRecent = 51,
        IdLastRecent = 60,
        IdVideoScanner = 62,
        IdVideoArmKit = 64,
    };

    // The recent files as they stand now: the bar is never rebuilt.
    MainMenuBar(MainMenuCommands commands, const std::vector<std::string>& recentProjects);
    ~MainMenuBar() override;

    void OnMenuCommand(wxCommandEvent& event);

    wxMenu* GetFileMenu() const noexcept { return m_file; }
    wxMenu* GetViewMenu() const noexcept { return m_view; }
    wxMenu* GetInstrumentMenu() const noexcept { return m_instrument; }
    wxMenu* GetHelpMenu() const noexcept { return m_help; }
    // The files the recent items open, by item.
    const std::vector<std::string>& GetRecentFiles() const noexcept { return m_recentFiles; }

private:
    void SetHarogicAddress();
    void SetVisaVendor(int id);

    MainMenuCommands m_commands;
    std::vector<std::string> m_recentFiles;
    wxMenu* m_file = nullptr;
    wxMenu* m_view = nullptr;
    wxMenu* m_instrument = nullptr;
    wxMenu* m_help = nullptr;
};

// The maker's demonstration videos. Placeholders until the maker gives the
// addresses.
struct TutorialVideo
{
    int id;
    const char* address;
};
inline constexpr TutorialVideo kTutorialVideos[] = {
    {MainMenuBar::IdVideoScanner, "https://example.com/ravelin/videos/travix-r-demo"},
    {MainMenuBar::IdVideoArmKit, "https://example.com/ravelin/videos/sondel-demo"},
};

} // namespace qel
