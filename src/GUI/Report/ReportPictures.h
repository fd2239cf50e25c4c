#pragma once

#include <functional>

namespace qel {

class Image;
class ScanViewWindow;

// Takes the report's pictures of what the window shows, in view order, and
// hands each to `sink` as soon as it is drawn: a spatial map at 1200 x 600,
// a spectrum at 1200 x 300, and each part a comparison view draws, all laid
// out as at 100 % on any desktop. Each view first waits for its data. Views of other kinds give none. A picture that
// cannot be drawn is left out and logged.
void TakeReportPictures(ScanViewWindow& window, const std::function<void(const Image&)>& sink);

} // namespace qel
