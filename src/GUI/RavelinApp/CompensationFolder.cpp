#include "GUI/RavelinApp/CompensationFolder.h"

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

} // namespace qel
