/*
 * Default bodies for persisted objects: the string overload wraps its bytes in a view and forwards
 * to the virtual view overload, which by default consumes nothing, while the sink version appends
 * SerializeBinary's whole string.
 */
#include "RVL/Base/Serialization/ISerializable.h"

#include <fmt/format.h>

#include "RVL/Base/Error.h"
#include "RVL/Base/Serialization/ByteSink.h"

namespace qel {

void ISerializable::DeserializeBinary(const std::string& body, const SerializeInfo& info)
{
    ByteView view(body);
    DeserializeBinary(view, info);
}

void ISerializable::DeserializeBinary(ByteView&, const SerializeInfo&)
{
}

void ISerializable::SerializeBinaryTo(ByteSink& sink) const
{
    sink.Append(SerializeBinary());
}

void ThrowCloneMismatch(std::string_view tag)
{
    throw Error(fmt::format("Clone of \"{}\" did not produce an object of its own class", tag));
}

} // namespace qel
