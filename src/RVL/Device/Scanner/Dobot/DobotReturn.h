#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One reply of the E6 dashboard, "errorId,{values},Command(arguments);".
struct DobotReturn
{
    std::int32_t errorId = -1;
    std::vector<std::string> values;
    std::string command;
    std::vector<std::string> arguments;
};

// Reads a dashboard reply. Only the first ",", "{", "}", "(" and ")" of the
// whole text are structure, so braces nested inside the values stay values.
// Throws std::invalid_argument when no error identifier can be read.
DobotReturn DeserialiseDobotReturn(std::string_view reply);

// A motion reply the controller took: error 0 and at least one value (the
// identifier under which the motion is queued).
bool IsAcceptedReply(const DobotReturn& reply);

// The controller's command identifier in a value: an unsigned decimal number
// at the start of the text; nothing when it does not start with one or does
// not fit 64 bits.
std::optional<std::uint64_t> ParseCommandId(std::string_view value);

} // namespace qel
