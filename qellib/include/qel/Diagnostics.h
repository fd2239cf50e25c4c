#pragma once

#include <string>
#include <string_view>

#include "qel/Export.h"

namespace qel {

enum class LogLevel : int {
    Information = 0,
    Verbose = 1,
    Warning = 2,
    Error = 3,    // a failure the library recovers from
    Critical = 4, // a worker of the I/O context failed
};

// Writes the text and an end-of-line to standard output and flushes it.
QEL_API void LogMessage(std::string_view text, LogLevel level);

// Throws std::runtime_error(message) when the condition is false.
QEL_API void Assert(bool condition, const char* message);

// Names the calling thread (the system keeps at most 15 bytes of it).
QEL_API void SetThreadName(std::string_view name);
// The calling thread's name, empty when it cannot be read.
QEL_API std::string GetThreadName();

// Text handed to and received from the system. On this platform the system
// speaks UTF-8, so the conversions only validate: both throw
// std::range_error("bad conversion") on text that is not strict UTF-8
// (overlong forms, surrogates and code points above U+10FFFF are refused).
using os_string = std::string;
using os_string_view = std::string_view;
QEL_API std::string os_to_utf8(os_string_view text);
QEL_API os_string utf8_to_os(std::string_view text);

} // namespace qel
