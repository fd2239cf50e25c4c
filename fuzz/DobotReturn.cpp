// LIBS: rvl_device
// Any text as a reply of the E6 dashboard: either refused with
// std::invalid_argument, or read into a record whose items are all trimmed
// and whose values exist exactly when a "{" comes before the first "}".
// The command identifier rule and the alarm description read the values
// without failing, and describe every identifier at most once.
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner/Dobot/DobotAlarmTable.h"
#include "RVL/Device/Scanner/Dobot/DobotReturn.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

bool Trimmed(const std::string& item)
{
    constexpr std::string_view blanks = " \t\r\n";
    return item.empty() || (blanks.find(item.front()) == std::string_view::npos &&
                            blanks.find(item.back()) == std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qel::StopLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    qel::DobotReturn r;
    try {
        r = qel::DeserialiseDobotReturn(reply);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const auto open = reply.find('{');
    const auto close = reply.find('}');
    const bool braces = open != std::string_view::npos && close != std::string_view::npos && open < close;
    if (braces == r.values.empty())
        std::abort();
    for (const auto* list : {&r.values, &r.arguments})
        for (const std::string& item : *list)
            if (!Trimmed(item))
                std::abort();
    if (!Trimmed(r.command))
        std::abort();

    for (const std::string& value : r.values)
        (void)qel::ParseCommandId(value);
    const auto described = qel::DescribeAlarms(r.values, {});
    std::set<std::string_view> seen;
    for (std::size_t at = 0; !described.ids.empty() && at <= described.ids.size();) {
        std::size_t end = described.ids.find(", ", at);
        if (end == std::string::npos)
            end = described.ids.size();
        const std::string_view id(described.ids.data() + at, end - at);
        if (id.empty() || id == "0" || !seen.insert(id).second)
            std::abort();
        at = end + 2;
    }
    return 0;
}
