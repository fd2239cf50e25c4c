#include "RVL/Visa/Connection.h"

namespace qel {

std::string Connection::ReadAll(std::chrono::nanoseconds timeout)
{
    std::string all;
    char chunk[1024];
    while (std::size_t n = Read(chunk, sizeof chunk, timeout))
        all.append(chunk, n);
    return all;
}

} // namespace qel
