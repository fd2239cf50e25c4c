/*
 * Runs the desktop application from start-up to exit. OnInit takes two named locks, then Start
 * sets up folders, graphics, fonts and the callbacks lower layers use, and StartWindows starts the
 * device loader before it creates the main window. The loader's callbacks therefore reach the
 * window through the atomic m_mainFrame, which is null at first, and post their window work to the
 * GUI thread with CallAfter. A timer polls the loader for device changes. Closing the main window
 * asks about unsaved projects and then ends the process at once, with the background threads still
 * running.
 */
#include "GUI/RavelinApp/RavelinApp.h"

#include <wx/bitmap.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>
#include <wx/textdlg.h>
#include <wx/tooltip.h>

#include <unistd.h>

#include <optional>
#include <span>

#include <fmt/format.h>

#include "App/Devices/DeviceLoader.h"
#include "App/Overlay/OverlayGraphics.h"
#include "GUI/Dialogs/EmergencyStop.h"
#include "GUI/Dialogs/MainFrame.h"
#include "GUI/Dialogs/MainMenuBar.h"
#include "GUI/Properties/ManualVISAAddressDialog.h"
#include "GUI/Dialogs/ProjectPage.h"
#include "GUI/Project/ProjectFiles.h"
#include "GUI/Project/ProjectPanel.h"
#include "GUI/Project/ProjectsNotebook.h"
#include "App/Project/RecentProjects.h"
#include "App/Node/Node.h"
#include "App/Project/IProjectPanel.h"
#include "GUI/FeatureSets/FeatureSetListDialog.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/Graphics/ToolkitClipboard.h"
#include "GUI/Overlay/GraphicsOverlayAdapter.h"
#include "GUI/RavelinApp/CloseQuestions.h"
#include "GUI/RavelinApp/CompensationFolder.h"
#include "GUI/RavelinApp/DeviceRefresh.h"
#include "GUI/RavelinApp/DeviceStatusText.h"
#include "GUI/RavelinApp/EscapedException.h"
#include "GUI/RavelinApp/UiEventLog.h"
#include "GUI/RavelinApp/UserChoiceHook.h"
#include "GUI/RavelinApp/WxProjectUi.h"
#include "GUI/Report/ReportNodePropertiesPages.h"
#include "GUI/StandardNodePropertiesPages.h"
#include "GUI/TaskScheduler/TaskSchedulerPanel.h"
#include "GUI/WxUtf8.h"
#include "App/Project/Project.h"
#include "RVL/App/Task/ApplicationServices.h"
#include "RVL/App/UserChoice/UserChoice.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Core/CoreStartup.h"
#include "RVL/Core/CrashReport.h"
#include "RVL/Core/GlobalTables.h"
#include "RVL/Device/Analyzer/NullAnalyzer.h"
#include "RVL/Device/Camera/Camera.h"
#include "RVL/Device/Scanner/NullScanner.h"
#include "RVL/Device/Vendor/VendorLibrary.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/File.h"
#include "RVL/Filesystem/Locations.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Image/Image.h"
#include "RVL/KRT/KRTMapStore.h"
#include "RVL/System/NamedMutex.h"
#include "RVL/System/Version.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaLibrary.h"

// The cast is unchecked and the result is dereferenced, so this may be called only once wxWidgets
// has its application object and that object is a RavelinApp.
qel::RavelinApp& wxGetApp()
{
    return *static_cast<qel::RavelinApp*>(wxApp::GetInstance());
}

