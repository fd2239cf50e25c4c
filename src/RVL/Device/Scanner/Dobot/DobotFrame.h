#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Bytes of a Magician frame around its parameters: the two header bytes,
// the length, the id, the control byte and the checksum.
inline constexpr std::size_t DobotFrameOverhead = 6;
inline constexpr std::uint8_t DobotFrameHeaderByte = 0xAA;

// A request frame: header, length, id, control (bit 0 write, bit 1 queued),
// the parameters and the negated 8-bit sum of id, control and parameters.
// Parameter blocks longer than 253 bytes do not fit the length byte.
std::string BuildDobotFrame(std::uint8_t id, bool write, bool queued, std::string_view parameters);

// The part of a reply after its three header bytes, as it was read for the
// length byte `length`: the id, the control byte, the parameters and the
// checksum, or nothing when the arm fell silent. Copies at most out.size()
// parameter bytes and returns how many; nullopt when nothing arrived or the
// reply answers another request. The checksum is not examined: the arm is
// the only peer on its port and a torn frame shows as a wrong id or a
// time-out.
std::optional<std::size_t> CopyDobotReplyParameters(std::uint8_t requestId, std::uint8_t length,
                                                    std::span<const std::uint8_t> body,
                                                    std::span<std::uint8_t> out);

} // namespace qel
