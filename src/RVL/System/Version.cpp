/*
 * Keeps the product name and version numbers as constants and formats them into one line on each
 * call.
 */
#include "RVL/System/Version.h"

#include <fmt/format.h>

namespace qel {

namespace {

constexpr std::string_view kProductName = "Ravelin";
constexpr int kVersionYear = 2026;
constexpr int kVersionQuarter = 3;
constexpr int kVersionRevision = 22;
constexpr std::string_view kVersionSuffix = "";

} // namespace

std::string_view GetProductName()
{
    return kProductName;
}

std::string GetVersionString()
{
    // The suffix follows without a space, so it must bring its own.
    return fmt::format("{} {} Q{} r{}{}", kProductName, kVersionYear, kVersionQuarter, kVersionRevision,
                       kVersionSuffix);
}

} // namespace qel
