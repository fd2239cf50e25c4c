#pragma once

#include <memory>
#include <string_view>

#include <wx/panel.h>

namespace qel {

class ComparisonData;
class DataViewOptions;
class IScanData;
class InteractiveWindow;
class ScanViewWindow;

// The base panel of every data view. The scan view window that shows a view
// hands it what to show through the three virtual operations and stays its
// owner, which views ask for the project node whose data they show.
class BaseDataView : public wxPanel
{
public:
    explicit BaseDataView(wxWindow* parent);
    ~BaseDataView() override;

    // Each ignores what it is given unless a view shows that kind of data.
    virtual void SetComparisonData(const std::shared_ptr<ComparisonData>& comparison);
    virtual void SetData(const std::shared_ptr<IScanData>& data);
    virtual void SetViewOptions(const std::shared_ptr<DataViewOptions>& options);

    void SetScanViewWindow(ScanViewWindow* owner) { m_owner = owner; }
    ScanViewWindow* GetScanViewWindow() const { return m_owner; }

protected:
    // The context menu's copy command: a failure is logged under `viewName`
    // and shown to the user instead of leaving the menu handler.
    void CopyWindowImage(InteractiveWindow* window, std::string_view viewName);

private:
    // Not owned: the window outlives its views.
    ScanViewWindow* m_owner = nullptr;
};

} // namespace qel
