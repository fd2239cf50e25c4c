#pragma once

#include "App/Project/ProjectUi.h"

#include <functional>
#include <utility>

class wxWindow;

namespace qel {

// The project model's questions and messages as the toolkit's dialogs.
class WxProjectUi final : public ProjectUi
{
public:
    // `parent` names the window the dialogs belong to, the frame the user
    // sees (null while there is none).
    explicit WxProjectUi(std::function<wxWindow*()> parent = {}) : m_parent(std::move(parent)) {}

    void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) override;
    SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view caption) override;
    std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view proposedName,
                                               std::string_view wildcard) override;
    bool AskYesNo(std::string_view question, std::string_view caption) override;
    std::optional<std::string> AskText(std::string_view prompt, std::string_view caption,
                                       std::string_view value) override;

private:
    wxWindow* Parent() const { return m_parent ? m_parent() : nullptr; }

    std::function<wxWindow*()> m_parent;
};

} // namespace qel
