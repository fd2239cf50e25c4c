#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qel {

class BaseDataView;
class Image;
class ScanViewWindow;

// Takes the report's pictures of what a scan view window shows, in view
// order, one step at a time, so that the window's thread goes on handling
// the user's events between the steps and never waits for a view's data: a
// spatial map at 1200 x 600, a spectrum at 1200 x 300, and each part a
// comparison view draws, all laid out as at 100 % on any desktop. Each
// picture is drawn from data that its view's processors finished after it
// was asked for. Views of other kinds give none; a picture that cannot be
// drawn is left out and logged. GUI thread only; the window must outlive
// this.
class ReportPictures
{
public:
    enum class Step
    {
        // A view's processors have not finished the pass asked for yet.
        Waiting,
        // A picture was drawn and handed on.
        Drawn,
        // Every picture was taken.
        Done,
    };

    explicit ReportPictures(ScanViewWindow& window);

    // Draws the next picture and hands it to `sink` once its view has fresh
    // data, after asking for them where that was not done yet.
    Step Next(const std::function<void(Image)>& sink);

private:
    // Whether the window still shows the view: it drops its views with each
    // new item.
    bool Shows(const BaseDataView* view) const;
    void NextView();

    ScanViewWindow& m_window;
    std::vector<BaseDataView*> m_views;
    std::size_t m_view = 0;
    // The comparison's part drawn next.
    std::int32_t m_part = 0;
    bool m_asked = false;
};

} // namespace qel
