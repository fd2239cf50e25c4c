/*
 * Shows the selected overlay on the scanner's grid and lets the user move, resize, turn and mirror
 * it with the mouse and a context menu. The selection and its placement belong to the caller and
 * are edited through pointers. Each paint converts the placement from metres into the pixel
 * rectangle m_rect, which the mouse handlers use for hit tests; a drag converts the changed
 * rectangle back into metres and asks for a repaint. OnRender and RenderToImage share Draw, so the
 * window and the saved picture have the same content.
 */
#include "GUI/Overlay/ScannerOverlayDesignWindow.h"

#include "App/Overlay/GerberOverlay.h"
#include "GUI/Graphics/SharedGLContext.h"
#include "GUI/WxUtf8.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"
#include "RVL/Device/Scanner.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Graphics/Canvas.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/TextBox.h"
#include "RVL/Image/Image.h"

#include <wx/cursor.h>
#include <wx/menu.h>

#include <cmath>
#include <exception>

namespace qel {

namespace {

constexpr float kQuarterTurn = 1.5707964f;
constexpr float kHalfTurn = 3.1415927f;
constexpr float kHalfCell = 0.00375f;

// Binds the canvas for one scope, so the window's target comes back even when drawing throws.
struct RenderTargetScope
{
    explicit RenderTargetScope(std::shared_ptr<Canvas> canvas) { Graphics::SetRenderTarget(std::move(canvas)); }
    ~RenderTargetScope() { Graphics::ResetRenderTarget(); }
    RenderTargetScope(const RenderTargetScope&) = delete;
    RenderTargetScope& operator=(const RenderTargetScope&) = delete;
};

constexpr char kPrompt[] = "Move robot arm to the desired position\nand then press 'Create Map'.";

} // namespace

// `selected` and `placement` are kept as bare pointers and must outlive the window. A null
// `selected` is tolerated and means no overlay, but `placement` is dereferenced without a check
// whenever an overlay is drawn, dragged or changed from the menu.
ScannerOverlayDesignWindow::ScannerOverlayDesignWindow(wxWindow* parent, std::shared_ptr<Overlay>* selected,
                                                       OverlayPlacement* placement,
                                                       const ScannerParameters* parameters,
                                                       std::shared_ptr<Scanner> positioner)
    : GraphicsWindow(parent), m_grid(std::make_unique<ScannerGrid>()), m_prompt(std::make_unique<TextBox>()),
      m_selected(selected), m_placement(placement), m_positioner(std::move(positioner))
{
    // The base made the shared context current (on its hidden host while
    // this window is not realized yet): the prompt's font loads here.
    m_grid->SetColorMultiplier({1.0f, 0.0f, 0.0f, 1.0f});
    m_grid->SetLabelFontSize(16);
    ApplyScale(GetFramebufferScale());

    // The grid pattern follows the dynamic type of the parameters. Null parameters match neither
    // cast and end up with the Travix pattern, like any other type.
    if (const auto* magician = dynamic_cast<const DobotMagicianParameters*>(parameters)) {
        if (magician->GetUseRail())
            m_grid->ApplyRailPattern();
        else
            m_grid->ApplySondelPattern();
    } else if (const auto* e6 = dynamic_cast<const DobotMagicianE6Parameters*>(parameters)) {
        if (!e6->cellStates.IsEmpty()) {
            m_grid->Configure({-DobotMagicianE6Parameters::BaseCentre, -DobotMagicianE6Parameters::BaseCentre},
                              {DobotMagicianE6Parameters::BaseGridSize, DobotMagicianE6Parameters::BaseGridSize},
                              e6->cellStates);
            const Vector<int, 2> gridSize = m_grid->GetGridSize();
            // The heights are read with the grid's own counters, so they are used only when both
            // dimensions agree; otherwise the cells keep the grid's own heights.
            if (!e6->heights.IsEmpty() && gridSize.x == e6->heights.width && gridSize.y == e6->heights.height) {
                // Heights are indexed from 0, but grid cells start at the first cell, which may be
                // negative: with a first cell of -5, height column 2 belongs to cell -3.
                const Vector<int, 2> first = m_grid->GetFirstCell();
                for (int y = 0; y < gridSize.y; ++y)
                    for (int x = 0; x < gridSize.x; ++x)
                        m_grid->SetHeight({first.x + x, first.y + y}, e6->heights.At(x, y));
            }
        } else {
            m_grid->Reset();
        }
    } else {
        m_grid->ApplyTravixPattern();
    }

    Bind(wxEVT_LEFT_DOWN, &ScannerOverlayDesignWindow::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ScannerOverlayDesignWindow::OnLeftUp, this);
    Bind(wxEVT_MOTION, &ScannerOverlayDesignWindow::OnMouseMove, this);
    // Leaving the window ends a drag just like a release, because the mouse is not captured and a
    // release outside might not arrive here.
    Bind(wxEVT_LEAVE_WINDOW, &ScannerOverlayDesignWindow::OnLeftUp, this);
    Bind(wxEVT_CONTEXT_MENU, &ScannerOverlayDesignWindow::OnContextMenu, this);
    // Bound without an id, so OnMenu sees each menu command that reaches this window and must skip
    // those it does not know.
    Bind(wxEVT_MENU, &ScannerOverlayDesignWindow::OnMenu, this);
}

ScannerOverlayDesignWindow::~ScannerOverlayDesignWindow()
{
    // The base destructor runs too late: the grid's and the prompt's
    // graphics objects go here, with the shared context current.
    if (const SharedGLContext* shared = SharedGLContext::Get())
        shared->MakeCurrent(*this);
    // The resets are explicit because members would otherwise be destroyed after this body, when
    // nothing here guarantees the context any longer.
    m_positioner.reset();
    m_prompt.reset();
    m_grid.reset();
}

void ScannerOverlayDesignWindow::SetKeepAspect(bool keep)
{
    m_keepAspect = keep;
    Refresh();
}

void ScannerOverlayDesignWindow::SetOpacity(float opacity)
{
    m_opacity = opacity;
    Refresh();
}

bool ScannerOverlayDesignWindow::IsPromptOnly() const
{
    // Both conditions count: another scanner with an empty grid, or this arm with a filled one,
    // gets the normal drawing.
    return dynamic_cast<const DobotMagicianE6*>(m_positioner.get()) != nullptr && m_grid->GetGridSize().x == 0;
}

void ScannerOverlayDesignWindow::ApplyScale(float scale)
{
    // Draw calls this for each frame, so an unchanged scale must cost nothing. The flag forces the
    // first call through even when the scale equals the initial m_scale, since the prompt has no
    // font yet.
    if (m_promptFont && scale == m_scale)
        return;
    m_scale = scale;
    m_grid->SetDpiScale(scale);
    m_prompt->SetDpiScale(scale);
    // The font is made at framebuffer size, so a new scale needs a new font: 36 at scale 1.25
    // gives 45. The text is cleared and added again afterwards; without the clear, the prompt
    // would appear twice.
    m_prompt->SetFont("SEGOEUI", static_cast<std::uint32_t>(36.0f * scale), -1.0f);
    m_prompt->Clear();
    m_prompt->AddTextCentered(kPrompt, {0.0f, 0.0f, 0.0f, 1.0f});
    m_promptFont = true;
}

bool ScannerOverlayDesignWindow::OnRender(double)
{
    ++m_paints;
    Graphics::BeginFrame();
    const Vector<float, 2> size = GetFramebufferSizeF();
    Graphics::SetOrtho2D(size);
    Draw(size);
    return true;
}

Image ScannerOverlayDesignWindow::RenderToImage()
{
    const Vector<float, 2> size = GetFramebufferSizeF();
    const Vector<int, 2> pixels{static_cast<int>(size.x), static_cast<int>(size.y)};
    const SharedGLContext* shared = SharedGLContext::Get();
    // This can be called outside a paint, so it cannot count on the context being current.
    if (shared == nullptr || !shared->MakeCurrent(*this))
        throw Error("No OpenGL context is available to draw the picture.");
    const auto canvas = std::make_shared<Canvas>(pixels, 3, PixelFormat::UInt8);
    {
        RenderTargetScope target(canvas);
        // As a frame begins, but into the canvas: BeginFrame would go back
        // to the window's framebuffer.
        Graphics::SetViewport(0, 0, pixels.x, pixels.y);
        Graphics::UseShader(nullptr);
        Graphics::ResetTransform();
        Graphics::ClearScissor();
        Graphics::SetBlendMode(BlendMode::Alpha);
        Graphics::SetLineWidth(GetFramebufferScale());
        // The window's own size is used for the projection, so the picture has the layout seen on
        // screen, corner handles included.
        Graphics::SetOrtho2D(size);
        Draw(size);
        // Pending drawing has to reach the canvas before the scope ends and the window's target
        // returns.
        Graphics::Flush();
    }
    return canvas->GetImage();
}

void ScannerOverlayDesignWindow::Draw(Vector<float, 2> size)
{
    // Sizes below are logical pixels, `u` framebuffer pixels each.
    ApplyScale(GetFramebufferScale());
    const float u = m_scale;
    if (m_grid->GetGridSize().x == 0) {
        Graphics::Clear(248, 248, 248, 255);
    } else {
        const wxColour background = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
        Graphics::Clear(background.Red(), background.Green(), background.Blue(), 255);
    }
    // The grid needs its position and size before UpdateOverlayRect asks it to convert metres into
    // pixels.
    m_grid->SetPosition({0.0f, 0.0f});
    m_grid->SetSize(size);
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);

