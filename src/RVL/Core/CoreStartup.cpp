#include "RVL/Core/CoreStartup.h"

#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Filesystem/Locations.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Visa/Visa.h"
#include "qel/Context.h"

namespace qel {

namespace {

// The data folder holds logs, crash reports and instrument settings of one
// user: private to that user, as the base-directory rule asks.
constexpr unsigned kDataFolderMode = 0700;

} // namespace

void InitCore(bool loadGraphics)
{
    fs::MakeDirectory(GetAppDataDirectory(), kDataFolderMode);
    InitLogging();
    // Without a VISA library the program runs without SCPI instruments.
    (void)Visa::Init();
    if (loadGraphics)
        Graphics::Load();
}

void StartCore(bool loadGraphics)
{
    InitializeContext();
    try
    {
        InitCore(loadGraphics);
    }
    catch (...)
    {
        Visa::Shutdown();
        ShutdownContext();
        throw;
    }
}

void ShutdownCore()
{
    ShutdownCoreForExit();
    ShutdownContext();
}

void ShutdownCoreForExit()
{
    Visa::Shutdown();
    StopLogging();
}

} // namespace qel
