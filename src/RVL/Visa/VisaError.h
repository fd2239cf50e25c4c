#pragma once

#include <cstdint>
#include <stdexcept>

namespace qel {

// A VISA call that ended with an error status. The text is the VISA
// library's own description of the status.
class VisaError : public std::runtime_error
{
public:
    explicit VisaError(std::int32_t status);

    std::int32_t Status() const noexcept { return m_status; }

private:
    std::int32_t m_status;
};

} // namespace qel
