/*
 * Turns element counts into byte totals and puts them to Require before a caller gets them, with
 * one logged and thrown error for counts that are negative or too large to multiply.
 */
#include "RVL/Base/Serialization/ByteView.h"

#include <limits>

#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

namespace qel {

void ThrowDeserializationError(std::source_location location)
{
    Assert(false, "Deserialization ERROR", location);
    // Assert always throws for a false condition; this keeps [[noreturn]] honest.
    throw Error("Deserialization ERROR", location);
}

void ByteView::RequireElements(std::size_t count, std::size_t elementSize, std::source_location location) const
{
    // Without this test the product could wrap round to a small number and pass Require; the check
    // for 0 avoids a division by zero.
    if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize)
        ThrowDeserializationError(location);
    Require(count * elementSize, location);
}

std::size_t ByteView::ReadCount(std::size_t elementSize, std::source_location location)
{
    auto count = static_cast<std::size_t>(Read<std::uint32_t>(location));
    RequireElements(count, elementSize, location);
    return count;
}

std::size_t ByteView::ReadSignedCount(std::size_t elementSize, std::source_location location)
{
    auto count = Read<std::int32_t>(location);
    // Tested before the cast, which would turn -1 into the largest size_t.
    if (count < 0)
        ThrowDeserializationError(location);
    RequireElements(static_cast<std::size_t>(count), elementSize, location);
    return static_cast<std::size_t>(count);
}

} // namespace qel
