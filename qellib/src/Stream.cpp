#include "qel/Stream.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "AsioTransfer.h"

namespace qel {

Stream::~Stream() = default;

Result<std::uint64_t> Stream::Write(std::string_view text)
{
    return Write(text.data(), text.size());
}

FutureResult<std::uint64_t> Stream::WriteAsync(std::string_view text)
{
    return WriteAsync(text.data(), text.size());
}

namespace detail {

SteadyClock::time_point DeadlineAfter(float seconds)
{
    const auto now = SteadyClock::now();
    // NaN counts as no time at all; +inf and counts beyond the clock's range
    // saturate, so a huge time-out means "wait for ever".
    if (std::isnan(seconds) || seconds <= 0.0f)
        return now;
    const float nanoseconds = seconds * 1e9f;
    const auto headroom = SteadyClock::time_point::max() - now;
    if (!std::isfinite(nanoseconds) ||
        nanoseconds >= static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(headroom).count()))
        return SteadyClock::time_point::max();
    return now + std::chrono::duration_cast<SteadyClock::duration>(
                     std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)));
}

std::size_t Leftover::Take(void* destination, std::size_t maximum)
{
    std::lock_guard lock(lock_);
    const std::size_t n = std::min(maximum, bytes_.size());
    if (n > 0) {
        std::memcpy(destination, bytes_.data(), n);
        bytes_.erase(0, n);
    }
    return n;
}

std::string Leftover::TakeAll()
{
    std::lock_guard lock(lock_);
    return std::exchange(bytes_, {});
}

void Leftover::PutBack(std::string_view bytes)
{
    if (bytes.empty())
        return;
    std::lock_guard lock(lock_);
    bytes_.insert(0, bytes);
}

void Leftover::Clear()
{
    std::lock_guard lock(lock_);
    bytes_.clear();
}

} // namespace detail
} // namespace qel
