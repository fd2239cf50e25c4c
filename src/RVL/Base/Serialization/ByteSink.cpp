/*
 * Stores byte strings whose length is known only at the end: a zero placeholder goes in first and
 * the real length replaces it later.
 */
#include "RVL/Base/Serialization/ByteSink.h"

#include <fmt/format.h>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/ByteView.h"

namespace qel {

std::uint64_t ByteSink::BeginByteString()
{
    const std::uint64_t at = Position();
    SerializeValue(Buffer(), std::uint32_t{0});
    return at;
}

void ByteSink::EndByteString(std::uint64_t lengthAt, std::source_location location)
{
    // The placeholder's own 4 bytes do not count: opened at 10 and closed at 19, the length is 5.
    const std::uint64_t length = Position() - lengthAt - 4;
    if (length > 0xFFFFFFFFu)
        throw Error(fmt::format("a block of {} bytes is too long to be stored", length), location);
    std::string bytes;
    SerializeValue(bytes, static_cast<std::uint32_t>(length));
    char patch[4];
    std::memcpy(patch, bytes.data(), 4);
    // Positions include bytes already passed on, so m_passed is subtracted to index the buffer.
    if (lengthAt >= m_passed)
        std::memcpy(m_buffer->data() + (lengthAt - m_passed), patch, 4);
    else
        PatchPassed(lengthAt, patch);
}

void ByteSink::PatchPassed(std::uint64_t, const char (&)[4])
{
    // Only a sink that passes bytes on has bytes outside its buffer.
    throw Error("a written length can no longer be changed");
}

} // namespace qel
