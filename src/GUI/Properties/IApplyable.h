#pragma once

namespace qel {

// A page or sub-panel of the node properties dialog that keeps edits of its
// own until the dialog applies. Panels derive from it as their second base,
// after the toolkit's panel class, so the dialog finds it by dynamic cast.
class IApplyable
{
public:
    virtual ~IApplyable() = default;
    virtual void Apply() = 0;
};

} // namespace qel
