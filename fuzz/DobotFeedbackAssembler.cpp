// LIBS: rvl_device
// Any bytes ahead of the controller's feedback stream, fed in pieces of any
// size: every packet handed on is valid, less than one packet stays
// buffered after each piece, and the last of two clean packets that follow
// the bytes always arrives, whatever the bytes were.
#include "RVL/Device/Scanner/Dobot/DobotFeedbackAssembler.h"
#include "RVL/Device/Scanner/Dobot/DobotRealtimeFeedback.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

std::vector<std::uint8_t> CleanPacket(std::uint64_t id)
{
    using P = qel::DobotRealtimeFeedback;
    std::vector<std::uint8_t> packet(P::Size, 0);
    const std::uint16_t length = P::Size;
    std::memcpy(packet.data() + P::LengthOffset, &length, sizeof length);
    std::memcpy(packet.data() + P::CheckOffset, &P::CheckValue, sizeof P::CheckValue);
    std::memcpy(packet.data() + P::CommandIdOffset, &id, sizeof id);
    return packet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using P = qel::DobotRealtimeFeedback;
    if (size < 1)
        return 0;
    // First byte: the piece size of the reads (1 to 2048 bytes, in steps of 8).
    const std::size_t piece = 1 + static_cast<std::size_t>(data[0]) * 8;
    std::vector<std::uint8_t> stream(data + 1, data + size);
    constexpr std::uint64_t Marker = 0xC0FFEE;
    for (std::uint64_t id : {Marker - 1, Marker}) {
        const auto packet = CleanPacket(id);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }

    qel::DobotFeedbackAssembler assembler;
    std::uint64_t last = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        assembler.Feed(std::span(stream.data() + at, n), [&](const std::uint8_t* p) {
            if (!P::IsValid(p))
                std::abort();
            std::memcpy(&last, p + P::CommandIdOffset, sizeof last);
        });
        if (assembler.Buffered() >= P::Size)
            std::abort();
    }
    if (last != Marker)
        std::abort();
    return 0;
}
