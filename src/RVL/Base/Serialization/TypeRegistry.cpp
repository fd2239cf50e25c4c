#include "RVL/Base/Serialization/TypeRegistry.h"

#include "RVL/Base/Serialization/UnknownSerializable.h"

namespace qel {

TypeRegistry& GetTypeRegistry()
{
    // Never destroyed: objects of static storage elsewhere may still clone
    // prototypes while the process ends.
    static TypeRegistry* registry = new TypeRegistry;
    return *registry;
}

void RegisterType(std::unique_ptr<ISerializable> prototype)
{
    GetTypeRegistry().Register(std::move(prototype));
}

static const TypeRegistrar<UnknownSerializable> registerUnknownSerializable;

} // namespace qel
