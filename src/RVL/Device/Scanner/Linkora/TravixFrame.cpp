/*
 * Builds and checks the frames exchanged with a Travix board and decodes the two replies that
 * carry data. A reply should pass the acceptance check before it reaches a decoder, because the
 * decoders look at lengths but not at the checksum or command. Identity bytes then take one of two
 * routes, plain or enciphered, chosen by their first character. Failures come back as error codes,
 * either from the Travix category or as generic ones.
 */
#include "RVL/Device/Scanner/Linkora/TravixFrame.h"

#include <cstring>
#include <limits>

#include "qel/RecordCipher.h"

namespace qel {

std::string TravixErrorCategory::message(int value) const
{
    switch (value)
    {
    case 0: return "success";
    case 1: return "bad message echo";
    case 2: return "invalid length was reported by device";
    case 3: return "device is unresponsive or not connected";
    default: return "unknown error";
    }
}

// One shared instance, because error codes compare equal only when their categories are the same
// object.
const TravixErrorCategory& TravixErrorCategory::Instance() noexcept
{
    static const TravixErrorCategory category;
    return category;
}

boost::system::error_code MakeTravixError(TravixError error) noexcept
{
    return {static_cast<int>(error), TravixErrorCategory::Instance()};
}

// Starts at 1 to leave out STX; payloadEnd is the index of the last byte summed, not one past it.
std::uint8_t TravixChecksum(const std::uint8_t* frame, std::size_t payloadEnd) noexcept
{
    unsigned sum = 0;
    for (std::size_t i = 1; i <= payloadEnd; ++i)
        sum += frame[i];
    return static_cast<std::uint8_t>(sum);
}

// Command 'a' with one zero byte gives 02 00 02 61 00 63 03: LEN is 2, and the checksum is 00 + 02
// + 61 + 00 = 63 in hex. LEN is a single byte, which is why the payload is limited.
std::string BuildTravixFrame(char command, std::string_view payload)
{
    std::string frame;
    frame.reserve(payload.size() + 5);
    frame.push_back(static_cast<char>(TravixStx));
    frame.push_back('\0');
    frame.push_back(static_cast<char>(payload.size() + 1));
    frame.push_back(command);
    frame.append(payload);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
    frame.push_back(static_cast<char>(TravixChecksum(bytes, frame.size() - 1)));
    frame.push_back(static_cast<char>(TravixEtx));
    return frame;
}

bool IsAcceptedTravixReply(std::string_view request, std::string_view reply) noexcept
{
    if (request.size() < 4 || reply.size() < 5)
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply.data());
    const std::size_t length = bytes[2];
    // LEN must be covered by the bytes present before it is used as an index: the last one read
    // below is at 4 + LEN.
    if (reply.size() < length + 5)
        return false;
    return bytes[0] == TravixStx && reply[1] == request[1] && reply[3] == request[3] &&
           bytes[3 + length] == TravixChecksum(bytes, 2 + length) && bytes[4 + length] == TravixEtx;
}

boost::system::error_code DecodeTravixInfoReply(std::string_view reply, std::uint16_t& hardwareId)
{
    // LEN must cover the command and two id bytes.
    if (reply.size() < 3 || static_cast<std::uint8_t>(reply[2]) < 3 || reply.size() < 6)
        return MakeTravixError(TravixError::InvalidLength);
    // The id is little-endian: bytes A0 0F give 0x0FA0, which is 4000.
    hardwareId = static_cast<std::uint16_t>(static_cast<std::uint8_t>(reply[4]) |
                                            (static_cast<std::uint8_t>(reply[5]) << 8));
    return {};
}

boost::system::error_code DecodeTravixIdentityReply(std::string_view reply, TravixIdentity& identity)
{
    if (reply.size() < 3)
        return MakeTravixError(TravixError::InvalidLength);
    const std::size_t length = static_cast<std::uint8_t>(reply[2]);
    // The smallest LEN is 5, the command plus a four-byte count; three header bytes come before
    // what LEN covers.
    if (length < 5 || reply.size() < length + 3)
        return MakeTravixError(TravixError::InvalidLength);
    std::uint32_t raw = 0;
    // The count is little-endian, so its highest byte is taken first and shifted up.
    for (int i = 3; i >= 0; --i)
        raw = (raw << 8) | static_cast<std::uint8_t>(reply[4 + static_cast<std::size_t>(i)]);
    const auto count = static_cast<std::int32_t>(raw);
    // The identity bytes follow the count up to the end of the payload.
    const std::size_t available = length - 5;
    // The sign is tested first, because a negative count cast to size_t would become huge. With
    // LEN 25 there are 20 bytes available, so a count of 20 passes and 21 fails.
    if (count < 0 || static_cast<std::size_t>(count) > available)
        return make_error_code(boost::system::errc::invalid_argument);
    return ParseTravixIdentity(reply.substr(8, static_cast<std::size_t>(count)), identity);
}

namespace {

// The version number sits in bytes 1 to 3 and ends at the first non-digit, so "2" and "002" both
// read as 2. The strings start at byte 4 whatever the number's width. On failure, strings already
// read stay in the identity.
boost::system::error_code ParsePlainIdentity(std::string_view bytes, TravixIdentity& identity)
{
    const auto invalid = make_error_code(boost::system::errc::invalid_argument);
    std::size_t pos = 1;
    const std::size_t end = std::min<std::size_t>(bytes.size(), 4);
    bool negative = false;
    if (pos < end && bytes[pos] == '-')
    {
        negative = true;
        ++pos;
    }
    long long value = 0;
    bool digits = false;
    for (; pos < end && bytes[pos] >= '0' && bytes[pos] <= '9'; ++pos)
    {
        value = value * 10 + (bytes[pos] - '0');
        digits = true;
    }
    if (!digits)
        return invalid;
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return make_error_code(boost::system::errc::result_out_of_range);
    if (value != 2 || bytes.size() == 4)
        return invalid;
    std::size_t offset = 4;
    for (auto& text : identity.strings)
    {
        if (offset >= bytes.size())
            return invalid;
        const std::size_t length = static_cast<std::uint8_t>(bytes[offset]);
        ++offset;
        // Compared with the bytes left rather than by adding to the offset, so a string can't run
        // past the end.
        if (length > bytes.size() - offset)
            return invalid;
        text.assign(bytes.substr(offset, length));
        offset += length;
    }
    // Bytes left over after the fourth string make the whole record invalid.
    return offset == bytes.size() ? boost::system::error_code{} : invalid;
}

} // namespace

boost::system::error_code ParseTravixIdentity(std::string_view bytes, TravixIdentity& identity)
{
    if (!bytes.empty() && bytes[0] == '#')
        return ParsePlainIdentity(bytes, identity);
    // The record's last four bytes are not enciphered; without them there is
    // nothing to decipher.
    if (bytes.size() < 4)
        return make_error_code(boost::system::errc::invalid_argument);
    std::string plain;
    if (const auto error = legacy::Decrypt(bytes.substr(0, bytes.size() - 4), plain))
        return error;
    // Cleared only after deciphering succeeded, so an earlier failure leaves the caller's identity
    // as it was.
    identity = {};
    std::size_t field = 0;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t comma = plain.find(',', start);
        if (field == 3)
        {
            // The serial number is the fourth comma-separated field: "A,B,C,D,E" yields D. With
            // fewer than three commas the serial stays empty and the parse still succeeds.
            identity.strings[0] = plain.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            break;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
        ++field;
    }
    return {};
}

} // namespace qel
