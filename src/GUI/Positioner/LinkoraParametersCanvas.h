#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "GUI/Graphics/GraphicsWindow.h"
#include "GUI/Positioner/ScanGridRules.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"

class wxMouseEvent;

namespace qel {

class DobotMagicianE6Parameters;
class DobotMagicianParameters;
class LinkoraV1Parameters;
class LinkoraV2Parameters;
class Project;
class ScannerNodeProperties;
class TextBox;

// The cell grid of a grid positioner: each cell's state and height over the
// node's board overlay, the hovered cell with its tool tip, the arm's
// position, and left (add) and right (remove) drags over rectangles of
// cells. Drawn, and the pointer read, in the framebuffer's pixels. GUI
// thread only.
class LinkoraParametersCanvas : public GraphicsWindow
{
public:
    // Where the arm is, x, y, z in metres of the scan area; none while no
    // arm is linked or it cannot tell.
    using ArmPosition = std::function<std::optional<std::array<float, 3>>()>;

    LinkoraParametersCanvas(wxWindow* parent, Project* project, ScannerNodeProperties& properties);
    ~LinkoraParametersCanvas() override;

    // The model of the cells; open to the panel, the map builders and the
    // rail switch, which redraw after changing it.
    ScannerGrid& GetGrid() { return m_grid; }
    const ScannerGrid& GetGrid() const { return m_grid; }
    GridCellKind GetCellKind() const { return m_kind; }

    // The probe height (mm) that added cells get; 0 without one.
    void SetHeightSource(std::function<double()> source) { m_heightSource = std::move(source); }
    void SetArmPositionSource(ArmPosition source) { m_armPosition = std::move(source); }
    // Where the system pointer is, in the toolkit's (logical) window pixels;
    // by default asked of the toolkit at draw time.
    void SetPointerSource(std::function<wxPoint()> source) { m_pointer = std::move(source); }

    // Draws one frame at `size` pixels into the current target (the window's
    // framebuffer on a paint, or an off-screen picture) at the framebuffer's
    // scale; the caller has begun the frame.
    void Render(Vector<float, 2> size);

    bool IsDragging() const { return m_dragging; }
    // Cell coordinates of the drag, valid while dragging.
    CellRect GetDragRect() const { return DragRectangle(m_anchor, m_current); }

    // The mouse handlers, public so that tests drive them with positions.
    void OnButtonDown(wxMouseEvent& event);
    void OnButtonUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);

protected:
    bool OnRender(double seconds) override;

private:
    void InitialiseGrid();
    // Grid, texts and marks at the framebuffer's scale.
    void ApplyScale(float scale);
    // The prompt broken into lines of at most `width` framebuffer pixels.
    void LayOutMessage(float width);
    void LogDrag(CellRect rect, bool add);
    Vector<int, 2> CellAt(Vector<float, 2> pixel);
    void DrawOverlay();
    void DrawTooltip(Vector<int, 2> cell, Vector<float, 2> windowSize);
    void DrawArmCross();
    double HeightMillimetres() const { return m_heightSource ? m_heightSource() : 0.0; }

    ScannerGrid m_grid;
    std::unique_ptr<TextBox> m_tooltip;
    std::unique_ptr<TextBox> m_message;
    // The width the prompt is laid out for; negative before it is.
    float m_messageWidth = -1.0f;
    float m_scale = 1.0f;
    bool m_fontsMade = false;
    bool m_dragging = false;
    int m_dragButton = 0;
    Vector<int, 2> m_anchor;
    Vector<int, 2> m_current;

    Project* m_project;
    ScannerNodeProperties& m_properties;
    LinkoraV1Parameters* m_linkora = nullptr;
    LinkoraV2Parameters* m_linkoraV2 = nullptr;
    DobotMagicianParameters* m_magician = nullptr;
    DobotMagicianE6Parameters* m_e6 = nullptr;
    GridCellKind m_kind = GridCellKind::None;
    std::function<double()> m_heightSource;
    ArmPosition m_armPosition;
    std::function<wxPoint()> m_pointer;
};

} // namespace qel
