#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "RVL/Device/Scanner/Linkora/LinkoraUsb.h"

namespace qel {

// Reads of a bulk IN pipe in whole packets: the board may send more than a
// request asks for, and what a short read leaves of a packet is handed out
// by the next read instead of being lost.
class LinkoraPacketReader
{
public:
    // Receives at most one packet into the buffer (sized to hold one).
    using Fetch = std::function<LinkoraTransfer(std::span<unsigned char> packet)>;

    explicit LinkoraPacketReader(std::size_t packetSize);

    // Copies up to `count` bytes: first what is left of earlier packets,
    // then, when that is not enough, from one fetched packet. A failed fetch
    // is reported only when it leaves the read empty.
    LinkoraTransfer Read(unsigned char* buffer, std::size_t count, const Fetch& fetch);

    std::size_t Pending() const noexcept { return m_pending.size(); }

private:
    std::size_t Take(unsigned char* out, std::size_t count);

    std::vector<unsigned char> m_packet;
    std::vector<unsigned char> m_pending;
};

} // namespace qel
