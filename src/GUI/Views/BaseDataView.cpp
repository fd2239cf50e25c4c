#include "GUI/Views/BaseDataView.h"

#include "GUI/Graphics/InteractiveWindow.h"
#include "GUI/Views/ViewErrorBox.h"
#include "RVL/Base/Log.h"

#include <fmt/format.h>

#include <exception>

namespace qel {

BaseDataView::BaseDataView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER)
{
}

BaseDataView::~BaseDataView() = default;

void BaseDataView::SetComparisonData(const std::shared_ptr<ComparisonData>&) {}

void BaseDataView::SetData(const std::shared_ptr<IScanData>&) {}

void BaseDataView::SetViewOptions(const std::shared_ptr<DataViewOptions>&) {}

void BaseDataView::CopyWindowImage(InteractiveWindow* window, std::string_view viewName)
{
    // A canvas or clipboard failure must not leave the menu handler: the
    // user is told and the view goes on.
    try
    {
        window->CopyImageToClipboard({-1, -1});
    }
    catch (const std::exception& e)
    {
        LogError(fmt::format("{}: could not copy the image to the clipboard: {}", viewName, e.what()));
        ShowViewError(this, fmt::format("The image could not be copied to the clipboard.\n\n{}", e.what()));
    }
}

} // namespace qel
