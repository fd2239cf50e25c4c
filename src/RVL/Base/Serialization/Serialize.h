#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

#include "RVL/Base/Serialization/ByteSink.h"
#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/ISerializable.h"
#include "RVL/Base/Serialization/SerializeInfo.h"
#include "RVL/Base/Serialization/UnknownSerializable.h"

namespace qel {

// Maximum length meaning "no limit".
inline constexpr std::uint32_t SerializeNoLimit = 0xFFFFFFFFu;

// Appends a byte string (32-bit little-endian length, then the bytes) made
// from text. A text longer than `maxLength` bytes is cut at the last whole
// UTF-8 character that fits, so a stored name never ends in half a
// character; text that is not UTF-8 at the cut is cut at exactly maxLength.
void SerializeString(std::string& out, std::string_view text, std::uint32_t maxLength = SerializeNoLimit);
// The same for binary blocks: the cut is at exactly `maxLength` bytes.
void SerializeBytes(std::string& out, std::string_view bytes, std::uint32_t maxLength = SerializeNoLimit);
// Reads one byte string from the front of the view. Too few bytes throw
// Error "Deserialization ERROR" without reading past the view.
std::string ViewDeserializeString(ByteView& view, std::source_location location = std::source_location::current());
// The byte count at which SerializeString cuts `text` for `maxLength`.
std::size_t Utf8CutLength(std::string_view text, std::size_t maxLength) noexcept;

// Appends the tagged object (tag, then body, both byte strings) of `object`,
// or eight zero bytes for null.
void SerializeObject(std::string& out, const ISerializable* object);
// The same into a sink; the body goes through SerializeBinaryTo.
void SerializeObject(ByteSink& sink, const ISerializable* object);

template <class T>
void SerializeSharedObject(std::string& out, const std::shared_ptr<T>& object)
{
    SerializeObject(out, object.get());
}

// Reads one tagged object: null for an empty tag, a clone of the registered
// prototype that has read the body, or an UnknownSerializable keeping tag,
// body and version when no prototype answers the tag. Envelopes of
// UnknownSerializable whose stored tag is now registered are unwrapped.
std::unique_ptr<ISerializable> DeserializeObject(ByteView& view, const SerializeInfo& info,
                                                 std::source_location location = std::source_location::current());
// The same for a tag and a body already taken apart; the body is read in
// place, not copied.
std::unique_ptr<ISerializable> DeserializeTaggedObject(std::string_view tag, std::string_view body,
                                                       const SerializeInfo& info,
                                                       std::source_location location = std::source_location::current());

// The object as a member of the family `Family`. An unregistered tag (an
// UnknownSerializable) gives the family's placeholder `Placeholder` (which
// must derive from Family and IUnknownDeserialized); an object of another
// family gives null. Families without a placeholder leave `Placeholder` void
// and get null instead.
template <class Family, class Placeholder = void>
std::unique_ptr<Family> AsFamily(std::unique_ptr<ISerializable> object)
{
    if (!object)
        return nullptr;
    if (auto* generic = dynamic_cast<UnknownSerializable*>(object.get())) {
        if constexpr (!std::is_void_v<Placeholder>) {
            static_assert(std::is_base_of_v<Family, Placeholder>);
            static_assert(std::is_base_of_v<IUnknownDeserialized, Placeholder>);
            auto placeholder = std::make_unique<Placeholder>();
            placeholder->TakeStored(std::move(*generic));
            return placeholder;
        } else if constexpr (std::is_same_v<Family, ISerializable>) {
            return object;
        } else {
            return nullptr;
        }
    }
    if (auto* member = dynamic_cast<Family*>(object.get())) {
        object.release();
        return std::unique_ptr<Family>(member);
    }
    return nullptr;
}

// Reads one tagged object of the family `Family` (see AsFamily).
template <class Family, class Placeholder = void>
std::unique_ptr<Family> DeserializeObjectAs(ByteView& view, const SerializeInfo& info,
                                            std::source_location location = std::source_location::current())
{
    return AsFamily<Family, Placeholder>(DeserializeObject(view, info, location));
}

} // namespace qel