namespace qel {

namespace {

// Both names are shared between processes: a program that uses a different name no longer meets
// the lock another one holds.
constexpr const char* kGeneration1MutexName = "RUVIduvozavirod-RavelinApp";
constexpr const char* kRunningMutexName = "RUVIduvozavirod-Ravelin2GUI-Running";
constexpr int kSplashMilliseconds = 6000;
constexpr int kStatusMilliseconds = 200;

wxString ProductCaption()
{
    return FromUtf8(GetProductName());
}

// Joins the name to the application data folder, so DataFile("visapref") is the file visapref
// directly inside it. Nothing is checked or created here.
std::string DataFile(std::string_view name)
{
    return fmt::format("{}/{}", GetAppDataDirectory(), name);
}

// The text shown for an exception that ends the start-up.
std::string StartupErrorText(const std::exception& e)
{
    return e.what();
}

} // namespace

RavelinApp::RavelinApp()
    : m_featureStore(&KRTMapStore::Instance())
{
    m_userChoice = std::make_unique<UserChoiceHook>();
    // The window is looked up on each call instead of being captured, as there is no main window
    // yet when the constructor runs.
    m_projectUi = std::make_unique<WxProjectUi>([this]() -> wxWindow* { return m_mainFrame.load(); });
    // The box has no parent, so it does not depend on a main window and can be shown for a crash
    // during start-up too.
    SetCrashNotice([](std::string_view message, std::string_view caption) {
        wxMessageBox(FromUtf8(message),
                     FromUtf8(caption), wxOK | wxCENTRE | wxICON_ERROR, nullptr);
    });
}

// Defined here because destroying the unique_ptr members needs their complete types, which the
// includes above provide.
RavelinApp::~RavelinApp() = default;

bool RavelinApp::OnInit()
{
    // Up to the main window a failure ends the start-up with its message.
    try
    {
        // The lock files come first: a folder where they cannot be made is
        // told like any failed start, not left to end the process unseen.
        m_generation1Mutex = std::make_unique<InterprocessNamedMutex>(kGeneration1MutexName);
        m_runningMutex = std::make_unique<InterprocessNamedMutex>(kRunningMutexName);
        if (!m_runningMutex->try_lock())
        {
            wxMessageBox("Another instance of Ravelin is already running.", ProductCaption(), wxOK | wxICON_WARNING);
            return false;
        }
        // Set only after try_lock succeeded: OnMainFrameClose uses this flag to unlock nothing
        // that this process did not take.
        m_ownsRunning = true;
        // Tried after the running lock, since a running copy of this program holds both. In the
        // other order a second copy would be told that Ravelin 1 is running.
        if (!m_generation1Mutex->try_lock())
        {
            wxMessageBox("An instance of Ravelin 1 is running. Please close the program before running Ravelin 2.",
                         ProductCaption(), wxOK | wxICON_WARNING);
            return false;
        }
        m_ownsGeneration1 = true;
        Start();
    }
    catch (const std::exception& e)
    {
        wxMessageBox(FromUtf8(StartupErrorText(e)), ProductCaption(), wxOK | wxICON_ERROR);
        return false;
    }
    // The device loader runs from here on and cannot be stopped: a failure
    // now shows its message and ends the process without tearing down what
    // its threads still use.
    try
    {
        StartWindows();
    }
    catch (const std::exception& e)
    {
        wxMessageBox(FromUtf8(StartupErrorText(e)), ProductCaption(), wxOK | wxICON_ERROR);
        _exit(1);
    }
    return true;
}

// Does the part of the start that needs no device threads, so a failure can still return through
// OnInit. The order counts: the working directory is set before the first relative path is read,
// and the graphics context exists before fonts and textures are made.
void RavelinApp::Start()
{
    wxInitAllImageHandlers();

    std::vector<std::string> arguments;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(ToUtf8(argv[i]));
    m_arguments = ParseLaunchArguments(arguments);

    // Paths such as "assets" and the compensation folder are relative, so the lines below depend
    // on this one. Without an asset folder on the command line, the executable's directory is
    // used.
    File::SetWorkingDirectory(m_arguments.assetDirectory.empty() ? std::string(GetExecutableDirectory())
                                                                   : m_arguments.assetDirectory);
    if (!fs::IsDirectory("assets"))
        throw Error("Failed to locate assets. Please ensure the software has been correctly installed.");

    try
    {
        // A file that cannot be read or holds an unusable preference throws, and the handler below
        // then lets the start go on. An empty file leaves the preference unset as well.
        const std::string stem = fs::ReadEntireFile(DataFile("visapref"));
        if (!stem.empty())
            SetVisaPreference(VisaLibraryForPreference(stem));
    }
    catch (...)
    {
        // No preference stored: the default search.
    }

    {
        wxBitmap splash;
        // Keeps wxWidgets from reporting a splash picture it cannot load; the program then starts
        // without one.
        wxLogNull quiet;
        // No pointer is kept, because a splash screen with wxSPLASH_TIMEOUT closes and destroys
        // itself, here after 6000 ms.
        if (splash.LoadFile("assets/textures/splashscreen.bmp", wxBITMAP_TYPE_BMP) && splash.IsOk())
            new wxSplashScreen(splash, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, kSplashMilliseconds, nullptr,
                               wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER);
    }
    // The main loop is not running yet, so pending events are handled here to get the splash
    // painted before the slow loading below.
    wxYield();

    // GTK makes a context current only on a realized window: the shared
    // context's own hidden host window stands in for the bootstrap canvas,
    // and the core comes up with it current so that the graphics load.
    m_glContext = std::make_unique<SharedGLContext>([] { StartCore(true); });

    // LoadFonts makes the shared context current; LoadBlockTexture does not do so itself and
    // therefore comes after it.
    LoadFonts();
    LoadBlockTexture();

    m_featureStore->SetDirectory(DataFile("SCPI"));
    LoadCompensation();
    InstallSeams();
    SetUserChoiceCallback(UserChoiceGUIFn);
    // Done before StartDeviceLoader, whose loader asks for these addresses through its
    // manualAddresses callback.
    LoadVisaAddresses();
}

void RavelinApp::LoadFonts()
{
    m_glContext->MakeCurrentOnHost();
    const double scale = wxDisplay().GetScaleFactor();
    // The cast cuts off the fraction: at a display scale of 1.5 the sizes 12 and 24 become 18 and
    // 36, at 1.3 the size 12 gives 15.6 and so 15.
    const auto size = [scale](int pixels) { return static_cast<std::uint32_t>(pixels * scale); };
    m_smallFont = std::make_shared<Font>("assets/fonts/segoeui.ttf", size(12));
    // The plots take the medium font at the scale each picture is drawn at;
    // the application keeps the screen's, which every window shares.
    Graphics::SetMediumFontFile("assets/fonts/segoeui.ttf");
    // Asked for only after the font file has been set, since that file is what the medium font is
    // made from.
    m_mediumFont = Graphics::GetMediumFont(static_cast<float>(scale));
    m_largeFont = std::make_shared<Font>("assets/fonts/segoeui.ttf", size(24));
    m_defaultFont = m_mediumFont;
}

void RavelinApp::LoadBlockTexture()
{
    const std::string bytes = fs::ReadEntireFile("assets/textures/ems/block.png");
    // The span only views the buffer of `bytes`, which has to stay alive until the image is
    // decoded.
    const Image image = Image::LoadFromMemory(std::as_bytes(std::span(bytes.data(), bytes.size())));
    m_blockTexture = std::make_shared<ImageTexture>(image, false);
    m_blockTexture->SetFilter(1, 0); // linear when shrunk, nearest when enlarged
    m_blockTexture->SetWrap(0);      // repeats
}

void RavelinApp::LoadCompensation()
{
    // One bad table is logged and skipped, but a missing folder throws and so ends the start-up.
    // FindCompensation hands out pointers into this map, so replacing it later would leave them
    // dangling.
    m_compensation = LoadCompensationFolder(CompensationFolderName);
}

// Gives lower layers their way into the GUI. The callbacks capture `this` and the project
// interface is passed as a plain pointer, so the application object must outlive their use.
void RavelinApp::InstallSeams()
{
    SetProjectUi(m_projectUi.get());
    SetCompensationFinder([this](std::string_view id) { return FindCompensation(id); });
    InstallToolkitClipboard();
    // CallAfter queues the job for the GUI thread, whichever thread posts it. Without an
    // application object the job is dropped.
    Camera::SetGuiPoster([](std::function<void()> job) {
        if (wxTheApp)
            wxTheApp->CallAfter(std::move(job));
    });
    // Board overlays draw through the graphics layer from here on.
    m_overlayGraphics = std::make_unique<GraphicsOverlayAdapter>();

    // The positioner pages with the arms' panels, the overlay editor and
    // feature discovery, before the first node properties dialog opens.
    StandardNodePropertiesServices pages;
    pages.featureSets = MakeFeatureSetServices();
    RegisterStandardNodePropertiesPages(std::move(pages));
    RegisterReportNodePropertiesPages();
}

// Builds a new set for each caller: the property pages get one at start-up, and the feature
// discovery dialog gets its own each time it opens. They share the one feature store.
FeatureSetServices RavelinApp::MakeFeatureSetServices()
{
    FeatureSetServices services;
    services.getVisaResources = [this] { return GetVisaResources(); };
    services.requestDeviceRefresh = [this] { RequestDeviceRefresh(); };
    services.store = m_featureStore;
    return services;
}

// Takes the atomic by reference and reads it on each call, because the loader starts before the
// main window exists. Until the frame is stored the count is 0. The atomic must outlive the
// returned function.
std::function<std::size_t()> RavelinApp::LoaderHeldWork(const std::atomic<MainFrame*>& mainFrame)
{
    return [&mainFrame]() -> std::size_t {
        MainFrame* frame = mainFrame.load();
        return frame && frame->taskScheduler ? frame->taskScheduler->CountHeldWork() : 0;
    };
}

void RavelinApp::StartDeviceLoader()
{
    // The debug start drives the simulated vendor instruments; otherwise
    // only the makers' own libraries are looked for.
    UseVendorStandIns(m_arguments.debug);
    DeviceLoaderHost host;
    host.queuedTasks = LoaderHeldWork(m_mainFrame);
    host.showStatus = [this](const std::string& text) { ShowStatusText(text); };
    // The frame is looked up when the posted job runs, not when it is posted, so a report that
    // comes before the window is made can still reach it.
    host.showEmergencyStop = [this](bool show) {
        CallAfter([this, show] {
            // The windows that keep the user from the main window offer the
            // stop by the same answer.
            EmergencyStop::SetOffered(show);
            if (MainFrame* frame = m_mainFrame.load())
                frame->ShowEmergencyStop(show);
        });
    };
    host.manualAddresses = [this] { return m_manualVisa.Get(); };
    host.makeDebugScanner = [] { return std::make_shared<NullScanner>(); };
    host.makeDebugAnalyzer = [] { return std::make_shared<NullAnalyzer>(); };
    m_loader = std::make_unique<DeviceLoader>(std::move(host), DeviceLoader::MakeDefaultKinds(),
                                              DeviceLoader::MakeDefaultVisaProbe());
    // Set before Start, so that the loader's threads see the debug choice from their first pass.
    m_loader->SetDebug(m_arguments.debug);
    m_loader->Start();
}

void RavelinApp::StartWindows()
{
    StartDeviceLoader();
    wxToolTip::Enable(false);

    auto* frame = new MainFrame;
    // Stored only after the constructor has returned, so the loader's callbacks do not meet a
    // half-built window.
    m_mainFrame = frame;
    // The window that boxes without one of their own open over.
    SetTopWindow(frame);
    frame->Show();
    frame->Bind(wxEVT_CLOSE_WINDOW, &RavelinApp::OnMainFrameClose, this);

    // Created before the project actions and the menu are set up; NewProject, OpenProject and
    // SaveProject do nothing while it is null.
    m_projectFiles = std::make_unique<ProjectFiles>(*frame, GetRecentProjects());
    frame->projectActions.newProject = [this]() -> ProjectPage* { return NewProject(); };
    frame->projectActions.openProject = [this](const std::string& path) { OpenProject(path); };
    // ProjectPage is not itself a window type, so the page is cast across to the window
    // SaveProject takes. A null page stays null.
    frame->projectActions.saveProject = [this](ProjectPage* page) {
        SaveProject(dynamic_cast<wxWindow*>(page), false);
    };
    ProjectPanel::SetRefreshPendingQuery([this] { return IsDeviceRefreshPending(); });
    frame->SetMenuBar(new MainMenuBar(MakeMenuCommands(), GetRecentProjects().GetEntries()));
    // A node whose project has closed has no page to mark.
    frame->taskScheduler->onNodeRunning = [](const std::shared_ptr<Node>& node, bool running) {
        Project* project = node ? node->GetProject() : nullptr;
        if (IProjectPanel* panel = project ? project->GetPanel() : nullptr)
            panel->ShowNodeRunning(node, running);
    };

    // Asked for before the projects of the command line open, while the new scheduler has no work
    // that would make AskForDeviceRefresh refuse.
    RequestDeviceRefresh();
    m_statusTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &RavelinApp::OnStatusTimer, this, m_statusTimer.GetId());
    m_statusTimer.Start(kStatusMilliseconds);

