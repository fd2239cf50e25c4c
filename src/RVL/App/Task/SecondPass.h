#pragma once

namespace qel {

class ScannerState;

// Whether the positioner's state is in the second (orthogonal) pass of an
// interleaved scan; false for states without such a pass.
bool IsSecondPass(const ScannerState* state) noexcept;

} // namespace qel