    if (IsPromptOnly()) {
        const Vector<float, 2> text = m_prompt->GetTextSize();
        m_prompt->SetPosition({size.x / 2.0f - text.x / 2.0f - 8.0f * u, size.y / 2.0f - text.y / 2.0f - 8.0f * u});
        m_prompt->DrawText();
        return;
    }

    m_grid->DrawCellTiles();
    m_grid->DrawGridLines();

    const bool hasOverlay = m_selected != nullptr && *m_selected != nullptr;
    if (hasOverlay) {
        // The rectangle is refreshed on each paint, so changes to the placement or the window size
        // reach the handles and the hit tests without extra calls.
        UpdateOverlayRect();
        // Outside the cell area the overlay shows dimmed, so the user sees
        // what the scan will not cover; a translucent overlay leaves that out.
        if (m_opacity >= 1.0f)
            DrawSelectedOverlay(1.0f, false);
        DrawSelectedOverlay(m_opacity, true);
    }

    // The cell states, a fainter second set of grid lines and the labels go over the overlay, so
    // the cells can still be made out through an opaque picture.
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_grid->DrawCellStates();
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 0.33f);
    m_grid->DrawGridLines();
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    m_grid->DrawLabels();

    if (hasOverlay) {
        // The handles are squares of 8 logical pixels centred on the corners PickOverlay tests. A
        // square's own corner lies at 4² + 4² = 32 from the centre, squared, which is within the
        // smaller hit radius of 6² = 36, so the whole visible square can be grabbed.
        Graphics::SetColor(65 / 255.0f, 132 / 255.0f, 209 / 255.0f, 1.0f);
        const OverlayPixelRect& r = m_rect;
        for (const Vector<float, 2> corner : {Vector<float, 2>{r.x, r.y}, Vector<float, 2>{r.x + r.width, r.y},
                                              Vector<float, 2>{r.x + r.width, r.y + r.height},
                                              Vector<float, 2>{r.x, r.y + r.height}})
            Graphics::FillRect(corner - Vector<float, 2>{4.0f * u, 4.0f * u}, {8.0f * u, 8.0f * u});
        Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
    }

    DrawToolCross();
}

