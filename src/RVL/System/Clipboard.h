#pragma once

#include <functional>

namespace qel {

class Image;

// The system clipboard as far as the program puts pictures on it. The
// toolkit's clipboard is installed as the sink at start-up; until then (and
// in programs without a GUI, such as report generation) there is none, and
// tests install their own to see what would have been copied.
namespace Clipboard {

using ImageSink = std::function<void(const Image& image)>;

// Hands an image of 8-bit samples with 1 to 4 channels to the sink, which
// replaces what the clipboard held. Throws Error when no sink is installed or
// the sink cannot fill the clipboard.
void SetImage(const Image& image);

// Installs the sink (empty: none) and returns the one it replaces. GUI
// thread only, like SetImage.
ImageSink SetImageSink(ImageSink sink);

} // namespace Clipboard
} // namespace qel
