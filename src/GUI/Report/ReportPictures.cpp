#include "GUI/Report/ReportPictures.h"

#include "App/Report/ReportWriter.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

#include <cstdint>
#include <optional>

namespace qel {

namespace {

// A report's pictures are laid out as at 100 %, whatever the desktop's
// scale: the same report made on any desktop has the same pictures, their
// margins, lines and text in proportion to their fixed size.
constexpr float PictureScale = 1.0f;

// A picture of one view; a view that cannot draw leaves a gap rather than
// ending the report.
template <class View>
void Take(View& view, Vector<int, 2> size, const std::function<void(const Image&)>& sink)
{
    view.WaitForDataAndUpdate();
    try
    {
        sink(view.RenderToImage(size, PictureScale));
    }
    catch (const Error& error)
    {
        LogWarning("Report: a picture of a view could not be drawn: {}", error.what());
    }
}

// Every part a comparison view draws, each from freshly waited data: the
// spectra, their differences (at half the height) and the map difference.
void TakeParts(ComparisonView& view, Vector<int, 2> size, const std::function<void(const Image&)>& sink)
{
    view.WaitForDataAndUpdate();
    for (std::int32_t part = 0;; ++part)
    {
        try
        {
            std::optional<Image> image = view.RenderToImage(part, size, PictureScale);
            if (!image)
                return;
            sink(*image);
        }
        catch (const Error& error)
        {
            LogWarning("Report: part {} of a comparison could not be drawn: {}", part, error.what());
        }
        view.WaitForDataAndUpdate();
    }
}

} // namespace

void TakeReportPictures(ScanViewWindow& window, const std::function<void(const Image&)>& sink)
{
    constexpr int width = ReportWriter::PictureWidth;
    for (BaseDataView* view : window.GetViews())
    {
        if (auto* spectral = dynamic_cast<SpectralView*>(view))
            Take(*spectral, {width, ReportWriter::SpectralPictureHeight}, sink);
        else if (auto* spatial = dynamic_cast<SpatialView*>(view))
            Take(*spatial, {width, ReportWriter::SpatialPictureHeight}, sink);
        else if (auto* comparison = dynamic_cast<ComparisonView*>(view))
            TakeParts(*comparison, {width, ReportWriter::SpatialPictureHeight}, sink);
    }
}

} // namespace qel
