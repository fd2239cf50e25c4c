#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

enum class MessageIcon
{
    Information,
    Warning,
    Error,
};

enum class SaveChangesAnswer
{
    Yes,
    No,
    Cancel,
};

// The questions and messages of loading, saving, overlays and the project
// page's menus. The GUI
// installs its dialogs with SetProjectUi; without one, messages go to the
// log, questions are answered Cancel and no file name is chosen, so the
// model runs headless and never loses work by answering for the user.
class ProjectUi
{
public:
    virtual ~ProjectUi() = default;

    // A message box with an OK button; an empty caption leaves the window
    // toolkit's default caption.
    virtual void ShowMessage(std::string_view text, std::string_view caption, MessageIcon icon) = 0;
    // Yes, No and Cancel.
    virtual SaveChangesAnswer AskSaveChanges(std::string_view question, std::string_view caption) = 0;
    // A file dialog for saving that asks before it overwrites a file; no
    // value when the user cancels. The name leaves room for the new file a
    // save writes beside it (LongestNameReplacedAtomically).
    virtual std::optional<std::string> AskSaveFileName(std::string_view title, std::string_view proposedName,
                                                       std::string_view wildcard) = 0;
    // Yes and No with the warning icon; true for Yes. Without someone to
    // answer, No: nothing is overwritten on nobody's word.
    virtual bool AskYesNo(std::string_view question, std::string_view caption);
    // A multi-line text field with OK and Cancel holding `value` at first;
    // the text on OK, no value on Cancel (and without someone to answer).
    virtual std::optional<std::string> AskText(std::string_view prompt, std::string_view caption,
                                               std::string_view value);
};

// Installs the GUI's dialogs (null removes them). GUI thread only.
void SetProjectUi(ProjectUi* ui);
ProjectUi& GetProjectUi();

// ShowMessage with the product name as caption.
void ShowProjectMessage(std::string_view text, MessageIcon icon = MessageIcon::Information);
// ShowMessage with the toolkit's default caption: the messages of loading and
// saving a project file have always carried no caption of their own.
void ShowProjectFileMessage(std::string_view text, MessageIcon icon = MessageIcon::Information);
// AskYesNo with the product name as caption.
bool AskProjectYesNo(std::string_view question);

} // namespace qel
