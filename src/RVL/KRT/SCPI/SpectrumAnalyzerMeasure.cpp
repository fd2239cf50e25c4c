/*
 * Triggers one sweep on an instrument, reads the trace reply and decodes it to floats or complex
 * pairs. SCPIScanMeasure sends the command and picks a reader by the feature set's block format;
 * the reader leaves bytes, value format and value count in SCPIState. The getters work on that
 * state alone, so a measurement has to come first, and a value count of zero tells them there is
 * no trace.
 */
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/KRT/KRTFeatureSet.h"
#include "RVL/KRT/SCPI/SpectrumAnalyzer.h"
#include "RVL/Visa/Connection.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 1024;

// Reads until all `size` bytes are in or the deadline has passed; the
// connection may deliver a block in several pieces.
std::size_t ReadExactly(Connection& connection, unsigned char* buffer, std::size_t size,
                        std::chrono::nanoseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t got = 0;
    while (got < size)
    {
        const auto left = deadline - Clock::now();
        // The deadline only counts once something has arrived, so even a zero timeout gets one
        // read of at least a millisecond.
        if (left <= std::chrono::nanoseconds::zero() && got > 0)
            break;
        const std::size_t n =
            connection.Read(buffer + got, size - got, std::max<std::chrono::nanoseconds>(left, std::chrono::milliseconds(1)));
        // An empty read ends the wait early. Callers learn of it only by comparing the returned
        // count with the size they asked for.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Throws away what is left of a reply that cannot be used, so that the
// next command does not read it as its own answer.
void Drain(SCPIState& state)
{
    unsigned char chunk[kChunk];
    std::uint64_t drained = 0;
    // The byte limit ends the loop even if the device never stops sending.
    while (drained <= 2 * kSCPIMaxDataBlockBytes)
    {
        const std::size_t n = state.connection->Read(chunk, sizeof chunk, state.timings.drainTimeout);
        drained += n;
        // A read that does not fill the chunk is taken as the end of the reply.
        if (n < sizeof chunk)
            return;
    }
}

bool ReadFixedBlock(SCPIState& state, std::uint64_t size)
{
    // The size can come straight from the device's header, so it is checked before any memory is
    // allocated for it.
    if (size > kSCPIMaxDataBlockBytes)
    {
        LogError("[SCAN] The device announced a data block of {} bytes; at most {} are accepted.", size,
                 kSCPIMaxDataBlockBytes);
        Drain(state);
        return false;
    }
    const KRTFeatureSet& set = *state.featureSet;
    state.data.assign(static_cast<std::size_t>(size), 0);
    const std::size_t got = ReadExactly(*state.connection, state.data.data(), state.data.size(), state.queryTimeout);
    if (got < size)
    {
        // A shortfall must not pass an older sweep's bytes off as this one.
        LogError("[SCAN] The device sent {} of {} data bytes.", got, size);
        // The value count is still zero from the start of the measurement, so the getters refuse
        // these partial bytes.
        state.data.resize(got);
        Drain(state);
        return false;
    }
    state.valueFormat = set.value_format;
    const std::size_t valueSize = GetValueFormatSize(set.value_format);
    // Without a known value size the count stays the byte count, so that
    // the conversion reports the unknown format.
    state.valueCount = valueSize ? size / valueSize : size;
    // Bytes after the block must be consumed here, or the next reply would begin with them. A
    // negative setting reads whatever follows; a positive one skips that many bytes, so 100 is
    // read as 64 and then 36. Too few of them is not an error, as the trace is already complete.
    if (set.additional_characters < 0)
        state.connection->ReadAll(state.timings.drainTimeout);
    else if (set.additional_characters > 0)
    {
        unsigned char rest[64];
        std::size_t left = static_cast<std::size_t>(set.additional_characters);
        while (left > 0)
        {
            const std::size_t want = std::min(left, sizeof rest);
            const std::size_t n = ReadExactly(*state.connection, rest, want, state.timings.drainTimeout);
            left -= n;
            if (n < want)
                break;
        }
    }
    return true;
}

// For replies of unknown length: reads until a chunk comes back short. 2500 bytes arrive as 1024,
// 1024 and 452; a reply of exactly 2048 needs a third, empty read to end. The first read waits the
// full query timeout, later ones only the chunk timeout.
bool ReadChunkedBlock(SCPIState& state)
{
    const KRTFeatureSet& set = *state.featureSet;
    std::vector<unsigned char> all;
    unsigned char chunk[kChunk];
    std::size_t n = state.connection->Read(chunk, sizeof chunk, state.queryTimeout);
    if (n == 0)
        return false;
    all.insert(all.end(), chunk, chunk + n);
    while (n == sizeof chunk)
    {
        if (all.size() > kSCPIMaxDataBlockBytes)
        {
            LogError("[SCAN] The device sent more than {} bytes of trace data.", kSCPIMaxDataBlockBytes);
            Drain(state);
            return false;
        }
        n = state.connection->Read(chunk, sizeof chunk, state.timings.chunkTimeout);
        all.insert(all.end(), chunk, chunk + n);
    }
    state.data = std::move(all);
    state.valueFormat = set.value_format;
    // The length of a text reply does not tell how many numbers it holds, so the count is taken
    // from the sweep points.
    if (set.block_format == static_cast<std::int32_t>(KRTBlockFormat::Ascii))
    {
        state.valueCount = state.sweepPoints;
        state.expectedDataSize = state.data.size();
    }
    else
    {
        const std::size_t valueSize = GetValueFormatSize(set.value_format);
        // Only whole values count: with 4-byte values, 4005 bytes give 1001 values and an expected
        // size of 4004. The next unprefixed measurement then reads exactly that many bytes instead
        // of probing for the end.
        state.valueCount = valueSize ? state.data.size() / valueSize : state.data.size();
        state.expectedDataSize = valueSize ? state.valueCount * valueSize : state.data.size();
    }
    return true;
}

template <class T>
T Swapped(T value)
{
    return std::bit_cast<T>(std::byteswap(std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(value)));
}

[[noreturn]] void UnknownFormat(std::int8_t format)
{
    throw Error(fmt::format("The data format received from the device is unrecognised. (TYPE: {}). Please contact "
                            "support.",
                            static_cast<std::uint8_t>(format)));
}

// At most `count` values, and never more than the data holds.
std::vector<float> DecodeBinary(const SCPIState& state, std::uint64_t count)
{
    const std::size_t size = GetValueFormatSize(state.valueFormat);
    if (size == 0)
        UnknownFormat(state.valueFormat);
    // A count of 1001 with only 4000 bytes of 4-byte values yields 1000.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, state.data.size() / size));
    std::vector<float> out(n);
    const unsigned char* p = state.data.data();
    for (std::size_t i = 0; i < n; ++i, p += size)
    {
        // Any size other than 4 is read as a double, so a new value format of another width needs
        // its own branch.
        if (size == 4)
        {
            float f;
            // Copied rather than cast, since a byte buffer promises no alignment for floats.
            std::memcpy(&f, p, 4);
            out[i] = state.valueFormat == static_cast<std::int8_t>(KRTValueFormat::SwappedFloat32) ? Swapped(f) : f;
        }
        else
        {
            double d;
            std::memcpy(&d, p, 8);
            out[i] = static_cast<float>(
                state.valueFormat == static_cast<std::int8_t>(KRTValueFormat::SwappedFloat64) ? Swapped(d) : d);
        }
    }
    return out;
}

std::vector<float> ParseAscii(const std::vector<unsigned char>& data, std::size_t reserve)
{
    std::string_view t(reinterpret_cast<const char*>(data.data()), data.size());
    // The order matters: a closing quote is only reachable once the line ending behind it is gone.
    if (t.starts_with('"'))
        t.remove_prefix(1);
    if (t.ends_with('\n'))
        t.remove_suffix(1);
    if (t.ends_with('\r'))
        t.remove_suffix(1);
    if (t.ends_with('"'))
        t.remove_suffix(1);
    std::vector<float> out;
    // Each number but the last needs a digit and a separator, so "1,2,3" with 5 characters can
    // hold at most 3. This caps the reserve whatever the caller asks for.
    out.reserve(std::min<std::size_t>(reserve, t.size() / 2 + 1));
    std::string piece;
    std::size_t at = 0;
    while (at <= t.size())
    {
        const std::size_t end = std::min(t.find_first_of(",;\n\r", at), t.size());
        piece.assign(t.substr(at, end - at));
        at = end + 1;
        // Skips empty pieces, and also words such as NAN or INF, which strtof would accept.
        if (std::ranges::none_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        char* stop = nullptr;
        errno = 0;
        const float value = std::strtof(piece.c_str(), &stop);
        // Values beyond the float range, such as 1e99, are dropped, so the result can be shorter
        // than the list of pieces.
        if (stop == piece.c_str() || errno == ERANGE)
            continue;
        out.push_back(value);
    }
    return out;
}

bool IsAscii(const SCPIState& state)
{
    return state.featureSet && state.featureSet->block_format == static_cast<std::int32_t>(KRTBlockFormat::Ascii);
}

} // namespace

bool SCPIScanMeasure(SCPIState& state)
{
    if (!state.connection || !state.featureSet)
        return false;
    // Cleared before anything can fail, so that a failed measurement does not leave the previous
    // trace readable.
    state.valueCount = 0;
    if (state.fetchCommand.empty())
    {
        LogError("[SCAN] No fetch command (Trace Data query) is configured for this device. Please re-run SCPI "
                 "Feature Discovery.");
        return false;
    }
    std::string command;
    // Sent as one message, "INIT" and "TRAC?" become "INIT;*WAI;TRAC?"; *WAI holds the fetch back
    // until the sweep has finished.
    if (!state.sweepCommand.empty())
        command = fmt::format("{};*WAI;{}\n", state.sweepCommand, state.fetchCommand);
    else
    {
        command = state.fetchCommand;
        if (!command.ends_with('\n'))
            command += '\n';
    }
    WriteSCPIText(*state.connection, command);

    const std::uint64_t expected = state.expectedDataSize;
    switch (state.featureSet->block_format)
    {
    // The block starts with a marker character, one digit giving the width of the length field,
    // then the length: "#44004" announces 4004 bytes.
    case static_cast<std::int32_t>(KRTBlockFormat::LengthPrefixedBinary):
    {
        unsigned char head[2];
        if (ReadExactly(*state.connection, head, 2, state.queryTimeout) < 2)
            return false;
        // Unsigned arithmetic wraps characters below '0' to huge values, so the single comparison
        // rejects those too.
        const unsigned digits = static_cast<unsigned>(head[1]) - '0';
        if (digits > 9)
        {
            Drain(state);
            return false;
        }
        // Room for nine digits and the terminating zero that strtoull needs.
        char length[10] = {};
        if (ReadExactly(*state.connection, reinterpret_cast<unsigned char*>(length), digits, state.queryTimeout) !=
            digits)
            return false;
        const std::uint64_t size = std::strtoull(length, nullptr, 10);
        // Also reached by "#0", which has no length field and leaves the text empty.
        if (size == 0)
        {
            Drain(state);
            return false;
        }
        return ReadFixedBlock(state, size);
    }
    case static_cast<std::int32_t>(KRTBlockFormat::UnprefixedBinary):
        // Without a known size the reply is read in chunks, which records the size for later
        // sweeps.
        return expected ? ReadFixedBlock(state, expected) : ReadChunkedBlock(state);
    case static_cast<std::int32_t>(KRTBlockFormat::Ascii): return ReadChunkedBlock(state);
    default: return expected ? ReadFixedBlock(state, expected) : false;
    }
}

bool SCPIScanGetSweepPoints(SCPIState& state, std::uint64_t& count)
{
    if (state.valueCount == 0)
        return false;
    count = state.valueCount;
    return true;
}

bool SCPIScanGetMeasValues(SCPIState& state, std::vector<float>& values)
{
    const std::uint64_t n = state.valueCount;
    if (n == 0)
        return false;
    if (IsAscii(state))
    {
        values = ParseAscii(state.data, static_cast<std::size_t>(n));
        // For text the stored count is only a reserve hint; what was really parsed decides
        // success.
        return !values.empty();
    }
    values = DecodeBinary(state, n);
    return true;
}

// Takes the values as alternating real and imaginary parts. An odd one at the end is dropped, so 5
// floats give 2 pairs.
bool SCPIScanGetVNAMeasValues(SCPIState& state, std::vector<std::complex<float>>& values)
{
    const std::uint64_t n = state.valueCount;
    if (n == 0)
        return false;
    // ASCII numbers are read as text, never as binary values past the text.
    const std::vector<float> flat = IsAscii(state) ? ParseAscii(state.data, static_cast<std::size_t>(n))
                                                   : DecodeBinary(state, n);
    values.clear();
    values.reserve(flat.size() / 2);
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2)
        values.emplace_back(flat[i], flat[i + 1]);
    return true;
}

} // namespace qel
