#include "GUI/RavelinApp/UiEventLog.h"
#include "GUI/WxUtf8.h"

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/event.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/toolbar.h>
#include <wx/tglbtn.h>

#include <fmt/format.h>

namespace qel {

namespace {

std::string Text(const wxString& text)
{
    return ToUtf8(text);
}

std::string ItemLine(const wxString& label, int id)
{
    if (label.empty())
        return fmt::format("[UI] Menu/Tool item (ID: {}) selected", id);
    return fmt::format("[UI] Menu/Tool item '{}' (ID: {}) selected", Text(label), id);
}

std::optional<std::string> DescribeButton(const wxEvent& event)
{
    // Our own painted buttons are controls that send button events too.
    auto* control = wxDynamicCast(event.GetEventObject(), wxControl);
    if (control == nullptr)
        return std::nullopt;
    const int id = event.GetId();
    if (const wxString label = control->GetLabel(); !label.empty())
        return fmt::format("[UI] Button '{}' (ID: {}) pressed", Text(label), id);
    if (const wxString tip = control->GetToolTipText(); !tip.empty())
        return fmt::format("[UI] Icon Button '{}' (ID: {}) pressed", Text(tip), id);
    const wxString name = control->GetName();
    if (name.empty() || name == "button" || name == "bitmapButton")
        return fmt::format("[UI] Icon Button (ID: {}) pressed", id);
    return fmt::format("[UI] Icon Button '{}' (ID: {}) pressed", Text(name), id);
}

std::optional<std::string> DescribeMenu(const wxEvent& event)
{
    const int id = event.GetId();
    wxObject* source = event.GetEventObject();
    if (auto* toolbar = wxDynamicCast(source, wxToolBar))
        return ItemLine(toolbar->GetToolShortHelp(id), id);
    if (auto* menu = wxDynamicCast(source, wxMenu))
    {
        if (wxMenuItem* item = menu->FindItem(id))
            return ItemLine(item->GetItemLabelText(), id);
        return std::nullopt;
    }
    if (auto* bar = wxDynamicCast(source, wxMenuBar))
    {
        if (wxMenuItem* item = bar->FindItem(id))
            return ItemLine(item->GetItemLabelText(), id);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DescribeUiEvent(const wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_BUTTON || type == wxEVT_TOGGLEBUTTON)
        return DescribeButton(event);
    if (type == wxEVT_CHECKBOX || type == wxEVT_RADIOBUTTON)
    {
        auto* control = wxDynamicCast(event.GetEventObject(), wxControl);
        if (control == nullptr)
            return std::nullopt;
        return fmt::format("[UI] Checkbox/Radio '{}' toggled", Text(control->GetLabel()));
    }
    if (type == wxEVT_COMBOBOX || type == wxEVT_CHOICE)
    {
        if (!wxDynamicCast(event.GetEventObject(), wxComboBox) && !wxDynamicCast(event.GetEventObject(), wxChoice))
            return std::nullopt;
        const auto& command = static_cast<const wxCommandEvent&>(event);
        return fmt::format("[UI] Dropdown (ID: {}) changed to: '{}'", event.GetId(), Text(command.GetString()));
    }
    if (type == wxEVT_MENU)
        return DescribeMenu(event);
    return std::nullopt;
}

} // namespace qel
