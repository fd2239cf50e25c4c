#pragma once

#include <string>

namespace qel {

// The logged-on user's full name as the account records it; empty when the
// account has none. Never fails.
std::string GetUserDisplayName();

} // namespace qel
