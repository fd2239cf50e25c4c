#pragma once

#include <algorithm>
#include <cstddef>

namespace qel::detail {

// The capacity a reply's buffer grows to so that `needed` bytes fit, for a
// reply that may grow to `cap`: doubling while the reply is short; past a
// megabyte it gets room up to the cap at once. Pages cost memory only once
// bytes land in them, and no later growth copies what came, which would
// hold the call past its deadline for as long as the copy takes.
inline std::size_t GrownReplyCapacity(std::size_t needed, std::size_t capacity, std::size_t cap)
{
    constexpr std::size_t LongReply = std::size_t{1} << 20;
    const std::size_t doubled = std::max(needed, 2 * capacity);
    return doubled > LongReply ? std::max(needed, cap) : doubled;
}

} // namespace qel::detail
