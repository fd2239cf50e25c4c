#pragma once

#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Image/Image.h"
#include "support/GlContext.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace qel::test {

// The application's medium font, as start-up names it, for the plots drawn
// while this lives: each takes it at the scale it is drawn at.
class MediumFontScope
{
public:
    MediumFontScope() { Graphics::SetMediumFontFile(AssetPath("fonts/segoeui.ttf")); }
    ~MediumFontScope() { Graphics::SetMediumFontFile({}); }
    MediumFontScope(const MediumFontScope&) = delete;
    MediumFontScope& operator=(const MediumFontScope&) = delete;
};

// A window as the screen shows it, OpenGL plots and toolkit controls
// together, as an 8-bit RGB image; 1 x 1 when the screen gives nothing.
// What lies under a window the server has not drawn yet is taken as it
// is: pictures are kept from programs that show one page.
inline Image GrabWindow(wxWindow* window)
{
    window->Update();
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    const wxImage shot = bitmap.ConvertToImage();
    if (!shot.IsOk())
        return Image();
    Image image(shot.GetWidth(), shot.GetHeight(), 3, 0);
    std::memcpy(image.GetData(), shot.GetData(), static_cast<std::size_t>(shot.GetWidth()) * shot.GetHeight() * 3);
    return image;
}

} // namespace qel::test
