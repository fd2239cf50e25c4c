/*
 * Pins the exact product name and version text that the library reports.
 */
#include "RVL/System/Version.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

TEST(Version, ProductNameAndVersionText)
{
    EXPECT_EQ(GetProductName(), "Ravelin");
    EXPECT_EQ(GetVersionString(), "Ravelin 2026 Q3 r22");
}

} // namespace
} // namespace qel
