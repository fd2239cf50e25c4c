#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/timer.h>

#include "App/Devices/ManualVisaAddresses.h"
#include "App/Project/NodeClipboard.h"
#include "GUI/RavelinApp/LaunchArguments.h"

#include "RVL/App/Data/ProbeCompensation.h"

class wxCloseEvent;
class wxWindow;

namespace qel {

class DeviceLoader;
struct FeatureSetServices;
class Font;
class ImageTexture;
class InterprocessNamedMutex;
class KRTMapStore;
class MainFrame;
class Node;
class OverlayGraphics;
class Project;
class ProjectFiles;
struct MainMenuCommands;
class ProjectPage;
class ProjectPanel;
class SharedGLContext;
class UserChoiceHook;
class WxProjectUi;
struct ProbeCompensation;

// The application object: runs the start-up, owns everything that lives as
// long as the process (main window, the shared OpenGL context, fonts,
// compensation tables, the device loader, the single-instance guards) and
// ends the process when the main window closes. Every other window reaches
// it through wxGetApp(). The toolkit makes the application object its
// first event filter, so FilterEvent sees every event.
class RavelinApp : public wxApp
{
public:
    RavelinApp();
    ~RavelinApp() override;

    bool OnInit() override;
    bool OnExceptionInMainLoop() override;
    void OnUnhandledException() override;
    int FilterEvent(wxEvent& event) override;

    MainFrame* GetMainFrame() const noexcept { return m_mainFrame.load(); }
    SharedGLContext* GetSharedGLContext() const noexcept { return m_glContext.get(); }
    const std::shared_ptr<Font>& GetMediumFont() const noexcept { return m_mediumFont; }
    const std::shared_ptr<Font>& GetSmallFont() const noexcept { return m_smallFont; }
    const std::shared_ptr<Font>& GetLargeFont() const noexcept { return m_largeFont; }
    const std::shared_ptr<ImageTexture>& GetBlockTexture() const noexcept { return m_blockTexture; }
    bool IsDebug() const noexcept { return m_arguments.debug; }

    // The notebook's current page, its project, and all pages in order.
    wxWindow* GetCurrentProjectPage() const;
    Project* GetCurrentProject() const;
    std::vector<wxWindow*> GetProjectPages() const;

    // A new empty project on a new page; opening a file (an empty path asks
    // for one) or selecting its page; saving a page's project (null: there
    // is none to save).
    ProjectPanel* NewProject();
    void OpenProject(const std::string& path);
    void SaveProject(wxWindow* page, bool saveAs);

    // A loaded compensation table by id; null when not loaded.
    const ProbeCompensation* FindCompensation(std::string_view name) const;
    std::shared_lock<std::shared_mutex> AcquireSharedLock();

    bool IsDeviceRefreshPending() const;
    // Asks the device loader for a full pass with VISA; refused (logged)
    // while the scheduler holds tasks or a continuous run is armed.
    void RequestDeviceRefresh();
    void RefreshDeviceStatus(bool force);
    // Any thread: shows the text in the status bar from the GUI thread.
    void ShowStatusText(const std::string& text);

    // The node clipboard of Cut, Copy and Paste (one for the process).
    const std::shared_ptr<Node>& GetClipboardNode() const noexcept { return qel::GetClipboardNode(); }
    void SetClipboardNode(std::shared_ptr<Node> node) { qel::SetClipboardNode(std::move(node)); }

    // The manual VISA addresses ("visa_addresses" in the data folder).
    ManualVisaAddresses& GetManualVisaAddresses() noexcept { return m_manualVisa; }
    void LoadVisaAddresses();
    void SaveVisaAddresses();
    // Stores the VISA library stem for the next start; throws Error when
    // "visapref" cannot be written.
    void SaveVisaPreference(std::string_view stem);
    const std::string& GetVisaPreference() const noexcept { return m_visaPreference; }
    // The VISA search with the manual addresses, sorted, each once; throws
    // VisaError when the search fails.
    std::vector<std::string> GetVisaResources() const;

    UserChoiceHook& GetUserChoiceHook() noexcept { return *m_userChoice; }
    DeviceLoader* GetDeviceLoader() noexcept { return m_loader.get(); }
    // What the device loader waits through before a pass: the work the
    // scheduler of the main frame `mainFrame` points to holds, a continuous
    // run armed between two passes included; 0 while there is no frame.
    // Called on the loader's thread; `mainFrame` must outlive it.
    static std::function<std::size_t()> LoaderHeldWork(const std::atomic<MainFrame*>& mainFrame);

private:
    void Start();
    void StartWindows();
    MainMenuCommands MakeMenuCommands();
    void LoadFonts();
    void LoadBlockTexture();
    void LoadCompensation();
    void InstallSeams();
    FeatureSetServices MakeFeatureSetServices();
    void StartDeviceLoader();
    void ShowChangelogNotice();
    void OnMainFrameClose(wxCloseEvent& event);
    void OnStatusTimer(wxTimerEvent& event);

    std::atomic<MainFrame*> m_mainFrame{nullptr};
    std::shared_ptr<Font> m_defaultFont;
    std::shared_ptr<ImageTexture> m_blockTexture;
    ManualVisaAddresses m_manualVisa;
    KRTMapStore* m_featureStore = nullptr;
    std::map<std::string, ProbeCompensation, std::less<>> m_compensation;
    std::unique_ptr<SharedGLContext> m_glContext;
    std::shared_ptr<Font> m_smallFont;
    std::shared_ptr<Font> m_mediumFont;
    std::shared_ptr<Font> m_largeFont;
    std::unique_ptr<DeviceLoader> m_loader;
    wxTimer m_statusTimer;
    wxTimer m_crashTimer;
    LaunchArguments m_arguments;
    std::string m_visaPreference;
    std::unique_ptr<InterprocessNamedMutex> m_generation1Mutex;
    bool m_ownsGeneration1 = false;
    std::unique_ptr<InterprocessNamedMutex> m_runningMutex;
    bool m_ownsRunning = false;
    std::unique_ptr<UserChoiceHook> m_userChoice;
    std::unique_ptr<WxProjectUi> m_projectUi;
    std::unique_ptr<ProjectFiles> m_projectFiles;
    std::unique_ptr<OverlayGraphics> m_overlayGraphics;
};

} // namespace qel

wxDECLARE_APP(qel::RavelinApp);
