#pragma once

#include <exception>

namespace qel {

// Thrown by a driver when the user chose to stop the scan in a driver prompt.
// Scan tasks do not retry after it; the scheduler marks the task cancelled.
class ScanCancelledException : public std::exception
{
public:
    const char* what() const noexcept override { return "Scan cancelled by user"; }
};

} // namespace qel
