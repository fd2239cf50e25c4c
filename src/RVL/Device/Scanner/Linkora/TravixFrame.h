#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/error_category.hpp>
#include <boost/system/error_code.hpp>

namespace qel {

// Failures of the Travix R command exchange; 0 is success.
enum class TravixError : int
{
    Success = 0,
    BadEcho = 1,
    InvalidLength = 2,
    Unresponsive = 3,
};

class TravixErrorCategory final : public boost::system::error_category
{
public:
    const char* name() const noexcept override { return "Travix"; }
    std::string message(int value) const override;
    static const TravixErrorCategory& Instance() noexcept;
};

boost::system::error_code MakeTravixError(TravixError error) noexcept;

// What the board tells about itself in reply to '6'; the first string is
// its serial number.
struct TravixIdentity
{
    std::array<std::string, 4> strings;
};

// Frames in both directions: STX 00 LEN command payload checksum ETX, LEN
// counting the command and its payload.
constexpr std::uint8_t TravixStx = 0x02;
constexpr std::uint8_t TravixEtx = 0x03;
// The largest frame: LEN 254 plus five framing bytes (the reader's buffer
// keeps room for LEN 255, which it refuses).
constexpr std::size_t TravixFrameCapacity = 3 + 256;

// The low 8 bits of the sum of the frame's bytes from offset 1 through the
// end of the payload.
std::uint8_t TravixChecksum(const std::uint8_t* frame, std::size_t payloadEnd) noexcept;

// The whole request frame for a command and its payload (at most 253 bytes).
std::string BuildTravixFrame(char command, std::string_view payload);

// Whether `reply` (as read, LEN + 5 bytes) answers `request`: same byte 1,
// same command, a checksum that matches and ETX after it.
bool IsAcceptedTravixReply(std::string_view request, std::string_view reply) noexcept;

// The hardware id of an accepted 'c' reply; InvalidLength when it is short.
boost::system::error_code DecodeTravixInfoReply(std::string_view reply, std::uint16_t& hardwareId);

// The identity of an accepted '6' reply. The count the board announces is
// checked against the bytes that arrived: a negative count or one beyond
// them is invalid_argument.
boost::system::error_code DecodeTravixIdentityReply(std::string_view reply, TravixIdentity& identity);

// Parses the identity bytes: the plain form ('#', version 2 and four
// length-prefixed strings) or the enciphered record. Fewer than four bytes
// that are not plain are invalid_argument.
boost::system::error_code ParseTravixIdentity(std::string_view bytes, TravixIdentity& identity);

} // namespace qel
