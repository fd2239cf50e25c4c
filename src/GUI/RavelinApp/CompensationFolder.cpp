#include "GUI/RavelinApp/CompensationFolder.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"

namespace qel {

std::map<std::string, ProbeCompensation, std::less<>> LoadCompensationFolder(std::string_view folder)
{
    std::map<std::string, ProbeCompensation, std::less<>> tables;
    std::size_t count = 0;
    for (const auto& item : fs::GetDirectoryItems(folder))
    {
        try
        {
            ProbeCompensation table = ParseProbeCompensation(fs::ReadEntireFile(fmt::format("{}/{}", folder, item)));
            const std::string id = table.compensationId;
            tables.try_emplace(id, std::move(table));
            ++count;
        }
        catch (const std::exception& e)
        {
            LogFail("compensation failed to load: {}", e.what());
        }
    }
    LogSuccess("Loaded {} calibration files", count);
    return tables;
}

std::string MissingCompensationMessage(std::string_view id, MissingCompensationUse use)
{
    // Only a positioner that reports its probe gives a scan a table to
    // name; an installed table cannot help such a scan, so the words differ.
    const bool named = !id.empty();
    std::string problem = "This scan names no probe compensation table.";
    if (named)
    {
        // The full path, since the relative name says nothing about which
        // installation (or --ad folder) the running program reads.
        std::error_code error;
        std::filesystem::path folder = std::filesystem::absolute(CompensationFolderName, error);
        if (error)
            folder = CompensationFolderName;
        problem = fmt::format("Probe compensation table \"{}\" is not installed in \"{}\".", id,
                              folder.lexically_normal().string());
    }
    switch (use)
    {
    case MissingCompensationUse::Export:
        return problem + "\n\nNothing was exported. " +
               (named ? "Install the table and restart the program, or untick \"Enable compensation\" to export the "
                        "values without compensation."
                      : "Untick \"Enable compensation\" to export the values without compensation.");
    case MissingCompensationUse::View:
        break;
    }
    return problem + " The scan is shown without compensation.";
}

} // namespace qel