    for (const auto& project : m_arguments.projects)
        if (frame->projectActions.openProject)
            frame->projectActions.openProject(project);
    m_arguments.projects.clear();

    // Forced, so that the status line gets its text even when the loader has reported no change.
    RefreshDeviceStatus(true);
    ShowChangelogNotice();

    // The crash switch throws from an ordinary event handler, the path on
    // which a fault of any window reaches the exception hook.
    if (m_arguments.testCrash)
    {
        m_crashTimer.SetOwner(this);
        Bind(
            wxEVT_TIMER, [](wxTimerEvent&) { throw Error("Crash test requested on the command line."); },
            m_crashTimer.GetId());
        // The timer fires from the main loop, after OnInit has returned. The throw therefore
        // misses the try block around StartWindows and takes the route of an ordinary event fault.
        m_crashTimer.StartOnce(1);
    }
}

// Shows the notice once for each text: the whole notice is compared with the stored copy, so a
// changed one appears again.
void RavelinApp::ShowChangelogNotice()
{
    const std::string& notice = GetUpdateNotice();
    const std::string path = DataFile("changelog");
    try
    {
        if (fs::ReadEntireFile(path) == notice)
            return;
    }
    catch (...)
    {
        // Never shown before.
    }
    // Stored before the modal box opens, so a program that ends while the box is up does not show
    // the same notice at the next start.
    fs::WriteFile(path, notice);
    wxMessageBox(FromUtf8(notice), ProductCaption(), wxOK | wxICON_INFORMATION);
}

