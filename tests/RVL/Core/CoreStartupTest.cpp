/*
 * Checks start-up and shutdown of the program's core: the data folder and its permissions, the log
 * file, VISA, the graphics layer and the library context. Each case points XDG_DATA_HOME into a
 * temporary folder and then forks, so the child inherits the setting while the process-wide state
 * it creates ends with it. A case reports by returning text from the child, an empty string
 * meaning success. Where a case switches VISA off, it does so before calling InitCore or
 * StartCore.
 */
#include "RVL/Core/CoreStartup.h"

#include "CoreChild.h"
#include "RVL/Base/Error.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/GraphicsState.h"
#include "RVL/Visa/Visa.h"
#include "RVL/Visa/VisaLibrary.h"
#include "qel/Context.h"
#include "support/GlContext.h"
#include "support/ScpiSimulator.h"
#include "support/TempDir.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// Has to agree with the path InitCore uses below XDG_DATA_HOME, since the tests look there for the
// log file and the folder modes.
std::string DataFolderUnder(const std::string& xdg)
{
    return xdg + "/QEL Technologies/Ravelin2";
}

// Returns the permission bits with setuid, setgid and sticky. A failed stat gives all bits set,
// which no masked mode can equal, so a missing path never passes for 0700.
unsigned ModeOf(const std::string& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return ~0u;
    return info.st_mode & 07777;
}

// GetContext throws while no context runs, so the exception is the answer here and not an error.
bool ContextRuns()
{
    try
    {
        (void)GetContext();
        return true;
    }
    catch (const std::runtime_error&)
    {
        return false;
    }
}

// While it lives, XDG_DATA_HOME names a file where the data base folder
// should be: nothing can be made below it, so start-up fails early.
struct BlockedDataHome
{
    BlockedDataHome() { std::ofstream(tmp / "blocked") << "x"; }

    // Declared before xdg, whose initialiser uses it; xdg is also destroyed first, while the
    // folder still exists.
    test::TempDir tmp;
    test::ScopedEnv xdg{"XDG_DATA_HOME", tmp / "blocked"};
};

TEST(InitCore, UncreatableDataFolderThrowsBeforeAnyLogFileIsOpened)
{
    const BlockedDataHome blocked;
    test::InForkedChild([&]() -> std::string {
        SetVisaPreference("none");
        try
        {
            InitCore(false);
            return "InitCore did not throw";
        }
        catch (const Error& e)
        {
            if (std::string(e.what()).find("Failed to create save directory") == std::string::npos)
                return std::string("unexpected error text: ") + e.what();
        }
        // spdlog::get gives null for a name that was never registered.
        if (spdlog::get("RVL"))
            return "the program's logger was set up";
        // Searches everything below the temporary folder, so a log file written to an unexpected
        // place is found too.
        for (const auto& entry : stdfs::recursive_directory_iterator(blocked.tmp.Path()))
            if (entry.path().filename() == "ravelin.log")
                return "a log file exists: " + entry.path().string();
        if (Visa::IsLoaded())
            return "VISA was initialised after the failure";
        return {};
    });
}

TEST(InitCore, DataFolderAndItsMissingParentsArePrivateWhateverTheUmask)
{
    // Folders made with mode 0777 would end as 0777 under umask 0 and as 0755 under 022, so 0700
    // in both runs shows that the mode does not depend on the umask.
    for (const mode_t mask : {mode_t{0}, mode_t{022}})
    {
        SCOPED_TRACE(fmt::format("umask {:03o}", mask));
        test::TempDir tmp;
        // This folder does not exist yet, so InitCore has to create three levels, and each of them
        // is checked.
        test::ScopedEnv xdg("XDG_DATA_HOME", tmp / "share");
        test::InForkedChild([&]() -> std::string {
            ::umask(mask);
            SetVisaPreference("none");
            InitCore(false);
            const std::string folder = DataFolderUnder(tmp / "share");
            for (const std::string& path : {tmp / "share", tmp / "share/QEL Technologies", folder})
                if (ModeOf(path) != 0700)
                    return fmt::format("{} has mode {:o}", path, ModeOf(path));
            return {};
        });
    }
}

