#include <gtest/gtest.h>

#include "RVL/Base/Serialization/Serialization.h"
#include "RVL/Device/AnalyzerParameters.h"

namespace qel {
namespace {

TEST(DeviceRecords, PlaceholdersAreRegistered)
{
    for (std::string_view tag : {"UnknownAnalyzerParameters", "UnknownScannerParameters", "UnknownScannerState"})
        EXPECT_TRUE(GetTypeRegistry().Contains(tag)) << tag;
}

} // namespace
} // namespace qel
