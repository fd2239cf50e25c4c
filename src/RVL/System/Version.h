#pragma once

#include <string>
#include <string_view>

namespace qel {

// "Ravelin": message box captions, file dialogs and reports.
std::string_view GetProductName();

// "Ravelin 2026 Q3 r22": product name, year, quarter, revision and suffix.
std::string GetVersionString();

} // namespace qel
