#pragma once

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
