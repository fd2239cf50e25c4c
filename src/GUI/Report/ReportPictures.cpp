#include "GUI/Report/ReportPictures.h"

#include "App/Report/ReportWriter.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

namespace qel {

namespace {

// A picture of one view; a view that cannot draw leaves a gap rather than
// ending the report.
template <class View>
void Take(View& view, Vector<int, 2> size, const std::function<void(const Image&)>& sink)
{
    view.WaitForDataAndUpdate();
    try
    {
        sink(view.RenderToImage(size));
    }
    catch (const Error& error)
    {
        LogWarning("Report: a picture of a view could not be drawn: {}", error.what());
    }
}

} // namespace

void TakeReportPictures(ScanViewWindow& window, const std::function<void(const Image&)>& sink)
{
    constexpr int width = ReportWriter::PictureWidth;
    for (BaseDataView* view : window.GetViews())
    {
        if (auto* spatial = dynamic_cast<SpatialView*>(view))
            Take(*spatial, {width, ReportWriter::SpatialPictureHeight}, sink);
    }
}

} // namespace qel
