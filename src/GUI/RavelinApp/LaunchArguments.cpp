#include "GUI/RavelinApp/LaunchArguments.h"

#include "RVL/Base/Log.h"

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
            if (argument == "--p" || argument == "-project")
                mode = Mode::Projects;
            else if (argument == "--ad" || argument == "-assetdir")
                mode = Mode::AssetDirectory;
            else if (argument == "--d" || argument == "-debug")
                result.debug = true;
            else if (argument == "-test-crash")
                result.testCrash = true;
            else
                LogError("Unrecognized launch argument: {}", argument);
            continue;
        }
        if (mode == Mode::Projects)
            result.projects.push_back(argument);
        else
            result.assetDirectory = argument;
    }
    return result;
}

} // namespace qel
