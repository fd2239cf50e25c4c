/*
 * Collects a reply of unknown length from repeated reads of a fixed size. One deadline covers them
 * all and each read is given what is left of it; a read of zero bytes or the end of the time
 * finishes the reply.
 */
#include "RVL/Visa/Connection.h"

#include "RVL/Base/Log.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace qel {

std::string Connection::ReadAll(std::chrono::nanoseconds timeout)
{
    return ReadPieces(1024, timeout);
}

std::string Connection::ReadPieces(std::size_t piece, std::chrono::nanoseconds timeout)
{
    // A negative time-out counts as zero, and then nothing is read.
    const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::nanoseconds(0));
    auto remaining = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()); };
    std::string all;
    std::vector<char> chunk(piece);
    while (remaining().count() > 0)
    {
        const std::size_t n = Read(chunk.data(), piece, remaining());
        if (n == 0)
            break;
        if (all.size() + n > MaxReplySize)
        {
            // Read the rest to its end so that the next query does not get
            // its tail; nothing of it is a usable reply.
            all = std::string();
            while (remaining().count() > 0 && Read(chunk.data(), piece, remaining()) != 0)
            {
            }
            LogError("The device's reply is longer than {} bytes; it was dropped.", MaxReplySize);
            return all;
        }
        // Capacity grows in powers of two, 1025 bytes reserving 2048, so one-byte pieces do not
        // reallocate each time.
        if (all.size() + n > all.capacity())
            all.reserve(std::bit_ceil(all.size() + n));
        all.append(chunk.data(), n);
    }
    return all;
}

} // namespace qel
