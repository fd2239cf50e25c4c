#include "GUI/Properties/DevicePage.h"
#include "GUI/WxUtf8.h"

#include "RVL/Device/Analyzer.h"
#include "RVL/Device/DeviceRegistry.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Vna.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include <fmt/format.h>

namespace qel::DevicePage {

Entries List(Kind kind)
{
    Entries entries;
    entries.texts.emplace_back("None");
    entries.keys.emplace_back();
    const auto lock = DeviceRegistry::LockShared();
    for (auto it = DeviceRegistry::Begin(); it != DeviceRegistry::End(); ++it)
    {
        const auto& device = it->second;
        bool fits = false;
        switch (kind)
        {
        case Kind::Analyzer:
            fits = dynamic_cast<Analyzer*>(device.get()) != nullptr;
            break;
        case Kind::Vna:
            fits = dynamic_cast<Vna*>(device.get()) != nullptr;
            break;
        case Kind::Scanner:
            fits = dynamic_cast<Scanner*>(device.get()) != nullptr;
            break;
        }
        if (!fits)
            continue;
        entries.texts.push_back(fmt::format("{} ({})", device->model, device->serial));
        entries.keys.push_back(it->first);
    }
    return entries;
}

wxComboBox* Build(wxWindow* page, wxBoxSizer* sizer, const Entries& entries, std::string_view key)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(page, wxID_ANY, "Device"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* choice = new wxComboBox(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxCB_READONLY);
    int selected = 0;
    for (std::size_t i = 0; i < entries.texts.size(); ++i)
    {
        choice->Append(FromUtf8(entries.texts[i]));
        if (!key.empty() && entries.keys[i] == key)
            selected = static_cast<int>(i);
    }
    choice->SetSelection(selected);
    row->Add(choice, 1, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxALL | wxEXPAND, 8);
    return choice;
}

wxComboBox* BuildChooser(wxWindow* page, wxBoxSizer* sizer, Kind kind, std::string_view key,
                         std::vector<std::string>& keys, std::function<void(const std::string&)> picked)
{
    const auto entries = List(kind);
    keys = entries.keys;
    auto* choice = Build(page, sizer, entries, key);
    choice->Bind(wxEVT_COMBOBOX, [choice, &keys, picked = std::move(picked)](wxCommandEvent&) {
        const int selection = choice->GetSelection();
        if (selection >= 0 && static_cast<std::size_t>(selection) < keys.size())
            picked(keys[static_cast<std::size_t>(selection)]);
    });
    return choice;
}

void Select(wxComboBox* choice, const std::vector<std::string>& keys, std::string_view key)
{
    int selection = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!key.empty() && keys[i] == key)
            selection = static_cast<int>(i);
    if (!keys.empty())
        choice->SetSelection(selection);
}

void ReplaceSubPanel(wxWindow* page, wxBoxSizer* sizer, wxWindow*& current, wxWindow* next)
{
    wxWindowUpdateLocker freeze(page);
    if (current)
    {
        sizer->Detach(current);
        current->Destroy();
    }
    current = next;
    if (next)
        sizer->Add(next, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    page->Layout();
}

} // namespace qel::DevicePage
