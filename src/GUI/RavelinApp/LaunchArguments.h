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

// Reads the arguments after the program name. Plain arguments go to the
// current mode: project files at first, after "--p"/"-project" again, the
// asset folder after "--ad"/"-assetdir" (the last one wins). Options are
// matched exactly; an unknown one is logged as an error and skipped.
LaunchArguments ParseLaunchArguments(const std::vector<std::string>& arguments);

} // namespace qel
