#pragma once

namespace qel {

// A page or sub-panel of the node properties dialog that keeps edits until
// the dialog writes everything back; a second base beside the panel class.
class IApplyable
{
public:
    virtual ~IApplyable() = default;
    virtual void Apply() = 0;

protected:
    IApplyable() = default;
    IApplyable(const IApplyable&) = default;
    IApplyable& operator=(const IApplyable&) = default;
};

} // namespace qel
