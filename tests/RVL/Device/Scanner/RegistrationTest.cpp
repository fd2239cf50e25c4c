/*
 * Looks up scanner record tags in the type registry and checks that a clone of each registered
 * prototype reports the same tag and belongs to the parameters or the state family.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/ScannerParameters.h"
#include "RVL/Device/ScannerState.h"

namespace qel {
namespace {

TEST(ScannerRecordRegistration, EveryTagClonesItsOwnClass)
{
    struct Case
    {
        std::string_view tag;
        bool parameters;
    };
    // Tags are compared exactly; the last one ends in a single S, unlike the other state tags.
    for (Case c : {Case{"LK1SP", true}, Case{"LK2SP", true}, Case{"DobotMagSP", true}, Case{"DobotMagE6SP", true},
                   Case{"LK1SS", false}, Case{"LK2SS", false}, Case{"DobotMagSS", false},
                   Case{"DobotMagE6S", false}}) {
        const ISerializable* prototype = GetTypeRegistry().Find(c.tag);
        // Stops the test here, since the next line dereferences the prototype.
        ASSERT_NE(prototype, nullptr) << c.tag;
        auto clone = prototype->Clone();
        EXPECT_EQ(clone->GetTypeTag(), c.tag);
        if (c.parameters)
            EXPECT_NE(dynamic_cast<ScannerParameters*>(clone.get()), nullptr) << c.tag;
        else
            EXPECT_NE(dynamic_cast<ScannerState*>(clone.get()), nullptr) << c.tag;
    }
}

} // namespace
} // namespace qel
