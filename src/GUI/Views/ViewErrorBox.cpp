#include "GUI/Views/ViewErrorBox.h"
#include "GUI/WxUtf8.h"

#include "RVL/System/Version.h"

#include <wx/msgdlg.h>
#include <wx/string.h>

#include <string_view>
#include <utility>

namespace qel {
namespace {

ViewErrorBox& Installed()
{
    static ViewErrorBox box;
    return box;
}

} // namespace

void ShowViewError(wxWindow* parent, const std::string& message)
{
    if (const auto& box = Installed())
    {
        box(parent, message);
        return;
    }
    const std::string_view caption = GetProductName();
    wxMessageBox(FromUtf8(message), FromUtf8(caption),
                 wxOK | wxICON_ERROR, parent);
}

ViewErrorBox SetViewErrorBox(ViewErrorBox box)
{
    return std::exchange(Installed(), std::move(box));
}

} // namespace qel
