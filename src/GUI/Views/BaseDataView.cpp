#include "GUI/Views/BaseDataView.h"

namespace qel {

BaseDataView::BaseDataView(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER)
{
}

BaseDataView::~BaseDataView() = default;

void BaseDataView::SetComparisonData(const std::shared_ptr<ComparisonData>&) {}

void BaseDataView::SetData(const std::shared_ptr<IScanData>&) {}

void BaseDataView::SetViewOptions(const std::shared_ptr<DataViewOptions>&) {}

} // namespace qel
