#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class wxBoxSizer;
class wxComboBox;
class wxWindow;

namespace qel {

// What the analyzer and network analyzer pages share: the device row above
// the sub-panel, and the swap of the sub-panel. The positioner pages list
// their devices here too.
namespace DevicePage {

enum class Kind
{
    Analyzer,
    Vna,
    Scanner,
};

// "None" with an empty key, then "{model} ({serial})" for every registered
// device of the kind, in the registry's key order.
struct Entries
{
    std::vector<std::string> texts;
    std::vector<std::string> keys;
};
Entries List(Kind kind);

// Lays out the page: the "Device" row in a vertical box, and returns the
// choice, showing the entry of `key` (entry 0 when no entry has it).
wxComboBox* Build(wxWindow* page, wxBoxSizer* sizer, const Entries& entries, std::string_view key);

// Builds the page's "Device" row for devices of `kind` into `sizer`, fills
// `keys` with the entries' keys and calls `picked` with the key of each entry
// the user picks. `keys` is read when an entry is picked, so a page that
// empties it afterwards ignores picks.
wxComboBox* BuildChooser(wxWindow* page, wxBoxSizer* sizer, Kind kind, std::string_view key,
                         std::vector<std::string>& keys, std::function<void(const std::string&)> picked);

// Shows the entry of `key` in `choice` (entry 0 when no entry has it); does
// nothing when the list has no keys.
void Select(wxComboBox* choice, const std::vector<std::string>& keys, std::string_view key);

// Puts `next` (may be null) where `current` was and destroys `current`.
void ReplaceSubPanel(wxWindow* page, wxBoxSizer* sizer, wxWindow*& current, wxWindow* next);

// A copy of a parameter record as its own class, or null.
template <class T>
std::unique_ptr<T> Clone(const T* parameters)
{
    if (!parameters)
        return nullptr;
    auto copy = parameters->Clone();
    auto* typed = dynamic_cast<T*>(copy.get());
    if (!typed)
        return nullptr;
    copy.release();
    return std::unique_ptr<T>(typed);
}

} // namespace DevicePage

} // namespace qel
