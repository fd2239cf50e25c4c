#pragma once

#include <memory>

#include "RVL/Base/Serialization/TypeRegistry.h"

namespace qel {

class Node;

// Node prototypes by type tag. Node is defined by the project model, which
// this library does not depend on; the functions are templates so that they
// are only compiled where Node is complete (in the node sources), while the
// registry itself stays one object for the whole program.
using NodeRegistry = PrototypeRegistry<Node>;

template <class N = Node>
PrototypeRegistry<N>& GetNodeRegistry()
{
    static PrototypeRegistry<N>* registry = new PrototypeRegistry<N>;
    return *registry;
}

// Registers a node prototype under its TypeTag; the first prototype of a tag
// stays.
template <class N = Node>
void RegisterNodeType(std::unique_ptr<N> prototype)
{
    GetNodeRegistry<N>().Register(std::move(prototype));
}

// One static object of this per node class, in the class's .cpp:
//     static const NodeRegistrar<SpatialNode> registerSpatialNode;
template <class T>
class NodeRegistrar
{
public:
    NodeRegistrar() { RegisterNodeType<Node>(std::make_unique<T>()); }
};

} // namespace qel
