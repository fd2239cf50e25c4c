/*
 * Checks that the type registry already holds the generic placeholder, although nothing here
 * registers it.
 */
#include <gtest/gtest.h>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {
namespace {

TEST(TypeRegistry, GenericPlaceholderIsRegisteredFromTheArchive)
{
    EXPECT_TRUE(GetTypeRegistry().Contains("UnknownSerializable"));
}

} // namespace
} // namespace qel
