#pragma once

#include <functional>
#include <utility>

#include <wx/dialog.h>
#include <wx/modalhook.h>

namespace qel::test {

// Lets each modal dialog show and, once its own loop runs, hands it to
// `work`, which ends it: the test then acts inside the dialog's modality, as
// the user's hand does.
class WorkedModalDialogs final : public wxModalDialogHook
{
public:
    explicit WorkedModalDialogs(std::function<void(wxDialog&)> work) : m_work(std::move(work)) { Register(); }
    ~WorkedModalDialogs() override { Unregister(); }

protected:
    int Enter(wxDialog* dialog) override
    {
        dialog->CallAfter([this, dialog] { m_work(*dialog); });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void(wxDialog&)> m_work;
};

} // namespace qel::test
