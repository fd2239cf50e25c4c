/*
 * Passes text writes to the buffer overloads and holds the deadline and buffer logic for replies
 * that end in a delimiter. A ReplyAssembly starts from the bytes kept in Leftover, then alternates
 * Room, which lends space for a transfer, with Commit, which searches what came. Finish hands out
 * the reply and puts the surplus back. Leftover has its own lock, and its generation number makes
 * bytes taken before a Clear vanish instead of coming back.
 */
#include "qel/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "AsioTransfer.h"
#include "ReplyCapacity.h"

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
    // The range is checked before the conversion, because a float outside int64_t has no defined
    // integer value. 0.25 seconds passes as 250000000 nanoseconds.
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

Leftover::Kept Leftover::TakeAll()
{
    std::lock_guard lock(lock_);
    return {std::exchange(bytes_, {}), generation_};
}

void Leftover::PutBack(std::string_view bytes, std::uint64_t generation)
{
    if (bytes.empty())
        return;
    std::lock_guard lock(lock_);
    // Bytes taken out arrived before whatever is kept now, so they return to the front.
    if (generation == generation_)
        bytes_.insert(0, bytes);
}

void Leftover::PutBack(std::string&& bytes, std::uint64_t generation)
{
    if (bytes.empty())
        return;
    std::lock_guard lock(lock_);
    if (generation != generation_)
        return;
    if (bytes_.empty())
        bytes_ = std::move(bytes);
    else
        bytes_.insert(0, bytes);
}

void Leftover::Clear()
{
    std::lock_guard lock(lock_);
    bytes_.clear();
    ++generation_;
}

ReplyAssembly::ReplyAssembly(char delimiter, Leftover::Kept start)
    : bytes_(std::move(start.bytes)), delimiter_(delimiter), generation_(start.generation)
{
    filled_ = bytes_.size();
    // Kept bytes may already hold a whole reply.
    Commit(0);
}

std::span<char> ReplyAssembly::Room(std::size_t most)
{
    if (scratch_)
        return {scratch_.get(), std::min(most, MaxStepBytes)};
    // As much as the buffer holds already, at least 512 and at most one
    // step, and never past the cap.
    const std::size_t spare = bytes_.capacity() - filled_;
    // With 900 of 1000 bytes filled the spare is 100, so up to 512 are lent and the buffer grows.
    // While no delimiter is found, Commit keeps filled_ below Cap or moves to scratch_, so there
    // is space left to lend.
    const std::size_t room = std::min({std::max<std::size_t>(spare, 512), MaxStepBytes, Cap - filled_, most});
    if (filled_ + room > bytes_.capacity())
        bytes_.reserve(GrownReplyCapacity(filled_ + room, bytes_.capacity(), Cap));
    // Lengthens the string without clearing the new bytes. They mean nothing until a transfer
    // fills them, so a Commit, of 0 if nothing came, must cut the string back before Finish.
    bytes_.resize_and_overwrite(filled_ + room, [](char*, std::size_t n) { return n; });
    return {bytes_.data() + filled_, room};
}

bool ReplyAssembly::Commit(std::size_t n)
{
    if (scratch_) {
        const std::string_view got(scratch_.get(), n);
        if (const auto pos = got.find(delimiter_); pos != std::string_view::npos) {
            afterDelimiter_.assign(got.substr(pos + 1));
            // The reply itself was dropped, so this marks the delimiter as found and is no length.
            end_ = 0;
        }
        return Complete();
    }
    filled_ += n;
    bytes_.resize(filled_);
    if (const auto pos = std::string_view(bytes_).find(delimiter_, searched_); pos != std::string_view::npos) {
        // With a semicolon as delimiter, the bytes OK;AB give end_ = 3: Finish returns the first
        // three and puts AB back.
        end_ = pos + 1;
        return true;
    }
    searched_ = filled_;
    if (filled_ >= Cap) {
        // Too long to be a reply: from here on it is only read to its end.
        bytes_ = std::string(); // frees it
        filled_ = searched_ = 0;
        scratch_ = std::make_unique_for_overwrite<char[]>(MaxStepBytes);
    }
    return false;
}

Result<std::string> ReplyAssembly::Finish(const boost::system::error_code& ec, Leftover& leftover)
{
    // The order decides the outcome: an overlong reply fails whatever ec says, and a complete one
    // succeeds even if the transfer ended in an error.
    if (scratch_) {
        leftover.PutBack(std::move(afterDelimiter_), generation_);
        return Fail(ReplyTooLong());
    }
    if (Complete()) {
        leftover.PutBack(std::string_view(bytes_).substr(end_), generation_);
        bytes_.resize(end_);
        return std::move(bytes_);
    }
    if (ec) {
        // The partial reply goes back, so a later read can still finish it.
        leftover.PutBack(std::move(bytes_), generation_);
        return Fail(ec);
    }
    return std::move(bytes_); // the transfer ended without an error and without the delimiter
}

} // namespace detail
} // namespace qel
