#pragma once

#include <string>
#include <vector>

namespace qel {

// What the command line asks of the application.
struct LaunchArguments
{
    std::vector<std::string> projects;
    std::string assetDirectory;
    bool debug = false;
    bool testCrash = false;
};

// Reads the arguments after the program name, each option looked up in the
// launch option table. Plain arguments go to the current mode: project files
// at first and again after the project option, the asset folder after the
// asset-directory option (the last one wins). An unknown option is logged
// as an error and skipped.
LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments);

} // namespace qel
