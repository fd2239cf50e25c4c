#include "GUI/Report/ReportPictures.h"

#include "App/Report/ReportWriter.h"
#include "GUI/Views/ComparisonView.h"
#include "GUI/Views/ScanViewWindow.h"
#include "GUI/Views/SpatialView.h"
#include "GUI/Views/SpectralView.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Image/Image.h"

#include <algorithm>
#include <optional>

namespace qel {

namespace {

// A report's pictures are laid out as at 100 %, whatever the desktop's
// scale: the same report made on any desktop has the same pictures, their
// margins, lines and text in proportion to their fixed size.
constexpr float PictureScale = 1.0f;

constexpr Vector<int, 2> SpectralSize{ReportWriter::PictureWidth, ReportWriter::SpectralPictureHeight};
constexpr Vector<int, 2> SpatialSize{ReportWriter::PictureWidth, ReportWriter::SpatialPictureHeight};

} // namespace

ReportPictures::ReportPictures(ScanViewWindow& window) : m_window(window)
{
    for (BaseDataView* view : window.GetViews())
        if (dynamic_cast<SpectralView*>(view) || dynamic_cast<SpatialView*>(view) ||
            dynamic_cast<ComparisonView*>(view))
            m_views.push_back(view);
}

bool ReportPictures::Shows(const BaseDataView* view) const
{
    return std::ranges::find(m_window.GetViews(), view) != m_window.GetViews().end();
}

void ReportPictures::NextView()
{
    ++m_view;
    m_part = 0;
    m_asked = false;
}

ReportPictures::Step ReportPictures::Next(const std::function<void(Image)>& sink)
{
    while (m_view < m_views.size())
    {
        BaseDataView* view = m_views[m_view];
        if (!Shows(view))
        {
            NextView();
            continue;
        }
        auto* plot = dynamic_cast<PlotDataView*>(view);
        auto* comparison = dynamic_cast<ComparisonView*>(view);
        if (!m_asked)
        {
            m_asked = true;
            if (plot)
                plot->RequestFreshData();
            else
                comparison->RequestFreshData();
        }
        if (!(plot ? plot->UpdateIfFresh() : comparison->UpdateIfFresh()))
            return Step::Waiting;
        m_asked = false;

        if (plot)
        {
            // A view that cannot draw leaves a gap rather than ending the
            // report.
            const bool spectral = dynamic_cast<SpectralView*>(plot) != nullptr;
            std::optional<Image> image;
            try
            {
                image = plot->RenderToImage(spectral ? SpectralSize : SpatialSize, PictureScale);
            }
            catch (const Error& error)
            {
                LogWarning("Report: a picture of a view could not be drawn: {}", error.what());
            }
            NextView();
            if (!image)
                continue;
            sink(std::move(*image));
            return Step::Drawn;
        }

        // Every part a comparison view draws, each from freshly waited data:
        // the spectra, their differences (at half the height) and the map
        // difference.
        std::optional<Image> image;
        try
        {
            image = comparison->RenderToImage(m_part, SpatialSize, PictureScale);
            if (!image)
            {
                NextView();
                continue;
            }
        }
        catch (const Error& error)
        {
            LogWarning("Report: part {} of a comparison could not be drawn: {}", m_part, error.what());
        }
        ++m_part;
        if (!image)
            continue;
        sink(std::move(*image));
        return Step::Drawn;
    }
    return Step::Done;
}

} // namespace qel
