#pragma once

#include <string_view>

namespace qel {

// The hardware revision (1..5, 0 when unknown) encoded in a scanner's
// registry key: the digit after the key's first '-', provided the key's
// letters and digits contain the maker's initials "QEL".
int ParseScannerKeyRevision(std::string_view key);
// Revisions 0, 1, 2 and 4 cannot turn the probe themselves, so interleaved
// scans on them need the user's hand.
bool ScannerKeyNeedsManualInterleave(std::string_view key);

} // namespace qel