void ScannerOverlayDesignWindow::DrawSelectedOverlay(float opacity, bool clipped)
{
    if (clipped) {
        // The clip is the grid's cell area, cut to whole framebuffer pixels.
        const Vector<float, 2> origin = m_grid->GetGridOrigin(), area = m_grid->GetAreaSize();
        Graphics::SetColor(1.0f, 1.0f, 1.0f, opacity);
        Graphics::SetScissor({static_cast<int>(origin.x), static_cast<int>(origin.y)},
                             {static_cast<int>(area.x), static_cast<int>(area.y)});
    } else {
        Graphics::SetColor(0.33f, 0.33f, 0.33f, 1.0f);
    }
    // A picture the graphics card refuses must not take the dialog down
    // from inside a paint: the rest of the window still draws.
    try {
        (*m_selected)->Draw({m_rect.x, m_rect.y}, m_placement->rotation, {m_rect.width, m_rect.height});
    } catch (const std::exception& e) {
        LogError("Overlay {} could not be drawn: {}", (*m_selected)->GetId(), e.what());
    }
    // This runs after the catch, so a failed draw does not leave the clip on for the grid lines
    // and labels that follow.
    if (clipped)
        Graphics::ClearScissor();
}

void ScannerOverlayDesignWindow::DrawToolCross()
{
    const auto* arm = dynamic_cast<const DobotMagicianE6*>(m_positioner.get());
    // Without a positioner, or with another kind of scanner, there is no tool position to show.
    if (arm == nullptr)
        return;
    // A tool at (0.15, 0) is marked at (0.15375, 0.00375). The third value is scaled by 1000
    // before it goes to the grid.
    const std::array<float, 3> tool = arm->GetPlanePosition();
    // Half a cell on: a tool over a cell's corner marks that cell's centre.
    m_grid->DrawToolCross({tool[0] + kHalfCell, tool[1] + kHalfCell}, tool[2] * 1000.0f + 0.02f);
}

