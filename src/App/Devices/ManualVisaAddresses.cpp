/*
 * Turns address text into a list and back, guards the hand-added list with a lock and merges it
 * with searched resources. Load reads and parses before it takes the lock, and Save formats a copy
 * from Get, so slow file work holds up no thread that wants the list.
 */
#include "App/Devices/ManualVisaAddresses.h"

#include <algorithm>
#include <array>
#include <utility>

#include "App/Project/AtomicFile.h"
#include "RVL/Base/Serialization/ByteSink.h"
#include "RVL/Filesystem/Directory.h"

namespace qel {

std::vector<std::string> ParseVisaAddresses(std::string_view content)
{
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // With `<=`, empty content or a final "\n" gives one more turn in which end equals start and
    // nothing is added. For "A\n\nB" (size 4) the turns take A at 0, skip the empty span at 2 and
    // take B at 3; start then becomes 5 and the loop ends.
    while (start <= content.size())
    {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        if (end > start)
            addresses.emplace_back(content.substr(start, end - start));
        start = end + 1;
    }
    return addresses;
}

std::string FormatVisaAddresses(const std::vector<std::string>& addresses)
{
    std::string text;
    for (const auto& address : addresses)
    {
        text += address;
        text += '\n';
    }
    return text;
}

std::vector<std::string> ManualVisaAddresses::Get() const
{
    std::lock_guard lock(m_mutex);
    return m_addresses;
}

void ManualVisaAddresses::Replace(std::vector<std::string> addresses)
{
    std::lock_guard lock(m_mutex);
    m_addresses = std::move(addresses);
}

void ManualVisaAddresses::Load(std::string_view path)
{
    std::vector<std::string> addresses;
    try
    {
        addresses = ParseVisaAddresses(fs::ReadEntireFile(path));
    }
    catch (...)
    {
        // No file yet: no manual addresses.
    }
    Replace(std::move(addresses));
}

void ManualVisaAddresses::Save(std::string_view path) const
{
    const std::string text = FormatVisaAddresses(Get());
    try
    {
        ReplaceFileAtomically(path, [&text](ByteSink& sink) { sink.Append(text); });
    }
    catch (const std::exception&)
    {
        // The list stays as edited; the next save tries again.
    }
}

std::vector<std::string> MergeVisaResources(std::vector<std::string> found, const std::vector<std::string>& manual)
{
    found.insert(found.end(), manual.begin(), manual.end());
    std::sort(found.begin(), found.end());
    // unique drops only equal neighbours, so the sort has to come first. Texts are compared
    // exactly: two different names of one instrument both stay.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string VisaLibraryForPreference(std::string_view stem)
{
    // The stems name the libraries of the first platform; here they stand
    // for the libraries of the same vendors.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> table{{
        {"agvisa32", "libiovisa.so"},
        {"nivisa64", "libvisa.so.7"},
        {"none", "none"},
    }};
    for (const auto& [key, library] : table)
        if (key == stem)
            return std::string(library);
    return std::string(stem);
}

} // namespace qel
