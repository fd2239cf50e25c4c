#include "GUI/Dialogs/MainMenuBar.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "App/Project/RecentProjects.h"
#include "GUI/Dialogs/OpenOnDesktop.h"
#include "GUI/WxUtf8.h"
#include "RVL/Device/Analyzer/Harogic/HarogicSession.h"

namespace qel {

namespace {

struct VisaVendor
{
    int id;
    const char* stem;
    const char* message;
};

constexpr VisaVendor kVisaVendors[] = {
    {MainMenuBar::IdVisaDefault, "",
     "Ravelin will use instruments from the primary VISA installation. For these changes to take effect, the "
     "software must be restarted."},
    {MainMenuBar::IdVisaKeysight, "agvisa32",
     "Ravelin will use instruments from Keysight Connection Expert if available. For these changes to take "
     "effect, the software must be restarted."},
    {MainMenuBar::IdVisaNi, "nivisa64",
     "Ravelin will use instruments from NI-MAX if available. For these changes to take effect, the software must "
     "be restarted."},
    {MainMenuBar::IdVisaNone, "none",
     "Ravelin will not load VISA devices on restart. For these changes to take effect, the software must be "
     "restarted."},
};

void AddItem(wxMenu* menu, int id, const char* label)
{
    menu->Append(id, FromUtf8(label), wxEmptyString, wxITEM_NORMAL);
}

} // namespace

MainMenuBar::MainMenuBar(MainMenuCommands commands, const std::vector<std::string>& recentProjects)
    : m_commands(std::move(commands))
{
    if (!m_commands.shellOpen)
        m_commands.shellOpen = [](const std::string& target, const std::string& what) { OpenOnDesktop(target, what); };
    m_file = new wxMenu;
    AddItem(m_file, IdNew, "New");
    AddItem(m_file, IdOpen, "Open");
    m_file->AppendSeparator();
    AddItem(m_file, IdSave, "Save");
    AddItem(m_file, IdSaveAs, "Save As...");
    AddItem(m_file, IdSaveAll, "Save All");
    m_file->AppendSeparator();
    AddItem(m_file, wxID_EXIT, "Exit");
    if (!recentProjects.empty())
        m_file->AppendSeparator();
    for (std::size_t i = 0; i < recentProjects.size() && i < RecentProjects::MaxEntries; ++i)
    {
        // Each item keeps its own file: the list reorders as files open.
        m_recentFiles.push_back(recentProjects[i]);
        m_file->Append(IdFirstRecent + static_cast<int>(i),
                       FromUtf8(RecentProjects::MenuLabel(i, recentProjects[i])), wxEmptyString,
                       wxITEM_NORMAL);
    }

    m_view = new wxMenu;
    AddItem(m_view, IdOpenDataFolder, "&Open Data Folder");

    m_instrument = new wxMenu;
    AddItem(m_instrument, IdFeatureDiscovery, "&SCPI Feature Discovery");
    m_instrument->AppendSeparator();
    AddItem(m_instrument, IdAddVisaAddress, "&Add VISA Device Address...");
    AddItem(m_instrument, IdHarogicAddress, "Set Harogic &Device IP...");
    auto* vendor = new wxMenu;
    AddItem(vendor, IdVisaDefault, "Default");
    AddItem(vendor, IdVisaKeysight, "Keysight Connection Expert");
    AddItem(vendor, IdVisaNi, "NI-MAX");
    AddItem(vendor, IdVisaNone, "Do not load VISA");
    m_instrument->AppendSubMenu(vendor, "Set VISA &Vendor");

    m_help = new wxMenu;
    auto* videos = new wxMenu;
    AddItem(videos, IdVideoScanner, "TravixR Demo");
    AddItem(videos, IdVideoArmKit, "Sondel Demo");
    m_help->AppendSubMenu(videos, "Tutorial &Videos");

    wxMenuBar::Append(m_file, "&File");
    wxMenuBar::Append(m_view, "&View");
    wxMenuBar::Append(m_instrument, "&Instrument");
    wxMenuBar::Append(m_help, "&Help");
    for (wxMenu* menu : {m_file, m_view, m_instrument, m_help})
        menu->Bind(wxEVT_MENU, &MainMenuBar::OnMenuCommand, this);
}

MainMenuBar::~MainMenuBar() = default;

void MainMenuBar::OnMenuCommand(wxCommandEvent& event)
{
    const int id = event.GetId();
    const auto call = [](const auto& command, auto&&... arguments) {
        if (command)
            command(std::forward<decltype(arguments)>(arguments)...);
    };
    switch (id)
    {
    case IdNew: call(m_commands.newProject); return;
    case IdOpen: call(m_commands.openProject, std::string()); return;
    case IdSave: call(m_commands.saveCurrentProject, false); return;
    case IdSaveAs: call(m_commands.saveCurrentProject, true); return;
    case IdSaveAll: call(m_commands.saveAllProjects); return;
    case wxID_EXIT: call(m_commands.exit); return;
    case IdOpenDataFolder: call(m_commands.shellOpen, m_commands.dataFolder, std::string("The data folder")); return;
    case IdFeatureDiscovery: call(m_commands.featureDiscovery); return;
    case IdAddVisaAddress: call(m_commands.addVisaAddress); return;
    case IdHarogicAddress: SetHarogicAddress(); return;
    case IdVisaDefault:
    case IdVisaKeysight:
    case IdVisaNi:
    case IdVisaNone: SetVisaVendor(id); return;
    default: break;
    }
    if (id >= IdFirstRecent && id <= IdLastRecent)
    {
        const auto index = static_cast<std::size_t>(id - IdFirstRecent);
        if (index < m_recentFiles.size())
            call(m_commands.openProject, m_recentFiles[index]);
        return;
    }
    for (const auto& video : kTutorialVideos)
        if (video.id == id)
        {
            call(m_commands.shellOpen, std::string(video.address), std::string("The tutorial video"));
            return;
        }
    event.Skip();
}

void MainMenuBar::SetHarogicAddress()
{
    const std::string path = fmt::format("{}/harogic_ip", m_commands.dataFolder);
    std::string current = HarogicSession::DefaultAddress;
    if (std::ifstream in(path, std::ios::binary); in)
        current.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!m_commands.askText)
        return;
    const auto entered = m_commands.askText("Enter the IP address for Harogic:", "Harogic IP Settings", current);
    if (!entered)
        return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *entered;
    out.close();
    if (!out && m_commands.showMessage)
        m_commands.showMessage("Failed to save Harogic IP settings", true);
}

void MainMenuBar::SetVisaVendor(int id)
{
    for (const auto& vendor : kVisaVendors)
    {
        if (vendor.id != id)
            continue;
        if (id == IdVisaNone &&
            !(m_commands.askYesNo &&
              m_commands.askYesNo("Selecting this option will stop VISA devices from loading on restart. Only use "
                                  "this option if VISA is causing issues in your installation. Are you sure you "
                                  "want to continue?")))
            return;
        try
        {
            if (m_commands.saveVisaPreference)
                m_commands.saveVisaPreference(vendor.stem);
        }
        catch (const std::exception& error)
        {
            if (m_commands.showMessage)
                m_commands.showMessage(error.what(), true);
            return;
        }
        if (m_commands.showMessage)
            m_commands.showMessage(vendor.message, false);
        return;
    }
}

} // namespace qel
