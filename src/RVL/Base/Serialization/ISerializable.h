#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "RVL/Base/Serialization/ByteView.h"
#include "RVL/Base/Serialization/SerializeInfo.h"

namespace qel {

class ByteSink;

// Base of every persisted object apart from the nodes. See Serialization.h
// for how a class writes its body and registers itself.
class ISerializable
{
public:
    virtual ~ISerializable() = default;

    // A new object of the same class holding a copy of every field.
    virtual std::unique_ptr<ISerializable> Clone() const = 0;
    // The class's fixed type tag, the same for every object of the class.
    virtual std::string_view TypeTag() const = 0;
    // The object's own fields as a body.
    virtual std::string SerializeBinary() const { return {}; }
    // Appends the body to the sink. Objects with large bodies write them
    // here piece by piece, so that a file is written without the body ever
    // being whole in memory; the others give SerializeBinary.
    virtual void SerializeBinaryTo(ByteSink& sink) const;
    // Reads the body from the whole string; bytes left over are ignored.
    virtual void DeserializeBinary(const std::string& body, const SerializeInfo& info);
    // Reads the body from the front of the view and advances it past what
    // was read.
    virtual void DeserializeBinary(ByteView& view, const SerializeInfo& info);

    std::string_view GetTypeTag() const { return TypeTag(); }

protected:
    ISerializable() = default;
    ISerializable(const ISerializable&) = default;
    ISerializable& operator=(const ISerializable&) = default;
};

[[noreturn]] void ThrowCloneMismatch(std::string_view tag);

// Clone() with the static type kept. A class deriving from a concrete record
// without giving its own Clone would slice silently; that is refused here.
template <class T>
std::unique_ptr<T> CloneAs(const T& object)
{
    std::unique_ptr<ISerializable> copy = object.Clone();
    T* typed = dynamic_cast<T*>(copy.get());
    if (!typed)
        ThrowCloneMismatch(object.TypeTag());
    copy.release();
    return std::unique_ptr<T>(typed);
}

template <class T>
std::unique_ptr<T> CloneAs(const T* object)
{
    return object ? CloneAs(*object) : nullptr;
}

} // namespace qel
