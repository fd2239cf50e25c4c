#pragma once

#include <cstdint>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace qel {

// The application's one exception type: a message plus where it was raised.
// The text reads "(line) message"; the line comes first so that a user
// reporting an error hands us the place to look.
class Error : public std::exception
{
public:
    explicit Error(std::source_location location = std::source_location::current());
    Error(std::string_view message, std::source_location location = std::source_location::current());

    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override;

    const char* what() const noexcept override;

    const std::source_location& Location() const noexcept { return m_location; }
    const std::string& Text() const noexcept { return m_text; }

private:
    std::source_location m_location;
    std::string m_text;
};

// Text of a system error number (errno on this platform); empty when the
// system has none.
std::string GetSystemErrorText(int code);
// Text of the calling thread's last system error (errno).
std::string GetLastErrorText();
Error MakeSystemError(int code, std::source_location location = std::source_location::current());
Error MakeLastError(std::source_location location = std::source_location::current());
// Text of a COM-style result code. No system table exists here, so only the
// fallback texts are produced.
std::string HResultMessage(std::int32_t hr);

} // namespace qel