void RavelinApp::OnStatusTimer(wxTimerEvent&)
{
    RefreshDeviceStatus(false);
}

wxWindow* RavelinApp::GetCurrentProjectPage() const
{
    MainFrame* frame = m_mainFrame.load();
    return frame ? frame->projectsNotebook->GetCurrentPage() : nullptr;
}

Project* RavelinApp::GetCurrentProject() const
{
    // A dynamic_cast of null gives null, so a missing frame, a notebook without a page and a page
    // of another kind all come out as no project.
    auto* page = dynamic_cast<ProjectPage*>(GetCurrentProjectPage());
    return page ? &page->GetProject() : nullptr;
}

// Returns the pages in notebook order as a separate list, so callers can loop over it without
// depending on the notebook's indices. It is empty before the main window exists.
std::vector<wxWindow*> RavelinApp::GetProjectPages() const
{
    std::vector<wxWindow*> pages;
    if (MainFrame* frame = m_mainFrame.load())
        for (std::size_t i = 0; i < frame->projectsNotebook->GetPageCount(); ++i)
            if (wxWindow* page = frame->projectsNotebook->GetPage(i))
                pages.push_back(page);
    return pages;
}

// The menu bar reaches the application only through these callbacks. They capture `this` where
// they need it and look up the frame and current page when a command runs, not when the menu is
// built.
MainMenuCommands RavelinApp::MakeMenuCommands()
{
    MainMenuCommands commands;
    commands.newProject = [this] { NewProject(); };
    commands.openProject = [this](const std::string& path) { OpenProject(path); };
    commands.saveCurrentProject = [this](bool saveAs) { SaveProject(GetCurrentProjectPage(), saveAs); };
    commands.saveAllProjects = [this] {
        for (wxWindow* page : GetProjectPages())
            SaveProject(page, false);
    };
    commands.exit = [this] {
        // The false keeps the close vetoable, which OnMainFrameClose needs in order to ask about
        // unsaved projects. With true, CanVeto would be false and the questions would be skipped.
        if (MainFrame* frame = m_mainFrame.load())
            frame->Close(false);
    };
    commands.featureDiscovery = [this] {
        FeatureSetListDialog dialog(nullptr, MakeFeatureSetServices());
        dialog.ShowModal();
    };
    commands.addVisaAddress = [] {
        ManualVISAAddressDialog dialog(nullptr);
        dialog.ShowModal();
    };
    commands.saveVisaPreference = [this](std::string_view stem) { SaveVisaPreference(stem); };
    commands.askText = [](const std::string& message, const std::string& caption,
                          const std::string& value) -> std::optional<std::string> {
        wxTextEntryDialog dialog(nullptr, FromUtf8(message), FromUtf8(caption),
                                 FromUtf8(value), wxOK | wxCANCEL | wxCENTRE);
        dialog.CentreOnScreen();
        // Cancel returns no value, which keeps it apart from an empty text confirmed with OK.
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return ToUtf8(dialog.GetValue());
    };
    commands.askYesNo = [](const std::string& text) {
        // wxMessageBox answers with wxYES, unlike ShowModal, which would answer with wxID_YES.
        return wxMessageBox(FromUtf8(text), ProductCaption(), wxYES_NO | wxICON_WARNING) == wxYES;
    };
    commands.showMessage = [](const std::string& text, bool error) {
        wxMessageBox(FromUtf8(text), ProductCaption(), wxOK | (error ? wxICON_ERROR : wxICON_INFORMATION));
    };
    commands.dataFolder = std::string(GetAppDataDirectory());
    return commands;
}

