#pragma once

#include <string_view>

#include "RVL/App/Data/Overlay.h"

namespace qel {

// Keeps an overlay whose tag this build does not know. It draws nothing and
// writes its tag, body and version back as it read them.
class UnknownOverlay final : public UnknownPlaceholder<Overlay, UnknownOverlay>
{
public:
    static constexpr std::string_view Tag = "UnknownOverlay";
};

} // namespace qel
