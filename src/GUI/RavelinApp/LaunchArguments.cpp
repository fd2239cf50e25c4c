/*
 * Sorts the command line into project files, an asset folder and two switches, by a mode that
 * options change and plain arguments follow.
 */
#include "GUI/RavelinApp/LaunchArguments.h"

#include "RVL/Base/Log.h"
#include "RVL/Core/GlobalTables.h"

namespace qel {

LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments)
{
    LaunchArguments result;
    enum class Mode
    {
        Projects,
        AssetDirectory,
    } mode = Mode::Projects;
    for (const auto& argument : arguments)
    {
        if (argument.starts_with('-'))
        {
            const auto option = FindLaunchOption(argument);
            if (!option)
                LogError("Unrecognized launch argument: {}", argument);
            else if (*option == LaunchOption::ProjectFiles)
                mode = Mode::Projects;
            else if (*option == LaunchOption::AssetDirectory)
                mode = Mode::AssetDirectory;
            else if (*option == LaunchOption::DebugDevices)
                result.debug = true;
            else if (*option == LaunchOption::TestCrash)
                result.testCrash = true;
            continue;
        }
        // A mode lasts until another option changes it, not for one argument: after the
        // asset-directory option, the plain arguments a and b both land here, b replaces a, and
        // neither becomes a project.
        if (mode == Mode::Projects)
            result.projects.push_back(argument);
        else
            result.assetDirectory = argument;
    }
    return result;
}

} // namespace qel
