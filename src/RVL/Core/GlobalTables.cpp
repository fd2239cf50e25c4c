/*
 * Serves shared lookups from small tables: a fixed one for command-line arguments, and two values
 * built on first use. Those are function-local statics, so concurrent first calls build them once
 * and the returned references stay valid until the statics are destroyed at exit.
 */
#include "RVL/Core/GlobalTables.h"

#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "RVL/System/Version.h"

#include <fmt/format.h>

namespace qel {

namespace {

struct LaunchOptionEntry
{
    std::string_view argument;
    LaunchOption option;
};

constexpr std::array<LaunchOptionEntry, 7> kLaunchOptions{{
    {"--p", LaunchOption::ProjectFiles},
    {"-project", LaunchOption::ProjectFiles},
    {"--ad", LaunchOption::AssetDirectory},
    {"-assetdir", LaunchOption::AssetDirectory},
    {"--d", LaunchOption::DebugDevices},
    {"-debug", LaunchOption::DebugDevices},
    {"-test-crash", LaunchOption::TestCrash},
}};

} // namespace

const std::string& GetUpdateNotice()
{
    static const std::string notice = fmt::format("{}\n\nYour version has been updated.\n", GetVersionString());
    return notice;
}

std::optional<LaunchOption> FindLaunchOption(std::string_view argument)
{
    // Exact, case-sensitive match of the whole argument: "-debug" gives DebugDevices, while
    // "-Debug" or "--debug" gives no value.
    for (const LaunchOptionEntry& entry : kLaunchOptions)
        if (entry.argument == argument)
            return entry.option;
    return std::nullopt;
}

const std::array<Colour, 5>& GetCellStateColours()
{
    static const std::array<Colour, 5> colours = [] {
        std::array<Colour, 5> made;
        // The position is the state's number, so entry 3 is the fill of state 3.
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = GetCellStateInfo(static_cast<ScannerCellState>(i)).fillColor;
        return made;
    }();
    return colours;
}

} // namespace qel
