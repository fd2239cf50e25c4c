#include <gtest/gtest.h>

#include <string_view>

#include "RVL/Base/Serialization/NodeRegistry.h"

// This program links no project model, so it may stand in a node base of its
// own to show that the registry compiles only where Node is complete.
namespace qel {
class Node
{
public:
    virtual ~Node() = default;
    virtual std::string_view TypeTag() const = 0;
};
} // namespace qel

namespace qel {
namespace {

class LeafNode final : public Node
{
public:
    std::string_view TypeTag() const override { return "TestLeaf"; }
};

class OtherLeafNode final : public Node
{
public:
    std::string_view TypeTag() const override { return "TestLeaf"; }
};

static const NodeRegistrar<LeafNode> registerLeafNode;
static const NodeRegistrar<OtherLeafNode> registerOtherLeafNode;

TEST(NodeRegistry, HoldsNodesApartFromOtherTypes)
{
    const Node* leaf = GetNodeRegistry().Find("TestLeaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(dynamic_cast<const LeafNode*>(leaf), nullptr); // first registration wins
    EXPECT_EQ(GetNodeRegistry().Size(), 1u);
    EXPECT_FALSE(GetTypeRegistry().Contains("TestLeaf"));
}

} // namespace
} // namespace qel
