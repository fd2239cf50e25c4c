// The loader's declarations first: they stand in for the system's OpenGL
// header that the toolkit's canvas includes.
#include "RVL/Graphics/GL.h"

#include "GUI/Positioner/LinkoraParametersCanvas.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <wx/utils.h>

#include "App/Node/ScannerNodeProperties.h"
#include "RVL/Device/Scanner/Dobot/DobotE6Geometry.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianE6Parameters.h"
#include "RVL/Device/Scanner/Dobot/DobotMagicianParameters.h"
#include "RVL/Device/Scanner/Linkora/LinkoraV2Parameters.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "RVL/Graphics/TextBox.h"

namespace qel {

namespace {

constexpr Vector<float, 4> kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Vector<float, 4> kBlack{0.0f, 0.0f, 0.0f, 1.0f};
// The distance between neighbouring cells, used to turn cell numbers into logged positions.
constexpr double kCellMillimetres = 7.5;
const char* const kNoMapMessage = "Move robot arm to the desired position\nand press 'Create Map'";
// Logical pixels kept free on either side of the prompt.
constexpr float kMessageMargin = 16.0f;

// The lines of `text` broken at spaces so that each is at most `width`
// wide, as `measure` finds; a line break in the text stays one. A word wider
// than `width` has a line of its own.
template <class Measure>
std::string BreakIntoLines(std::string_view text, float width, Measure&& measure)
{
    // Fills each line greedily: a word joins the line if the joined text still fits. With room for
    // five equal characters, "aa bb cc" grows to "aa bb", finds "aa bb cc" too wide, and gives "aa
    // bb" and "cc".
    std::string wrapped;
    for (std::size_t start = 0; start <= text.size();)
    {
        // find returns npos when no break is left; capping it at the text's length makes this the
        // last round, since start then moves one past the end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line;
        for (std::size_t word = start; word < end;)
        {
            const std::size_t space = std::min(text.find(' ', word), end);
            const std::string_view next = text.substr(word, space - word);
            // The test for an empty line keeps a word that is too wide by itself from putting a
            // blank line in front of it.
            if (!line.empty() && measure(line + " " + std::string(next)) > width)
            {
                wrapped += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + std::string(next);
            word = space + 1;
        }
        wrapped += line;
        if (end < text.size())
            wrapped += "\n";
        start = end + 1;
    }
    return wrapped;
}

// Stored heights are taken over only if they match the grid cell for cell; a set saved for another
// grid size, or an empty one, is passed over.
bool SameSize(const ScannerGrid& grid, const GridData<std::int16_t>& heights)
{
    const auto size = grid.GetGridSize();
    return !heights.IsEmpty() && heights.width == size.x && heights.height == size.y;
}

// Copies a stored height grid of the grid's own size into it.
void CopyHeights(ScannerGrid& grid, const GridData<std::int16_t>& heights)
{
    if (!grid.HasHeights() || !SameSize(grid, heights))
        return;
    // Stored grids count from 0, while cells are numbered relative to an offset. With an offset of
    // 38, stored entry (0, 0) is cell (-38, -38) and entry (38, 38) is cell (0, 0).
    const Vector<int, 2> offset = grid.GetCellOffset();
    for (std::int32_t y = 0; y < heights.height; ++y)
        for (std::int32_t x = 0; x < heights.width; ++x)
            grid.SetHeight({x - offset.x, y - offset.y}, heights.At(x, y));
    MarkGridChanged(grid);
}

} // namespace

LinkoraParametersCanvas::LinkoraParametersCanvas(wxWindow* parent, Project* project,
                                                 ScannerNodeProperties& properties)
    : GraphicsWindow(parent), m_tooltip(std::make_unique<TextBox>()), m_message(std::make_unique<TextBox>()),
      m_project(project), m_properties(properties)
{
    // The typed pointers all point at the one parameter object that the properties hold, and are
    // null where the type does not match. They are not renewed, so once the properties get other
    // parameters this canvas must no longer be used.
    ScannerParameters* parameters = properties.scannerParameters.get();
    m_linkora = dynamic_cast<LinkoraV1Parameters*>(parameters);
    m_linkoraV2 = dynamic_cast<LinkoraV2Parameters*>(parameters);
    m_magician = dynamic_cast<DobotMagicianParameters*>(parameters);
    m_e6 = dynamic_cast<DobotMagicianE6Parameters*>(parameters);
    m_kind = GetGridCellKind(parameters);

    Bind(wxEVT_LEFT_DOWN, &LinkoraParametersCanvas::OnButtonDown, this);
    Bind(wxEVT_RIGHT_DOWN, &LinkoraParametersCanvas::OnButtonDown, this);
    Bind(wxEVT_LEFT_UP, &LinkoraParametersCanvas::OnButtonUp, this);
    Bind(wxEVT_RIGHT_UP, &LinkoraParametersCanvas::OnButtonUp, this);
    Bind(wxEVT_MOTION, &LinkoraParametersCanvas::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &LinkoraParametersCanvas::OnLeave, this);
    // Comes after the casts, because they decide which grid is set up.
    InitialiseGrid();
}

LinkoraParametersCanvas::~LinkoraParametersCanvas() = default;

// Sets up the grid by kind: the E6 arm brings its own stored cell states, Linkora has a fixed
// pattern plus selection flags, and the Magician a pattern chosen by the rail plus heights. With
// other parameters the grid gets no pattern here.
void LinkoraParametersCanvas::InitialiseGrid()
{
    m_grid.SetPosition({0.0f, 0.0f});
    m_grid.SetSize({500.0f, 500.0f});
    m_grid.SetLabelFontSize(16);
    m_grid.SetColorMultiplier({1.0f, 0.0f, 0.0f, 1.0f});
    if (m_e6 != nullptr)
    {
        // 77 cells starting at -38 run to 38 on each axis, so cell (0, 0) lies in the middle.
        if (!m_e6->cellStates.IsEmpty())
            m_grid.Configure({-38, -38}, {77, 77}, m_e6->cellStates);
        else
            m_grid.Reset();
        CopyHeights(m_grid, m_e6->heights);
    }
    else if (m_linkora != nullptr)
    {
        m_grid.ApplyPattern(ScannerGrid::kGridScanner);
        const Vector<int, 2> offset = m_grid.GetCellOffset();
        const Vector<int, 2> size = m_grid.GetGridSize();
        // IsCellSelected counts from 0, the grid's cells from the offset, hence the subtraction on
        // one side only.
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                m_grid.SetCellState({x - offset.x, y - offset.y}, m_linkora->IsCellSelected(x, y)
                                                                       ? ScannerCellState::Selected
                                                                       : ScannerCellState::Unselected);
        MarkGridChanged(m_grid);
    }
    else if (m_magician != nullptr)
    {
        m_grid.ApplyPattern(m_magician->GetUseRail() ? ScannerGrid::kMagicianRail : ScannerGrid::kMagicianArm);
        CopyHeights(m_grid, m_magician->heights);
    }
    ApplyScale(GetFramebufferScale());
}

void LinkoraParametersCanvas::ApplyScale(float scale)
{
    // Called at each paint, so an unchanged scale must cost nothing. The flag lets the first call
    // through whatever value m_scale starts with, as the text boxes have no fonts until then.
    if (m_fontsMade && scale == m_scale)
        return;
    m_scale = scale;
    m_grid.SetDpiScale(scale);
    m_tooltip->SetDpiScale(scale);
    m_message->SetDpiScale(scale);
    // Font sizes are in framebuffer pixels and cut to whole numbers: at a scale of 1.5 the tooltip
    // gets 24 and the prompt 54.
    m_tooltip->SetFont("ARIALNB", static_cast<std::uint32_t>(16.0f * scale), -1.0f);
    m_message->SetFont("SEGOEUI", static_cast<std::uint32_t>(36.0f * scale), -1.0f);
    // Forgets the width the prompt was wrapped for, so that LayOutMessage measures it again with
    // the new font.
    m_messageWidth = -1.0f;
    m_fontsMade = true;
}

// Wraps the prompt again only when the width has changed, as measuring each word at every paint
// would be waste. Setting the font in ApplyScale has to come first, because the line widths are
// measured with it; without a font the box stays empty.
void LinkoraParametersCanvas::LayOutMessage(float width)
{
    if (width == m_messageWidth)
        return;
    m_messageWidth = width;
    m_message->Clear();
    const std::shared_ptr<Font>& font = m_message->GetFont();
    if (!font)
        return;
    m_message->AddTextCentered(
        BreakIntoLines(kNoMapMessage, width, [&](const std::string& line) { return font->MeasureLineWidth(line).x; }),
        kBlack);
}

Vector<int, 2> LinkoraParametersCanvas::CellAt(Vector<float, 2> pixel)
{
    return m_grid.PixelToCell(pixel);
}

void LinkoraParametersCanvas::OnButtonDown(wxMouseEvent& event)
{
    // A second button pressed during a drag is ignored, so the drag keeps its first cell and its
    // meaning.
    if (m_dragging)
        return;
    const Vector<int, 2> cell = CellAt(ToFramebuffer(event.GetPosition()));
    if (!m_grid.IsCellInGrid(cell))
        return;
    m_anchor = cell;
    m_current = cell;
    // 0 is the left button, which adds cells, and 1 the right, which removes them. OnButtonUp
    // compares against it, so releasing the other button does not end the drag.
    m_dragButton = event.GetEventType() == wxEVT_RIGHT_DOWN ? 1 : 0;
    m_dragging = true;
    Refresh(false);
}

void LinkoraParametersCanvas::OnMotion(wxMouseEvent& event)
{
    if (m_dragging)
    {
        // Clamped, so that a pointer beyond the grid's edge still selects up to the outermost
        // cells.
        m_current = m_grid.ClampCell(CellAt(ToFramebuffer(event.GetPosition())));
    }
    // Needed without a drag too: the hover shade and the tooltip follow the pointer and are worked
    // out at paint time.
    Refresh(false);
}

void LinkoraParametersCanvas::OnLeave(wxMouseEvent&)
{
    // Leaving the window abandons the drag; nothing is applied or logged, and a later release
    // finds no drag to finish.
    m_dragging = false;
    Refresh(false);
}

void LinkoraParametersCanvas::OnButtonUp(wxMouseEvent& event)
{
    const int button = event.GetEventType() == wxEVT_RIGHT_UP ? 1 : 0;
    if (!m_dragging || button != m_dragButton)
        return;
    const bool add = button == 0;
    const CellRect rect = GetDragRect();
    LogDrag(rect, add);
    // Added cells get the current height, removed ones the marker for no height. Heights are whole
    // tenths of a millimetre, so 125 means 12.5 mm.
    ApplyDrag(m_grid, rect, add, m_kind, add ? HeightToTenths(HeightMillimetres()) : ScannerGrid::kNoHeight);
    m_dragging = false;
    Refresh(false);
}

// Writes the edit to the log with the cells' names and positions. The E6 arm has a full pose for
// each cell and logs three coordinates; the other kinds log the distance from cell (0, 0) in the
// grid's plane.
void LinkoraParametersCanvas::LogDrag(CellRect rect, bool add)
{
    const char* action = add ? "Added" : "Removed";
    const bool single = rect.first == rect.last;
    const std::string firstName = m_grid.GetCellName(rect.first);
    const std::string lastName = m_grid.GetCellName(rect.last);
    if (m_e6 != nullptr)
    {
        const Vector<int, 2> offset = m_grid.GetCellOffset();
        const E6Vector normal = QuaternionZAxis(m_e6->orientation);
        // A removed cell is logged at its bare position, without a height.
        const double lift = add ? HeightMillimetres() : 0.0;
        const auto position = [&](Vector<int, 2> cell) {
            // GetCellPose takes indexes counted from 0, so the offset is added to the cell; cell
            // (0, 0) gets the same pair as the two offset arguments that follow.
            const E6Pose pose = GetCellPose(m_e6->originPose, m_e6->orientation, cell.x + offset.x, cell.y + offset.y,
                                            offset.x, offset.y, kCellMillimetres, m_e6->orthogonal);
            // Moves the point against the orientation's Z axis by the height. With an axis of (0,
            // 0, -1) and a height of 10, Z becomes pose[2] + 10.
            return E6Vector{pose[0] - lift * normal[0], pose[1] - lift * normal[1], pose[2] - lift * normal[2]};
        };
        const E6Vector a = position(rect.first);
        if (single)
        {
            spdlog::info("[UI] Scanner Grid: {} cell {} | Cartesian: X={:.2f}, Y={:.2f}, Z={:.2f} mm", action,
                         firstName, a[0], a[1], a[2]);
            return;
        }
        const E6Vector b = position(rect.last);
        spdlog::info("[UI] Scanner Grid: {} range {} to {} | Cartesian: [X={:.2f}, Y={:.2f}, Z={:.2f}] to "
                     "[X={:.2f}, Y={:.2f}, Z={:.2f}] mm",
                     action, firstName, lastName, a[0], a[1], a[2], b[0], b[1], b[2]);
        return;
    }
    // Cell (4, -2) is logged as X=30.00, Y=-15.00.
    const auto mm = [](int c) { return c * kCellMillimetres; };
    if (single)
        spdlog::info("[UI] Scanner Grid: {} cell {} | Cartesian: X={:.2f}, Y={:.2f} mm", action, firstName,
                     mm(rect.first.x), mm(rect.first.y));
    else
        spdlog::info("[UI] Scanner Grid: {} range {} to {} | Cartesian: [X={:.2f}, Y={:.2f}] to [X={:.2f}, "
                     "Y={:.2f}] mm",
                     action, firstName, lastName, mm(rect.first.x), mm(rect.first.y), mm(rect.last.x),
                     mm(rect.last.y));
}

bool LinkoraParametersCanvas::OnRender(double)
{
    Graphics::BeginFrame();
    Render(GetFramebufferSizeF());
    return true;
}

void LinkoraParametersCanvas::Render(Vector<float, 2> size)
{
    // Sizes below are logical pixels, `u` framebuffer pixels each.
    ApplyScale(GetFramebufferScale());
    const float u = m_scale;
    Graphics::UseShader(nullptr);
    Graphics::ResetTransform();
    Graphics::SetOrtho2D(size);
    if (m_grid.GetGridSize().x == 0)
    {
        Graphics::Clear(248, 248, 248, 255);
    }
    else
    {
        const wxColour background = GetParent() != nullptr ? GetParent()->GetBackgroundColour() : *wxWHITE;
        Graphics::Clear(background.Red(), background.Green(), background.Blue(), 255);
    }
    Graphics::SetColorV(kWhite);
    // Renewed at each paint so that the grid follows the window's size. The mouse handlers turn
    // pixels into cells with what was set here last.
    m_grid.SetPosition({0.0f, 0.0f});
    m_grid.SetSize(size);
    m_grid.SetColorMultiplier({1.0f, 0.0f, 0.0f, 1.0f});

    // An E6 arm without a map has no cells, so the prompt takes the place of everything drawn
    // below.
    if (m_e6 != nullptr && m_grid.GetGridSize().x == 0)
    {
        // Wrapped to the canvas, which the arm's panel beside it leaves
        // narrower than the prompt's lines: centred, they ran off both sides.
        LayOutMessage(size.x - 2.0f * kMessageMargin * u);
        const Vector<float, 2> text = m_message->GetTextSize();
        m_message->SetPosition({(size.x - text.x) / 2.0f - 8.0f * u, (size.y - text.y) / 2.0f - 8.0f * u});
        m_message->DrawText();
        return;
    }

    // From here on the order is the stacking: the hover shade lies under the lines, the overlay
    // covers tiles and lines, and states and labels stay readable on top of the overlay.
    m_grid.DrawCellTiles();
    // The pointer is asked for at paint time instead of kept from the last event; m_pointer, when
    // set, supplies it in place of the real mouse.
    const Vector<float, 2> pointer = ToFramebuffer(m_pointer ? m_pointer() : ScreenToClient(wxGetMousePosition()));
    const Vector<int, 2> hovered = CellAt(pointer);
    // The mouse may be anywhere on the screen, so the window's bounds are checked as well as the
    // grid's.
    const bool overCell = m_grid.IsCellInGrid(hovered) && pointer.x >= 0 && pointer.y >= 0 &&
                          pointer.x < size.x && pointer.y < size.y;
    if (!m_dragging && overCell)
    {
        Graphics::SetColor(0.0f, 0.0f, 0.0f, 0.5f);
        m_grid.FillCell(hovered);
        // The colour stays in force for later drawing, so it is put back to white before the
        // lines.
        Graphics::SetColorV(kWhite);
    }
    m_grid.DrawGridLines();
    DrawOverlay();
    m_grid.DrawCellStates();
    m_grid.DrawLabels();
    if (m_dragging)
    {
        // Shows the same rectangle that OnButtonUp will apply, in blue for adding and red for
        // removing.
        const CellRect rect = GetDragRect();
        if (m_dragButton == 0)
            Graphics::SetColor(0.2f, 0.2f, 1.0f, 0.75f);
        else
            Graphics::SetColor(1.0f, 0.2f, 0.2f, 0.75f);
        m_grid.FillCellRange(rect.first, rect.last);
    }
    // Draws the lines a second time, faintly, because the overlay and the drag's fill have covered
    // the first ones.
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 0.33f);
    m_grid.DrawGridLines();
    Graphics::SetColorV(kWhite);
    if (overCell)
        DrawTooltip(hovered, size);
    DrawArmCross();
}

void LinkoraParametersCanvas::DrawOverlay()
{
    if (!m_properties.overlay)
        return;
    const OverlayPlacement& placement = m_properties.placement;
    // Both opposite corners are converted from metres and the pixel size is their difference, so
    // the overlay scales with the grid. A position of 0.01 and a size of 0.03 convert 0.01 and
    // 0.04.
    const Vector<float, 2> corner = m_grid.MetresToPixel({placement.position[0], placement.position[1]});
    const Vector<float, 2> far =
        m_grid.MetresToPixel({placement.position[0] + placement.size[0], placement.position[1] + placement.size[1]});
    const Vector<float, 2> origin = m_grid.GetGridOrigin();
    const Vector<float, 2> area = m_grid.GetAreaSize();
    // What was queued earlier has to be drawn before the clip to the grid's area takes effect, and
    // the overlay before the clip is lifted again; hence a flush on either side.
    Graphics::Flush();
    Graphics::SetScissor({static_cast<int>(origin.x), static_cast<int>(origin.y)},
                         {static_cast<int>(area.x), static_cast<int>(area.y)});
    Graphics::SetColorV(kWhite);
    m_properties.overlay->Draw({corner.x, corner.y}, placement.rotation, {far.x - corner.x, far.y - corner.y});
    Graphics::Flush();
    Graphics::ClearScissor();
}

void LinkoraParametersCanvas::DrawTooltip(Vector<int, 2> cell, Vector<float, 2> windowSize)
{
    m_tooltip->Clear();
    m_tooltip->AddText(fmt::format("Cell {}\n", m_grid.GetCellName(cell)), kWhite);
    const ScannerCellState state = m_grid.GetCellState(cell);
    const std::int16_t height = m_grid.GetHeight(cell);
    // The marker for no height must not reach the text as if it were a measurement.
    const bool hasHeight = m_grid.HasHeights() && height != ScannerGrid::kNoHeight;
    // A cell with a height but no state of its own counts as selected: 125 is shown as "Selected:
    // 12.5mm". Any other state shows its label, followed by the height if there is one.
    if (state == ScannerCellState::Unselected && hasHeight)
    {
        m_tooltip->AddText(fmt::format("Selected: {:.1f}mm\n", height / 10.0), HeightToColor(height / 10.0f));
    }
    else
    {
        const CellStateInfo info = GetCellStateInfo(state);
        m_tooltip->AddText(info.label, info.textColor);
        if (hasHeight)
            m_tooltip->AddText(fmt::format("Height: {:.1f} mm\n", height / 10.0), HeightToColor(height / 10.0f));
    }
    // The box is sized from the finished text and placed by its size, so the text has to be
    // complete before this step.
    const Vector<float, 2> box = TooltipSize(m_tooltip->GetTextSize(), m_scale);
    m_tooltip->SetSize(box);
    m_tooltip->SetPosition(
        TooltipPosition(m_grid.CellToPixel(cell), m_grid.GetCellSize(), box, windowSize, m_scale));
    m_tooltip->Draw();
    m_tooltip->DrawText();
}

// Asks for the arm's position at each paint; no source, or a source without a position, means no
// cross.
void LinkoraParametersCanvas::DrawArmCross()
{
    if (!m_armPosition)
        return;
    std::optional<std::array<float, 3>> position;
    try
    {
        position = m_armPosition();
    }
    catch (const std::exception& e)
    {
        // Caught here so that a failed query costs just the cross and not the paint; the next
        // paint asks again.
        spdlog::error("Failed to get current cell coords from Dobot E6 in draw loop: {}", e.what());
        return;
    }
    if (!position)
        return;
    // The first two coordinates go on unchanged and the third is multiplied by 1000, so 0.012 is
    // passed as 12.
    m_grid.DrawToolCross({(*position)[0], (*position)[1]}, (*position)[2] * 1000.0f);
}

} // namespace qel
