#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qel {

// Cuts the feedback byte stream into packets. The stream may start in the
// middle of a packet and may carry damaged packets; the check value at byte
// 48 of every packet is what the assembler synchronises on.
class DobotFeedbackAssembler
{
public:
    using PacketSink = std::function<void(const std::uint8_t* packet)>;

    // Appends the bytes and hands every valid packet, in order, to the sink.
    void Feed(std::span<const std::uint8_t> bytes, const PacketSink& sink);
    // Forgets what is buffered (the stream broke or went quiet).
    void Clear() { m_buffer.clear(); }
    std::size_t Buffered() const { return m_buffer.size(); }

private:
    std::vector<std::uint8_t> m_buffer;
};

} // namespace qel
