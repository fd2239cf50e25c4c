#pragma once

namespace qel {

// Reads CPUID leaf 1 into the feature word; run by the first InitializeContext.
void UpdateX86Extensions();

} // namespace qel
