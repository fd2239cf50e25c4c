/*
 * Routes messages and questions to the installed dialogs, or to a fallback that logs or declines
 * when there are none. The free functions choose the caption and look up the target anew on each
 * call, so a change through SetProjectUi counts from the next message on.
 */
#include "App/Project/ProjectUi.h"

#include "RVL/Base/Log.h"
#include "RVL/System/Version.h"

namespace qel {

namespace {

class HeadlessProjectUi final : public ProjectUi
{
public:
    void ShowMessage(std::string_view text, std::string_view, MessageIcon icon) override
    {
        switch (icon) {
        case MessageIcon::Error: LogError(text); break;
        case MessageIcon::Warning: LogWarning(text); break;
        case MessageIcon::Information: LogInfo(text); break;
        }
    }
    SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view) override
    {
        LogWarning("No one to answer \"{}\": cancelled", question);
        return SaveChangesAnswer::Cancel;
    }
    std::optional<std::string> AskSaveFileName(std::string_view, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }
};

HeadlessProjectUi headless;
ProjectUi* installed = nullptr;

} // namespace

// Not pure, so an installed class that doesn't override it also logs the question and answers No.
bool ProjectUi::AskYesNo(std::string_view question, std::string_view)
{
    LogWarning("No one to answer \"{}\": answered No", question);
    return false;
}

std::optional<std::string> ProjectUi::AskText(std::string_view prompt, std::string_view, std::string_view)
{
    LogWarning("No one to answer \"{}\": cancelled", prompt);
    return std::nullopt;
}

void SetProjectUi(ProjectUi* ui)
{
    // Only the pointer is kept: the object must outlive its use here, or be removed with null
    // before it goes.
    installed = ui;
}

ProjectUi& GetProjectUi()
{
    return installed ? *installed : headless;
}

void ShowProjectMessage(std::string_view text, MessageIcon icon)
{
    GetProjectUi().ShowMessage(text, GetProductName(), icon);
}

void ShowProjectFileMessage(std::string_view text, MessageIcon icon)
{
    GetProjectUi().ShowMessage(text, {}, icon);
}

bool AskProjectYesNo(std::string_view question)
{
    return GetProjectUi().AskYesNo(question, GetProductName());
}

} // namespace qel