TEST(InitCore, FlagClearSetsUpFolderLogAndVisaButNoGraphics)
{
    test::TempDir tmp;
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.Path());
    test::InForkedChild([&]() -> std::string {
        // No VISA preference is set here, unlike in the other InitCore tests, because this one
        // expects VISA to load.
        InitCore(false);
        spdlog::default_logger()->flush();
        if (!stdfs::is_regular_file(DataFolderUnder(tmp.Path()) + "/ravelin.log"))
            return "no log file in the data folder";
        if (!Visa::IsLoaded())
            return "VISA was not initialised";
        if (Graphics::IsLoaded())
            return "the graphics layer was loaded";
        return {};
    });
}

TEST(InitCore, VisaSwitchedOffStillStarts)
{
    test::TempDir tmp;
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.Path());
    test::InForkedChild([&]() -> std::string {
        SetVisaPreference("none");
        InitCore(false);
        if (Visa::IsLoaded())
            return "VISA loaded although switched off";
        if (!stdfs::is_regular_file(DataFolderUnder(tmp.Path()) + "/ravelin.log"))
            return "no log file in the data folder";
        return {};
    });
}

TEST(InitCore, FlagSetLoadsTheGraphicsLayer)
{
    test::TempDir tmp;
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.Path());
    test::InForkedChild([&]() -> std::string {
        std::string failure;
        // Created before InitCore(true) and kept until the lambda returns, because OpenGL calls
        // need a current context.
        auto context = test::GlContext::Create(4, 3, failure);
        if (!context)
        {
            const char* ci = std::getenv("CI");
            // Without a context the case counts as passed, unless CI is set to a non-empty value;
            // there a missing context is a failure.
            return ci && *ci ? "no OpenGL context: " + failure : std::string();
        }
        // The graphics layer reads its default shader from "assets" under
        // the working directory; the build names the repository it came
        // from, wherever the build folder lies.
        if (!stdfs::exists(test::AssetPath("default_vert.glsl")))
            return "no default shader in the repository's assets folder";
        // Only the child's working directory changes, so later tests keep theirs.
        stdfs::current_path(test::SourcePath(""));
        SetVisaPreference("none");
        InitCore(true);
        if (!Graphics::IsLoaded() || !Graphics::GetShader())
            return "the graphics layer was not loaded";
        return {};
    });
}

TEST(CoreStartup, StartRunsTheLibraryContextAndVisaAndShutdownReleasesBoth)
{
    test::TempDir tmp;
    test::ScopedEnv xdg("XDG_DATA_HOME", tmp.Path());
    test::InForkedChild([&]() -> std::string {
        test::ScpiSimulator instrument;
        StartCore(false);
        if (!ContextRuns())
            return "the library context does not run after start-up";
        // The session is left open on purpose: ShutdownCore has to end it, and the check
        // afterwards needs one that was valid before.
        const Visa::Handle session = Visa::Open(instrument.ResourceName());
        if (!Visa::IsSessionValid(session))
            return "no VISA session after start-up";
        ShutdownCore();
        if (ContextRuns())
            return "the library context still runs after shutdown";
        if (Visa::IsSessionValid(session))
            return "the VISA session survived shutdown";
        return {};
    });
}

TEST(CoreStartup, FailedStartReleasesTheLibraryContext)
{
    const BlockedDataHome blocked;
    test::InForkedChild([&]() -> std::string {
        SetVisaPreference("none");
        try
        {
            StartCore(false);
            return "StartCore did not throw";
        }
        catch (const Error&)
        {
        }
        // The child makes no ShutdownCore call after the exception, so StartCore itself must have
        // released the context.
        if (ContextRuns())
            return "the library context still runs after the failed start";
        return {};
    });
}

} // namespace
} // namespace qel