ProjectPanel* RavelinApp::NewProject()
{
    return m_projectFiles ? m_projectFiles->NewProject() : nullptr;
}

void RavelinApp::OpenProject(const std::string& path)
{
    if (m_projectFiles)
        m_projectFiles->OpenProject(path);
}

void RavelinApp::SaveProject(wxWindow* page, bool saveAs)
{
    if (m_projectFiles)
        m_projectFiles->SaveProject(page, saveAs);
}

const ProbeCompensation* RavelinApp::FindCompensation(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    // A missing table is reported by the process-wide lookup, once per id.
    const auto found = m_compensation.find(name);
    // The map compares with std::less<>, so the string_view is looked up without building a
    // string. The pointer stays valid as long as the entry is in the map.
    return found == m_compensation.end() ? nullptr : &found->second;
}

std::shared_lock<std::shared_mutex> RavelinApp::AcquireSharedLock()
{
    // Qualified because the bare name would find this member function, which would then call
    // itself without end.
    return qel::AcquireSharedLock();
}

bool RavelinApp::IsDeviceRefreshPending() const
{
    // No loader counts as a pending refresh, so the answer is true until StartDeviceLoader has
    // made one.
    return !m_loader || m_loader->IsRefreshPending();
}

void RavelinApp::RequestDeviceRefresh()
{
    MainFrame* frame = m_mainFrame.load();
    // Without a main window the scheduler is passed as null, which counts as idle. A refusal is
    // logged there, and the result is not passed on to the caller.
    AskForDeviceRefresh(m_loader.get(), frame ? frame->taskScheduler : nullptr);
}

