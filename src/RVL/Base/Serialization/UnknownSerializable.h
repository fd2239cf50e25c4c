#pragma once

#include <string_view>

#include "RVL/Base/Serialization/ISerializable.h"
#include "RVL/Base/Serialization/UnknownDeserialized.h"

namespace qel {

namespace detail {
// ISerializable is abstract; the generic placeholder's family base is a thin
// concrete layer so the placeholder template can be shared.
class SerializableFamily : public ISerializable
{
};
} // namespace detail

// The generic placeholder: what DeserializeObject returns for a tag that no
// prototype answers. DeserializeObjectAs turns it into the placeholder of the
// family the caller expects.
class UnknownSerializable final : public UnknownPlaceholder<detail::SerializableFamily, UnknownSerializable>
{
public:
    static constexpr std::string_view Tag = "UnknownSerializable";
};

} // namespace qel
