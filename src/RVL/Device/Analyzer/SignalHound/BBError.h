#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace qel {

// A failure status of the BB60 library, with the library's text for it.
class BBError : public std::exception
{
public:
    explicit BBError(std::int32_t status);
    const char* what() const noexcept override { return m_text.c_str(); }
    std::int32_t Status() const noexcept { return m_status; }

private:
    std::int32_t m_status;
    std::string m_text;
};

} // namespace qel