void RavelinApp::RefreshDeviceStatus(bool force)
{
    // Asked before `force` is tested, so a forced call takes up the loader's change report too. A
    // timer tick without a change stops below and does not lock the registry and rebuild the line
    // five times a second.
    const bool changed = m_loader && m_loader->TakeDevicesChanged();
    if (!force && !changed)
        return;
    if (MainFrame* frame = m_mainFrame.load())
        frame->SetStatusLine(BuildDeviceStatusText(CollectRegisteredModels()));
}

void RavelinApp::ShowStatusText(const std::string& text)
{
    // The loader thread reports here, and the toolkit may only be touched
    // from the GUI thread.
    CallAfter([this, text] {
        if (MainFrame* frame = m_mainFrame.load())
            frame->SetStatusLine(text);
    });
}

void RavelinApp::LoadVisaAddresses()
{
    m_manualVisa.Load(DataFile("visa_addresses"));
}

void RavelinApp::SaveVisaAddresses()
{
    // Must name the same file as LoadVisaAddresses, or the saved addresses would not come back at
    // the next start.
    m_manualVisa.Save(DataFile("visa_addresses"));
}

void RavelinApp::SaveVisaPreference(std::string_view stem)
{
    m_visaPreference = std::string(stem);
    // This only stores the choice. Start reads the file and applies it, so the new preference
    // takes effect at the next launch.
    fs::WriteFile(DataFile("visapref"), stem);
}

