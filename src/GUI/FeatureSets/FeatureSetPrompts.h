#pragma once

#include <optional>
#include <string>
#include <string_view>

class wxWindow;

namespace qel {

// The message boxes and file pickers of the feature-set dialogs, apart so
// that tests answer them without a person.
class FeatureSetPrompts
{
public:
    virtual ~FeatureSetPrompts() = default;

    // A message box; style takes the toolkit's button and icon flags, the
    // answer is the toolkit's wxYES, wxNO, wxOK or wxCANCEL.
    virtual int Message(wxWindow* parent, std::string_view text, std::string_view caption, long style) = 0;
    // A save-file picker that asks before overwriting; the chosen path as
    // UTF-8, none when cancelled.
    virtual std::optional<std::string> AskSavePath(wxWindow* parent, std::string_view message,
                                                   std::string_view wildcard) = 0;
};

// The toolkit's own message box and file dialog.
class ToolkitFeatureSetPrompts final : public FeatureSetPrompts
{
public:
    int Message(wxWindow* parent, std::string_view text, std::string_view caption, long style) override;
    std::optional<std::string> AskSavePath(wxWindow* parent, std::string_view message,
                                           std::string_view wildcard) override;
};

} // namespace qel
