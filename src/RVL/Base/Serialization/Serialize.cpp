/*
 * Writes and reads length-prefixed byte strings, and the tagged objects made of two of them, tag
 * then body. Writing takes the body either as one finished string or piece by piece through a
 * sink. Reading slices tag and body out of the view, looks the tag up in the type registry and
 * lets a clone of the prototype read the body. A tag without a prototype yields a placeholder
 * holding the raw bytes, so types must be registered before reading starts.
 */
#include "RVL/Base/Serialization/Serialize.h"

#include <algorithm>

#include "RVL/Base/Serialization/TypeRegistry.h"

namespace qel {

namespace {

// Both callers cap `length` at a 32-bit maximum, so the cast below loses nothing.
void AppendByteString(std::string& out, std::string_view bytes, std::size_t length)
{
    SerializeValue(out, static_cast<std::uint32_t>(length));
    out.append(bytes.data(), length);
}

// Gives 0 for ASCII, continuation bytes and bytes that cannot start a valid sequence; the caller
// then cuts at the plain limit.
std::size_t SequenceLength(unsigned char lead) noexcept
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

std::size_t Utf8CutLength(std::string_view text, std::size_t maxLength) noexcept
{
    if (text.size() <= maxLength)
        return text.size();
    // Back off over at most three continuation bytes to the lead byte of
    // the character that straddles the cut; drop that character when its
    // lead byte really announces a sequence reaching past the cut.
    std::size_t lead = maxLength;
    while (lead > 0 && maxLength - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        --lead;
    if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        return maxLength; // not UTF-8 here: plain byte cut
    std::size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    // For "aéb" (61 C3 A9 62) and a limit of 2, the loop steps from A9 back to C3 at index 1; 1 +
    // 2 passes the limit but fits the text, so only "a" is kept.
    if (length != 0 && lead + length > maxLength && lead + length <= text.size())
        return lead;
    return maxLength;
}

void SerializeString(std::string& out, std::string_view text, std::uint32_t maxLength)
{
    AppendByteString(out, text, Utf8CutLength(text, maxLength));
}

void SerializeBytes(std::string& out, std::string_view bytes, std::uint32_t maxLength)
{
    AppendByteString(out, bytes, std::min<std::size_t>(bytes.size(), maxLength));
}

std::string ViewDeserializeString(ByteView& view, std::source_location location)
{
    auto length = view.Read<std::uint32_t>(location);
    // Take checks the length before the string allocates, so a huge stored length throws instead
    // of reserving memory.
    return std::string(view.Take(length, location));
}

void SerializeObject(std::string& out, const ISerializable* object)
{
    if (!object) {
        SerializeValue(out, std::uint32_t{0});
        SerializeValue(out, std::uint32_t{0});
        return;
    }
    SerializeBytes(out, object->TypeTag());
    std::string body = object->SerializeBinary();
    SerializeBytes(out, body);
}

void SerializeObject(ByteSink& sink, const ISerializable* object)
{
    if (!object) {
        // Same eight bytes as the two zero 32-bit lengths of the string overload.
        SerializeValue(sink.Buffer(), std::uint64_t{0});
        return;
    }
    SerializeBytes(sink.Buffer(), object->TypeTag());
    // The body's size is unknown until SerializeBinaryTo has run, so the byte string is opened
    // first and closed afterwards with the value returned here.
    const std::uint64_t lengthAt = sink.BeginByteString();
    object->SerializeBinaryTo(sink);
    sink.EndByteString(lengthAt);
}

std::unique_ptr<ISerializable> DeserializeObject(ByteView& view, const SerializeInfo& info,
                                                 std::source_location location)
{
    auto tagLength = view.Read<std::uint32_t>(location);
    std::string_view tag = view.Take(tagLength, location);
    auto bodyLength = view.Read<std::uint32_t>(location);
    std::string_view body = view.Take(bodyLength, location);
    // The view already stands past the whole body here, so the next object is found correctly even
    // if this one reads less than its body.
    return DeserializeTaggedObject(tag, body, info, location);
}

std::unique_ptr<ISerializable> DeserializeTaggedObject(std::string_view tag, std::string_view body,
                                                       const SerializeInfo& info, std::source_location location)
{
    if (tag.empty())
        return nullptr;

    std::int32_t version = info.version;
    const TypeRegistry& registry = GetTypeRegistry();
    for (;;) {
        // Envelopes of the generic placeholder are unwrapped here in place,
        // one level per pass, without copying the inner body at every level.
        if (tag == UnknownSerializable::Tag) {
            ByteView envelope(body);
            // Each envelope spends at least 12 bytes on its two lengths and version, so the body
            // shrinks with every pass and the loop must end.
            auto innerTagLength = envelope.Read<std::uint32_t>(location);
            std::string_view innerTag = envelope.Take(innerTagLength, location);
            auto innerBodyLength = envelope.Read<std::uint32_t>(location);
            std::string_view innerBody = envelope.Take(innerBodyLength, location);
            version = envelope.Read<std::int32_t>(location);
            tag = innerTag;
            body = innerBody;
            continue;
        }
        const ISerializable* prototype = registry.Find(tag);
        if (!prototype) {
            auto unknown = std::make_unique<UnknownSerializable>();
            unknown->SetTag(std::string(tag));
            unknown->SetBody(std::string(body));
            unknown->SetVersion(version);
            return unknown;
        }
        // The clone does the reading, so the shared prototype stays unchanged for later objects.
        std::unique_ptr<ISerializable> object = prototype->Clone();
        ByteView bodyView(body);
        object->DeserializeBinary(bodyView, info);
        return object;
    }
}

} // namespace qel
