#include "GUI/Properties/ManualVISAAddressDialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>
#include <wx/valtext.h>

#include "App/Devices/ManualVisaAddresses.h"
#include "GUI/Dips.h"
#include "GUI/RavelinApp/RavelinApp.h"
#include "GUI/WxUtf8.h"

namespace qel {

namespace {

constexpr const char* kAllowedCharacters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ:.-";
// Lines of text the list keeps room for, whatever the size of the text.
constexpr int kLinesInView = 6;

} // namespace

ManualVISAAddressDialog::ManualVISAAddressDialog(wxWindow* parent)
    : ManualVISAAddressDialog(parent, wxGetApp().GetManualVisaAddresses(), [] { wxGetApp().SaveVisaAddresses(); })
{
}

ManualVISAAddressDialog::ManualVISAAddressDialog(wxWindow* parent, ManualVisaAddresses& addresses,
                                                 std::function<void()> save)
    : wxDialog(parent, wxID_ANY, "Add VISA address manually"), m_addresses(addresses), m_save(std::move(save))
{
    SetClientSize(Dips(*this, 400, 400));

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    outer->AddSpacer(8);
    // The side margins keep the text and the buttons off the window's edges.
    outer->Add(inner, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    outer->AddSpacer(8);

    auto* text = new wxStaticText(
        this, wxID_ANY,
        "Devices that appear in your connection software but not Ravelin can be added here. Click \"Add\" and type "
        "or paste the VISA address. To remove, select an address, right-click and choose \"Remove\".\nExamples:\n"
        "USB0::0x0123::0x4567::SERIAL::0::INSTR\nTCPIP0::192.168.0.1::inst0::INSTR");
    text->Wrap(500);
    inner->Add(text, 0, wxEXPAND);
    inner->AddSpacer(8);

    m_list = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    for (const auto& address : m_addresses.Get())
        m_list->Append(FromUtf8(address));
    // Larger text pushes the list down: it keeps room for a few addresses,
    // and the dialog grows to hold it.
    m_list->SetMinSize(wxSize(-1, kLinesInView * m_list->GetCharHeight()));
    inner->Add(m_list, 1, wxEXPAND);
    inner->AddSpacer(8);

    auto* add = new wxButton(this, wxID_ANY, "Add");
    inner->Add(add, 0);
    inner->AddSpacer(32);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto* ok = new wxButton(this, wxID_ANY, "OK");
    // Escape presses the button with the cancel id.
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    auto* apply = new wxButton(this, wxID_ANY, "Apply");
    row->Add(ok);
    row->Add(cancel);
    row->Add(apply);
    inner->Add(row, 0, wxEXPAND);
    inner->AddSpacer(8);
    SetSizer(outer);
    // The text is wrapped wider than the dialog's 400 pixels: in a narrower
    // dialog it was clipped on the right, and the toolkit wrapped the clipped
    // lines again, so the examples fell below the space the text had. The
    // dialog grows to what its content needs.
    const wxSize fitting = outer->ComputeFittingClientSize(this);
    SetClientSize(wxSize(std::max(GetClientSize().x, fitting.x), std::max(GetClientSize().y, fitting.y)));
    Layout();

    m_list->Bind(wxEVT_CONTEXT_MENU, &ManualVISAAddressDialog::OnContextMenu, this);
    Bind(wxEVT_MENU, &ManualVISAAddressDialog::OnMenu, this, RemoveSelected, RemoveAll);
    add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddAddress(); });
    ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        ApplyAddresses();
        EndModal(0);
    });
    cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(0); });
    apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ApplyAddresses(); });
}

void ManualVISAAddressDialog::AddAddress()
{
    wxTextEntryDialog entry(this, "Enter a VISA address:", "Add VISA address manually...", wxString(),
                            wxOK | wxCANCEL | wxCENTRE);
    wxTextValidator validator(wxFILTER_INCLUDE_CHAR_LIST);
    validator.SetCharIncludes(kAllowedCharacters);
    entry.SetTextValidator(validator);
    if (entry.ShowModal() != wxID_OK)
        return;
    wxString text = entry.GetValue();
    text.Trim(true);
    if (!text.empty())
        m_list->Append(text);
}

void ManualVISAAddressDialog::ApplyAddresses()
{
    std::vector<std::string> addresses;
    for (unsigned i = 0; i < m_list->GetCount(); ++i)
        addresses.push_back(ToUtf8(m_list->GetString(i)));
    m_addresses.Replace(std::move(addresses));
    if (m_save)
        m_save();
}

void ManualVISAAddressDialog::FillContextMenu(wxMenu& menu) const
{
    menu.Append(RemoveSelected, "Remove selected");
    menu.Append(RemoveAll, "Remove all");
    menu.Enable(RemoveSelected, m_list->GetSelection() != wxNOT_FOUND);
    menu.Enable(RemoveAll, m_list->GetCount() > 0);
}

void ManualVISAAddressDialog::OnContextMenu(wxContextMenuEvent&)
{
    wxMenu menu;
    FillContextMenu(menu);
    PopupMenu(&menu);
}

void ManualVISAAddressDialog::OnMenu(wxCommandEvent& event)
{
    if (event.GetId() == RemoveSelected)
    {
        m_list->Freeze();
        wxArrayInt selections;
        m_list->GetSelections(selections);
        // Each row leaves the selection before it leaves the list, so that
        // no selection is ever counted for a row that is gone.
        for (auto it = selections.rbegin(); it != selections.rend(); ++it)
        {
            m_list->Deselect(*it);
            m_list->Delete(static_cast<unsigned>(*it));
        }
        m_list->Thaw();
    }
    else if (event.GetId() == RemoveAll)
        m_list->Clear();
}

} // namespace qel

