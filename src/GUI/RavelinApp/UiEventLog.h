#pragma once

#include <optional>
#include <string>

class wxEvent;

namespace qel {

// The "[UI] " line for a user action (button, toggle, check box, radio
// button, drop-down, menu item or tool), or none for any other event.
std::optional<std::string> DescribeUiEvent(const wxEvent& event);

} // namespace qel