void ScannerOverlayDesignWindow::UpdateOverlayRect()
{
    const OverlayPlacement& p = *m_placement;
    const Vector<float, 2> topLeft = m_grid->MetresToPixel({p.position[0], p.position[1]});
    // Converting both corners, rather than the size, keeps the mirroring: a near corner at pixel
    // 300 and a far one at 100 give a width of -200. Rotation plays no part, so the handles mark
    // the unrotated rectangle.
    const Vector<float, 2> far = m_grid->MetresToPixel({p.position[0] + p.size[0], p.position[1] + p.size[1]});
    m_rect = {topLeft.x, topLeft.y, far.x - topLeft.x, far.y - topLeft.y};
}

void ScannerOverlayDesignWindow::ApplyDrag(Vector<float, 2> pointer)
{
    if (m_dragMode == OverlayDragMode::None)
        return;
    // The start is the last accepted rectangle, not the one at the press. The offset from the
    // press is still valid, since a move keeps the pointer at the same distance from the corner.
    const OverlayPixelRect moved = DragOverlay(m_rect, m_dragMode, pointer, m_dragOffset, m_keepAspect);
    // Pixels go through cell coordinates back to metres, the reverse of UpdateOverlayRect, for
    // both corners, so a negative side stays negative in the placement.
    const Vector<float, 2> a = ScannerGrid::CellToMetres(m_grid->PixelToCellF({moved.x, moved.y}));
    const Vector<float, 2> b =
        ScannerGrid::CellToMetres(m_grid->PixelToCellF({moved.x + moved.width, moved.y + moved.height}));
    // Starting from a copy keeps the rotation and leaves the stored placement untouched if the
    // result is rejected.
    OverlayPlacement placement = *m_placement;
    placement.position = {a.x, a.y, 0.0f};
    placement.size = {b.x - a.x, b.y - a.y, 0.0f};
    // The placement is saved with the project: a grid without cells or a
    // degenerate rectangle must not write infinities into it.
    if (IsFinitePlacement(placement)) {
        *m_placement = placement;
        // Placement and rectangle change together or not at all, so several mouse moves before the
        // next paint build on one another correctly.
        m_rect = moved;
    }
    Refresh();
}

void ScannerOverlayDesignWindow::FitGerberSize()
{
    // A picture overlay has no board size and keeps its sides when turned; the cast also yields
    // null for an empty selection.
    const auto* gerber = m_selected ? dynamic_cast<const GerberOverlay*>(m_selected->get()) : nullptr;
    if (gerber == nullptr)
        return;
    OverlayPlacement placement = *m_placement;
    // The rotation must already be updated, as it decides whether the sides swap: a board of 0.1 x
    // 0.05 at 90 degrees becomes 0.05 x 0.1.
    FitBoardSize(placement, gerber->GetBoardSize());
    if (IsFinitePlacement(placement))
        *m_placement = placement;
}

