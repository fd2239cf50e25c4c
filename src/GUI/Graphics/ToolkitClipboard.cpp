#include "GUI/Graphics/ToolkitClipboard.h"

#include "RVL/Base/Error.h"
#include "RVL/Image/Image.h"

#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/thread.h>

#include <cstring>

namespace qel {

namespace {

// The native layout (blue, green, red, alpha) split into the toolkit
// image's colour and alpha planes.
wxImage ToToolkitImage(const Image& native)
{
    const int width = native.GetWidth();
    const int height = native.GetHeight();
    wxImage image(width, height, false);
    image.InitAlpha();
    if (!image.IsOk() || !image.HasAlpha())
        throw Error("The image could not be prepared for the clipboard.");
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    const std::uint8_t* bgra = native.GetData();
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < pixels; ++i)
    {
        rgb[3 * i + 0] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i + 0];
        alpha[i] = bgra[4 * i + 3];
    }
    return image;
}

} // namespace

void CopyImageToToolkitClipboard(const Image& image)
{
    if (!wxThread::IsMain())
        throw Error("The clipboard can only be filled from the GUI thread.");
    if (!image.GetData() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        throw Error("An empty image cannot be copied to the clipboard.");
    const Image native = image.ConvertToNative();
    const wxBitmap bitmap(ToToolkitImage(native), 32);
    if (!bitmap.IsOk())
        throw Error("The image could not be prepared for the clipboard.");

    // GTK hands bitmaps to other programs as PNG, through the toolkit's
    // image handler for it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);

    wxClipboardLocker locker;
    if (!locker)
        throw Error("The clipboard could not be opened.");
    // The clipboard owns the data object from here, whether it takes it or
    // not.
    if (!wxTheClipboard->SetData(new wxBitmapDataObject(bitmap)))
        throw Error("The image could not be placed on the clipboard.");
}

Clipboard::ImageSink InstallToolkitClipboard()
{
    return Clipboard::SetImageSink(&CopyImageToToolkitClipboard);
}

} // namespace qel
