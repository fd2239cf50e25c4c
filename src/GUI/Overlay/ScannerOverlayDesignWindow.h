#pragma once

#include <memory>

#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Overlay/OverlayDesignGeometry.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Graphics/Vector.h"

class wxContextMenuEvent;
class wxMouseEvent;

namespace qel {

class Image;
class ScannerGrid;
class Scanner;
class ScannerParameters;
class TextBox;

// The canvas of the overlay dialog on which the user lays a board picture or
// Gerber drawing over the positioner's cells: the grid in the pattern of the
// node's positioner, the dialog's selected overlay over it at the dialog's
// working placement, four corner handles to resize it, a context menu to
// turn, mirror or clear it, and for a Dobot E6 arm a cross where the tool is.
// Every edit rewrites the placement in metres; the pixel rectangle is only
// a cache of it, rebuilt at each paint. Drawn, and the pointer read, in the
// framebuffer's pixels. GUI thread only.
class ScannerOverlayDesignWindow : public GraphicsWindow
{
public:
    // Context menu commands.
    static constexpr int kRotate90 = 100;
    static constexpr int kRotate180 = 101;
    static constexpr int kRotate270 = 102;
    static constexpr int kMirrorHorizontally = 103;
    static constexpr int kMirrorVertically = 104;
    static constexpr int kClearOverlay = 105;

    // `selected` and `placement` belong to the dialog and outlive the window;
    // the parameters choose the grid's pattern and are read only here.
    ScannerOverlayDesignWindow(wxWindow* parent, std::shared_ptr<Overlay>* selected, OverlayPlacement* placement,
                               const ScannerParameters* parameters, std::shared_ptr<Scanner> positioner);
    ~ScannerOverlayDesignWindow() override;

    void SetKeepAspect(bool keep);
    void SetOpacity(float opacity);
    bool GetKeepAspect() const { return m_keepAspect; }
    float GetOpacity() const { return m_opacity; }

    // The overlay's rectangle from the last paint, in framebuffer pixels.
    const OverlayPixelRect& GetOverlayRect() const { return m_rect; }
    OverlayDragMode GetDragMode() const { return m_dragMode; }
    ScannerGrid& GetGrid() { return *m_grid; }
    // Paints since construction.
    int GetPaintCount() const { return m_paints; }

    // What a paint of the window shows, drawn off screen at the
    // framebuffer's size.
    Image RenderToImage();

protected:
    bool OnRender(double seconds) override;

private:
    // Grid, prompt and marks at the framebuffer's scale.
    void ApplyScale(float scale);
    void Draw(Vector<float, 2> size);
    void DrawSelectedOverlay(float opacity, bool clipped);
    void DrawToolCross();
    void UpdateOverlayRect();
    // Applies the drag to the pointer's position and rewrites the placement.
    void ApplyDrag(Vector<float, 2> pointer);
    void FitGerberSize();
    void UpdateCursor(Vector<float, 2> pointer);
    bool IsPromptOnly() const;

    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenu(wxCommandEvent& event);

    std::unique_ptr<ScannerGrid> m_grid;
    std::unique_ptr<TextBox> m_prompt;
    std::shared_ptr<Overlay>* m_selected;
    OverlayPlacement* m_placement;
    std::shared_ptr<Scanner> m_positioner;
    OverlayPixelRect m_rect;
    float m_opacity = 1.0f;
    bool m_keepAspect = false;
    OverlayDragMode m_dragMode = OverlayDragMode::None;
    Vector<float, 2> m_dragOffset{0.0f, 0.0f};
    int m_paints = 0;
    float m_scale = 1.0f;
    bool m_promptFont = false;
};

} // namespace qel
