/*
 * Serves reads of any size from a pipe that is fetched one packet at a time, keeping the surplus
 * in m_pending. With 64-byte packets, a 6-byte read that fetches a full packet leaves 58 bytes for
 * later reads.
 */
#include "RVL/Device/Scanner/Linkora/LinkoraPacketReader.h"

#include <algorithm>

namespace qel {

LinkoraPacketReader::LinkoraPacketReader(std::size_t packetSize) : m_packet(std::max<std::size_t>(packetSize, 1)) {}

LinkoraTransfer LinkoraPacketReader::Read(unsigned char* buffer, std::size_t count, const Fetch& fetch)
{
    std::size_t copied = Take(buffer, count);
    if (copied == count)
        return copied;
    const LinkoraTransfer fetched = fetch(m_packet);
    if (fetched) {
        const std::size_t size = std::min(*fetched, m_packet.size());
        // Take came up short, so m_pending is empty here and never grows beyond one packet.
        m_pending.insert(m_pending.end(), m_packet.begin(), m_packet.begin() + static_cast<std::ptrdiff_t>(size));
        copied += Take(buffer + copied, count - copied);
    } else if (copied == 0) {
        return fetched;
    }
    return copied;
}

std::size_t LinkoraPacketReader::Take(unsigned char* out, std::size_t count)
{
    const std::size_t n = std::min(count, m_pending.size());
    std::copy_n(m_pending.begin(), n, out);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

} // namespace qel
