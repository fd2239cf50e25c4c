#pragma once

#include "RVL/System/Clipboard.h"

namespace qel {

class Image;

// Puts an image of 8-bit samples (1 to 4 channels) on the toolkit's
// clipboard as a bitmap with alpha; X11 programs are offered it in the usual
// image formats. GUI thread only. Throws Error with the reason when the
// image cannot be converted or the clipboard cannot be opened or filled.
void CopyImageToToolkitClipboard(const Image& image);

// Makes the toolkit's clipboard the program's clipboard sink; returns the
// sink it replaces. Called once the toolkit runs.
Clipboard::ImageSink InstallToolkitClipboard();

} // namespace qel
