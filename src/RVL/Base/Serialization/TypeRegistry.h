#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RVL/Base/Serialization/ISerializable.h"

namespace qel {

// Prototypes by type tag. One registry of ISerializable (TypeRegistry) and
// one of nodes (the node family instantiates it for its own base class).
//
// Registration happens in static initialisers, one line per class in the
// class's own .cpp:
//
//     static const TypeRegistrar<SpatialScanData> registerSpatialScanData;
//     static const NodeRegistrar<SpatialNode> registerSpatialNode;  // NodeRegistry.h
//
// A static archive member that holds nothing but such an initialiser would
// never be pulled into a program by the linker, and its tag would silently be
// missing. The libraries that hold registrations (rvl_serialization,
// rvl_device, rvl_data, rvl_project) are therefore declared WHOLE in
// src/CMakeLists.txt: their archives are linked with CMake's WHOLE_ARCHIVE
// feature into every program that uses them, tests and fuzzers included, so
// every registrar runs no matter which symbols the program references.
//
// The registries are written only while static initialisers run (one thread)
// and read afterwards, so they take no lock.
template <class Base>
class PrototypeRegistry
{
public:
    // Stores the prototype under its tag. The first prototype of a tag stays;
    // a later one is destroyed and false is returned.
    bool Register(std::unique_ptr<Base> prototype)
    {
        if (!prototype)
            return false;
        std::string tag(prototype->TypeTag());
        return m_prototypes.try_emplace(std::move(tag), std::move(prototype)).second;
    }

    // The prototype registered under the tag (compared byte for byte), or null.
    const Base* Find(std::string_view tag) const
    {
        auto found = m_prototypes.find(tag);
        return found == m_prototypes.end() ? nullptr : found->second.get();
    }

    bool Contains(std::string_view tag) const { return Find(tag) != nullptr; }
    std::size_t Size() const noexcept { return m_prototypes.size(); }

    std::vector<std::string> Tags() const
    {
        std::vector<std::string> tags;
        tags.reserve(m_prototypes.size());
        for (const auto& [tag, prototype] : m_prototypes)
            tags.push_back(tag);
        return tags;
    }

private:
    struct TagHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view tag) const noexcept { return std::hash<std::string_view>{}(tag); }
    };
    std::unordered_map<std::string, std::unique_ptr<Base>, TagHash, std::equal_to<>> m_prototypes;
};

using TypeRegistry = PrototypeRegistry<ISerializable>;

// The registry of ISerializable prototypes, created on first use.
TypeRegistry& GetTypeRegistry();
// Takes ownership of the prototype and registers it under its TypeTag; a tag
// already present keeps its first prototype.
void RegisterType(std::unique_ptr<ISerializable> prototype);

// One static object of this per registered class. `Register` is the
// registration function (RegisterType unless a registry of its own is meant).
template <class T, auto Register = &RegisterType>
class TypeRegistrar
{
public:
    TypeRegistrar() { Register(std::make_unique<T>()); }
};

} // namespace qel
