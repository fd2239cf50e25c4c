/*
 * Builds Magician request frames and takes the parameters out of replies, working only on the
 * bytes passed in.
 */
#include "RVL/Device/Scanner/Dobot/DobotFrame.h"

#include <algorithm>
#include <stdexcept>

namespace qel {

std::string BuildDobotFrame(std::uint8_t id, bool write, bool queued, std::string_view parameters)
{
    // The length byte also counts id and control, so 253 parameter bytes make it 255, its maximum.
    if (parameters.size() > 253)
        throw std::invalid_argument("A Magician frame holds at most 253 parameter bytes.");
    const auto control = static_cast<std::uint8_t>((write ? 0x01 : 0x00) | (queued ? 0x02 : 0x00));
    std::string frame;
    frame.reserve(parameters.size() + DobotFrameOverhead);
    frame.push_back(static_cast<char>(DobotFrameHeaderByte));
    frame.push_back(static_cast<char>(DobotFrameHeaderByte));
    frame.push_back(static_cast<char>(parameters.size() + 2));
    frame.push_back(static_cast<char>(id));
    frame.push_back(static_cast<char>(control));
    frame.append(parameters);
    // Header and length stay outside the sum. Reading id 10 without parameters sums to 10 and ends
    // in 0xF6, which brings the total to 0 modulo 256.
    std::uint8_t sum = static_cast<std::uint8_t>(id + control);
    for (char c : parameters)
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(-sum)));
    return frame;
}

std::optional<std::size_t> CopyDobotReplyParameters(std::uint8_t requestId, std::uint8_t length,
                                                    std::span<const std::uint8_t> body,
                                                    std::span<std::uint8_t> out)
{
    if (body.empty() || body[0] != requestId)
        return std::nullopt;
    // Must come before the subtractions below, which would wrap around for smaller values.
    if (length < 2 || body.size() < 3)
        return 0;
    // Never past what was read, whatever the length byte announced; the
    // last byte read is the checksum.
    const std::size_t available = std::min<std::size_t>(length - 2u, body.size() - 3u);
    const std::size_t count = std::min(available, out.size());
    std::copy_n(body.begin() + 2, count, out.begin());
    return count;
}

} // namespace qel
