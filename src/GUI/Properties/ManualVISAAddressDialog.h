#pragma once

#include <functional>

#include <wx/dialog.h>

class wxListBox;

namespace qel {

class ManualVisaAddresses;

// Edits the VISA addresses the user adds by hand. The application's list
// changes only on Apply and OK.
class ManualVISAAddressDialog : public wxDialog
{
public:
    enum MenuCommand
    {
        RemoveSelected = 0,
        RemoveAll = 1,
    };

    // Edits the application's list and saves it in its file.
    explicit ManualVISAAddressDialog(wxWindow* parent);
    // Edits `addresses`; `save` stores them after every apply.
    ManualVISAAddressDialog(wxWindow* parent, ManualVisaAddresses& addresses, std::function<void()> save);

    wxListBox& GetList() noexcept { return *m_list; }

    // Asks for one address; a text that is blank once its trailing white
    // space is gone adds nothing.
    void AddAddress();
    void ApplyAddresses();
    // The list's context menu as it would pop up now.
    void FillContextMenu(wxMenu& menu) const;

private:
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenu(wxCommandEvent& event);

    ManualVisaAddresses& m_addresses;
    std::function<void()> m_save;
    wxListBox* m_list = nullptr;
};

} // namespace qel