std::vector<std::string> RavelinApp::GetVisaResources() const
{
    return MergeVisaResources(Visa::FindResources(kVisaResourceExpression), m_manualVisa.Get());
}

// The event is not skipped, so the default handling that would destroy the frame does not run.
// After a veto the program goes on with its locks and windows untouched.
void RavelinApp::OnMainFrameClose(wxCloseEvent& event)
{
    if (VetoCloseForUnsavedProjects(event, GetProjectPages()))
        return;
    LogInfo("Terminating Ravelin 2...");
    // Released by hand because _exit runs no destructors that could do it. The flags limit this to
    // locks that were taken.
    if (m_ownsRunning)
        m_runningMutex->unlock();
    if (m_ownsGeneration1)
        m_generation1Mutex->unlock();
    if (MainFrame* frame = m_mainFrame.load())
        frame->Hide();
    // The loader, its helpers, task threads and the network workers are
    // still running: no static teardown may run under them, and none is
    // waited for.
    ShutdownCoreForExit();
    _exit(0);
}

bool RavelinApp::OnExceptionInMainLoop()
{
    try
    {
        // Rethrows the exception wxWidgets is handling to find out its type. Only an Error is
        // handled here; any other type passes on out of this function.
        throw;
    }
    catch (const Error&)
    {
        // Called for the fatal line it logs; the text it returns for the user is not shown on this
        // path.
        ReportEscapedException();
        WriteCrashReport();
    }
    // Tells wxWidgets to leave the main loop instead of going on with the next event.
    return false;
}

void RavelinApp::OnUnhandledException()
{
    // Needs the exception to be still in handling, since ReportEscapedException rethrows it to
    // read its text.
    const std::string text = ReportEscapedException();
    wxMessageBox(FromUtf8(text), wxMessageBoxCaptionStr, wxOK);
    WriteCrashReport();
}

int RavelinApp::FilterEvent(wxEvent& event)
{
    // wxWidgets calls this filter before an event's own handlers, so the log line comes ahead of
    // whatever the event sets off. Events without a description leave no line.
    if (const auto line = DescribeUiEvent(event))
        LogInfo(*line);
    // Lets normal processing go on; another result would end the event here and its handlers would
    // not run.
    return Event_Skip;
}

} // namespace qel