void ScannerOverlayDesignWindow::UpdateCursor(Vector<float, 2> pointer)
{
    wxStockCursor cursor = wxCURSOR_ARROW;
    // The same test as in OnLeftDown, with the same rectangle and scale, so the cursor shows what
    // a press would grab.
    switch (PickOverlay(m_rect, pointer, m_scale)) {
    case OverlayDragMode::TopLeft:
    case OverlayDragMode::BottomRight: cursor = wxCURSOR_SIZENWSE; break;
    case OverlayDragMode::TopRight:
    case OverlayDragMode::BottomLeft: cursor = wxCURSOR_SIZENESW; break;
    case OverlayDragMode::Move: cursor = wxCURSOR_SIZING; break;
    case OverlayDragMode::None: break;
    }
    SetCursor(wxCursor(cursor));
}

void ScannerOverlayDesignWindow::OnLeftDown(wxMouseEvent& event)
{
    const Vector<float, 2> p = ToFramebuffer(event.GetPosition());
    m_dragMode = PickOverlay(m_rect, p, m_scale);
    // Without the offset, the overlay's corner would jump to the pointer at the first move. A
    // press at (130, 120) on a rectangle at (100, 100) stores (30, 20); moving to (150, 120) then
    // puts the corner at (120, 100).
    if (m_dragMode != OverlayDragMode::None)
        m_dragOffset = p - Vector<float, 2>{m_rect.x, m_rect.y};
    Refresh();
}

void ScannerOverlayDesignWindow::OnLeftUp(wxMouseEvent& event)
{
    // The final position is applied before the mode is cleared, as ApplyDrag does nothing in mode
    // None. That also makes a release or a leave without a drag harmless.
    ApplyDrag(ToFramebuffer(event.GetPosition()));
    m_dragMode = OverlayDragMode::None;
}

void ScannerOverlayDesignWindow::OnMouseMove(wxMouseEvent& event)
{
    const Vector<float, 2> p = ToFramebuffer(event.GetPosition());
    if (m_dragMode == OverlayDragMode::None)
        UpdateCursor(p);
    else
        ApplyDrag(p);
}

void ScannerOverlayDesignWindow::OnContextMenu(wxContextMenuEvent&)
{
    // The menu can live on the stack because PopupMenu returns only after it has closed; the
    // choice arrives in OnMenu.
    wxMenu menu;
    menu.Append(kRotate90, FromUtf8("Rotate 90°"));
    menu.Append(kRotate180, FromUtf8("Rotate 180°"));
    menu.Append(kRotate270, FromUtf8("Rotate 270°"));
    menu.AppendSeparator();
    menu.Append(kMirrorHorizontally, "Mirror horizontally");
    menu.Append(kMirrorVertically, "Mirror vertically");
    menu.AppendSeparator();
    menu.Append(kClearOverlay, "Clear overlay");
    PopupMenu(&menu);
}

void ScannerOverlayDesignWindow::OnMenu(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case kRotate90:
        // The turn comes before the fit, which reads the new rotation to choose the side order.
        m_placement->rotation += kQuarterTurn;
        FitGerberSize();
        break;
    case kRotate180:
        m_placement->rotation += kHalfTurn;
        FitGerberSize();
        break;
    case kRotate270:
        // A quarter turn back equals 270 degrees forward: from 0 the rotation becomes about -1.57,
        // not 4.71.
        m_placement->rotation -= kQuarterTurn;
        FitGerberSize();
        break;
    // Mirroring changes the placement's signs and position; the pixel rectangle follows at the
    // repaint below.
    case kMirrorHorizontally: MirrorPlacement(*m_placement, 0); break;
    case kMirrorVertically: MirrorPlacement(*m_placement, 1); break;
    case kClearOverlay:
        // Resets the caller's own pointer, so the selection is gone for the dialog too; the
        // placement keeps its values.
        if (m_selected)
            m_selected->reset();
        // The dialog's list shows the selection too.
        if (GetParent())
            GetParent()->Refresh();
        break;
    // An unknown command is passed on to other handlers, and no repaint is asked for.
    default: event.Skip(); return;
    }
    Refresh();
}

} // namespace qel
