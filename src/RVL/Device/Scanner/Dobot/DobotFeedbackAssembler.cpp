#include "RVL/Device/Scanner/Dobot/DobotFeedbackAssembler.h"

#include <string_view>

#include "RVL/Device/Scanner/Dobot/DobotRealtimeFeedback.h"

namespace qel {

namespace {

using Packet = DobotRealtimeFeedback;

// The check value as it appears on the wire.
constexpr char CheckBytes[] = {'\xEF', '\xCD', '\xAB', '\x89', '\x67', '\x45', '\x23', '\x01'};
constexpr std::string_view Check(CheckBytes, sizeof CheckBytes);
static_assert(Check.size() == 8);

// A check value that starts in the last seven bytes may still complete with
// the next read, and its packet began 48 bytes before it.
constexpr std::size_t KeptWithoutCheck = Packet::CheckOffset + Check.size() - 1;

} // namespace

void DobotFeedbackAssembler::Feed(std::span<const std::uint8_t> bytes, const PacketSink& sink)
{
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    std::size_t start = 0; // bytes before it are consumed; erased once at the end
    while (m_buffer.size() - start >= Packet::Size) {
        const std::uint8_t* window = m_buffer.data() + start;
        if (Packet::IsValid(window)) {
            sink(window);
            start += Packet::Size;
            continue;
        }
        const std::string_view rest(reinterpret_cast<const char*>(window), m_buffer.size() - start);
        const std::size_t k = rest.find(Check, 1);
        if (k == std::string_view::npos) {
            start = m_buffer.size() - KeptWithoutCheck;
            break;
        }
        if (k > Packet::CheckOffset)
            start += k - Packet::CheckOffset; // the packet of that check value starts the window
        else
            // A packet's tail, or a check value in place behind a wrong length
            // word: drop everything through the check value.
            start += k + Check.size();
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(start));
}

} // namespace qel
