#include "RVL/Base/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace qel {

Error::Error(std::source_location location)
    : m_location(location), m_text("unspecified error")
{
}

Error::Error(std::string_view message, std::source_location location)
    : m_location(location), m_text(fmt::format("({1}) {0}", message, location.line()))
{
}

Error::~Error() = default;

const char* Error::what() const noexcept
{
    return m_text.c_str();
}

std::string GetSystemErrorText(int code)
{
    // glibc answers "Unknown error N" for numbers it has no text for; that
    // is no system text, so it becomes empty like an unknown Windows code.
    std::string text = std::system_category().message(code);
    if (text.rfind("Unknown error", 0) == 0)
        return {};
    return text;
}

std::string GetLastErrorText()
{
    return GetSystemErrorText(errno);
}

Error MakeSystemError(int code, std::source_location location)
{
    return Error(GetSystemErrorText(code), location);
}

Error MakeLastError(std::source_location location)
{
    const int code = errno; // read before anything can change it
    return Error(GetSystemErrorText(code), location);
}

std::string HResultMessage(std::int32_t hr)
{
    const auto code = static_cast<std::uint32_t>(hr);
    char buf[32];
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
        std::snprintf(buf, sizeof buf, "IDispatch error #%d", static_cast<int>(code - 0x80040200u));
    else
        std::snprintf(buf, sizeof buf, "Unknown error 0x%0lX", static_cast<unsigned long>(code));
    return buf;
}

} // namespace qel
