/*
 * Moves a kept tag, body and version between placeholders, or packs them into one byte string
 * whose three parts are read back in the order they were written.
 */
#include "RVL/Base/Serialization/UnknownDeserialized.h"

#include "RVL/Base/Serialization/Serialize.h"

namespace qel {

void IUnknownDeserialized::TakeStored(IUnknownDeserialized&& other) noexcept
{
    m_tag = std::move(other.m_tag);
    m_body = std::move(other.m_body);
    m_version = other.m_version;
}

std::string IUnknownDeserialized::SerializeEnvelope() const
{
    std::string out;
    // Only a capacity hint: a wrong figure would cost a reallocation, not change the bytes.
    out.reserve(m_tag.size() + m_body.size() + 12);
    SerializeBytes(out, m_tag);
    SerializeBytes(out, m_body);
    SerializeValue(out, m_version);
    return out;
}

void IUnknownDeserialized::DeserializeEnvelope(ByteView& view, std::source_location location)
{
    // Read into locals first so that a damaged envelope leaves the
    // placeholder as it was.
    std::string tag = ViewDeserializeString(view, location);
    std::string body = ViewDeserializeString(view, location);
    auto version = view.Read<std::int32_t>(location);
    // No read is left from here on that could throw.
    m_tag = std::move(tag);
    m_body = std::move(body);
    m_version = version;
}

} // namespace qel
