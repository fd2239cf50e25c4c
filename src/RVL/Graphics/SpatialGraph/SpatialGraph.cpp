/*
 * Draws a grid of measured floats as a colour map over a scanner grid, flat or as a 3-D surface,
 * and turns mouse input into selections or camera moves. State changes raise dirty flags, which
 * Draw works off in a fixed order: font, grid pattern, layout, texture region, surface mesh. A
 * change early in that chain marks the later steps. Two cell sizes meet here: scanner cells for
 * layout and selection, and data cells, m_k of which fit along one scanner cell. A selected region
 * also zooms the grid.
 */
#include "RVL/Graphics/SpatialGraph/SpatialGraph.h"

#include "RVL/App/Data/ISpatialDataViewOptions.h"
#include "RVL/App/Data/Overlay.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/GL.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"
#include "RVL/Graphics/SpatialGraph/SpatialCameraView.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/ViewColours.h"
#include "RVL/Image/Image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace qel {
namespace {

// Marks a cell without a value. NaN compares unequal even to itself, so look for it with
// std::isnan and not with ==.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr Vector<float, 4> kWhite{1, 1, 1, 1};

// Snaps a position to whole pixels, rounding down on both sides of zero: -0.5 becomes -1, where a
// cast to int would give 0.
Vector<float, 2> Floor(Vector<float, 2> v)
{
    return {std::floor(v.x), std::floor(v.y)};
}

// GLSL has no include: the code both map shaders share goes in right after
// the #version line, which must stay first.
std::string WithSharedCode(std::string shader, const std::string& shared)
{
    // Text without a newline has to be handled apart: npos + 1 wraps round to 0, which would put
    // the shared code in front of the #version line.
    const std::size_t lineEnd = shader.find('\n');
    shader.insert(lineEnd == std::string::npos ? shader.size() : lineEnd + 1, shared);
    return shader;
}

} // namespace

SpatialGraph::SpatialGraph() = default;
SpatialGraph::~SpatialGraph() = default;

void SpatialGraph::SetSize(const Vector<float, 2>& size)
{
    // Without a change the layout stays valid; otherwise UpdateLayout centres the title and sizes
    // the grid anew at the next Draw.
    if (size.x == m_size.x && size.y == m_size.y)
        return;
    m_size = size;
    m_layoutDirty = true;
}

// Data --------------------------------------------------------------------

void SpatialGraph::SetGridData(Vector<int, 2> origin, Vector<int, 2> size, float cellSize, const float* frequencies,
                               const float* values)
{
    // An empty grid counts as a request to clear, so the old map does not stay on screen under a
    // caller that has no data.
    if (size.x < 1 || size.y < 1)
    {
        LogError("Attempted to create spatial grid data with zero size");
        ClearGridData();
        return;
    }
    // Both factors are widened before they are multiplied, so that a large grid does not overflow
    // int.
    const std::size_t count = static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y);
    m_dataOrigin = origin;
    m_dataSize = size;
    m_dataCellSize = cellSize;
    // Arrays that are not given keep their contents; a grid of another size
    // leaves the cells beyond the old contents without a value, so the
    // upload below never reads past the vector.
    if (frequencies != nullptr)
        m_frequencies.assign(frequencies, frequencies + count);
    else if (m_frequencies.size() > 1 && m_frequencies.size() != count)
        m_frequencies.resize(count, kNaN);
    // The frequencies above are left alone when they hold one element, which stands for the whole
    // grid. The values have no such short form and must match the cell count, as the upload reads
    // that many floats.
    if (values != nullptr)
        m_values.assign(values, values + count);
    else if (m_values.size() != count)
        m_values.resize(count, kNaN);

    // The texture is kept while the grid size stays the same, so repeated scans only upload new
    // values into it.
    if (!m_valueTexture || m_valueTexture->GetSize() != size)
    {
        Image blank(size.x, size.y, 1, static_cast<std::int32_t>(PixelFormat::Float32));
        blank.Fill(kNaN);
        m_valueTexture = std::make_shared<ImageTexture>(blank, false);
        m_valueTexture->SetSwizzle(0, 0, 0, 5);
        m_valueTexture->SetFilter(0, 0);
        m_valueTexture->SetWrap(1);
    }
    // Data cells along one scanner cell: a cellSize of half kCellMetres gives 2. The cell size is
    // a divisor here and must be greater than zero.
    m_k = spatial::kCellMetres / cellSize;
    m_valueTexture->UpdateRegion(m_values.data(), 0, 0, size.x, size.y, 1, PixelFormat::Float32);
    m_hasData = true;
    // The origin, size or m_k may have changed, so the visible part of the texture is worked out
    // again; UpdateTextureRegion then marks the surface mesh in turn.
    m_uvDirty = true;
    m_rangeDirty = true;
    Redraw();
}

void SpatialGraph::SetGridDataUniform(Vector<int, 2> origin, Vector<int, 2> size, float cellSize, float frequency,
                                      const float* values)
{
    // A single element means one frequency for all cells, and SetGridData leaves it as it is when
    // it gets null. The size is checked first so that a rejected grid does not replace the stored
    // frequencies.
    if (size.x >= 1 && size.y >= 1)
        m_frequencies.assign(1, frequency);
    SetGridData(origin, size, cellSize, nullptr, values);
}

void SpatialGraph::ClearGridData()
{
    // Drops the texture and the mesh, which makes both views skip the colour map. The float arrays
    // survive, so a later SetGridData with a null array can still build on them.
    m_valueTexture.reset();
    m_surfaceMesh.reset();
    m_hasData = false;
    m_rangeDirty = true;
    // The region had zoomed the grid, so the full pattern must come back. Marking the font is
    // enough: that step of UpdateLayout sets the pattern, layout and surface flags as well.
    if (m_region)
    {
        m_region.reset();
        m_fontDirty = true;
        Redraw();
    }
    Redraw();
}

// Settings ------------------------------------------------------------------

void SpatialGraph::SetScannerKind(int kind)
{
    if (kind == m_scannerKind)
        return;
    m_scannerKind = kind;
    // Rebuilt at once, cell names and pixel conversions follow the new kind before the next Draw.
    // With a region selected the rebuild waits for UpdateLayout, which the flag below asks for in
    // both cases.
    if (!m_region)
        RebuildGridPattern();
    m_patternDirty = true;
}

void SpatialGraph::SetInterpolation(bool on)
{
    if (on == m_interpolation)
        return;
    m_interpolation = on;
    Redraw();
}

void SpatialGraph::SetValueRange(float minimum, float maximum)
{
    if (m_fixedRange && m_fixedRange->first == minimum && m_fixedRange->second == maximum)
        return;
    // From here on the colours run over this range and new data no longer move it, since
    // GetValueRange prefers it to the range of the data.
    m_fixedRange = std::pair{minimum, maximum};
    Redraw();
}

std::pair<float, float> SpatialGraph::GetValueRange() const
{
    // The range of the data is refreshed during Draw, so between SetGridData and the next Draw
    // this still gives the previous one, or 0 and 0 if nothing has been drawn yet.
    return m_fixedRange ? *m_fixedRange : std::pair{m_dataMin, m_dataMax};
}

void SpatialGraph::SetHueRange(float minHueDegrees, float maxHueDegrees)
{
    m_minHue = minHueDegrees;
    m_maxHue = maxHueDegrees;
    // Before the shaders are loaded there is nothing to set; LoadShaders hands over the stored
    // hues when it creates the program.
    if (m_shader2D)
    {
        m_shader2D->SetUniformFloat("MinHueDegrees", m_minHue);
        m_shader2D->SetUniformFloat("MaxHueDegrees", m_maxHue);
    }
}

void SpatialGraph::SetTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    // The title's text object is built in the font step of UpdateLayout, which also leads to the
    // title being centred for its new width.
    m_fontDirty = true;
    Redraw();
}

void SpatialGraph::SetFrequencyFormat(std::string format)
{
    if (format == m_frequencyFormat)
        return;
    // GetTooltipRuns formats the text afresh for each drawing of the tooltip, so a new format
    // needs a repaint but no dirty flag. The same holds for the value format.
    m_frequencyFormat = std::move(format);
    Redraw();
}

void SpatialGraph::SetValueFormat(std::string format)
{
    if (format == m_valueFormat)
        return;
    m_valueFormat = std::move(format);
    Redraw();
}

void SpatialGraph::SetDpiScale(float scale)
{
    // A scale that IsDpiScale refuses is ignored and the old one stays in force.
    if (!IsDpiScale(scale) || scale == m_dpiScale)
        return;
    m_dpiScale = scale;
    // The fonts are made for one pixel size, 16 times the scale, so they have to be fetched again.
    m_fontDirty = true;
    m_grid.SetDpiScale(scale);
    m_tooltip.SetDpiScale(scale);
}

// Options -------------------------------------------------------------------

void SpatialGraph::ApplyOptions(const ISpatialDataViewOptions* options)
{
    if (options == nullptr)
        return;
    // The cell states and the scanner kind come first because SelectRegion, at the end of this
    // method, rebuilds the pattern from both of them.
    m_reachability = options->cellStates;

    const int kind = static_cast<int>(options->scannerGridLayout);
    if (kind != m_scannerKind)
    {
        m_scannerKind = kind;
        if (!m_region)
            RebuildGridPattern();
        m_patternDirty = true;
    }
    // The cell states may differ even when the kind is the same, so without a region the pattern
    // is rebuilt on each call.
    if (!m_region)
    {
        RebuildGridPattern();
        m_patternDirty = true;
    }

    const bool view3D = options->view3D == 1;
    if (view3D != m_view3D)
    {
        m_view3D = view3D;
        Redraw();
    }
    // The options hold yaw, pitch and zoom in that order, with the angles in radians; the camera
    // wants degrees. A stored yaw of 1.5707963 becomes 90. GetCameraAngles is the inverse, and
    // both must keep the same order.
    m_camera.zoom = options->camera3D[2];
    m_camera.yaw = options->camera3D[0] * 57.29578f;
    m_camera.pitch = options->camera3D[1] * 57.29578f;

    if (options->interpolation != m_interpolation)
    {
        m_interpolation = options->interpolation;
        Redraw();
    }
    if (options->scannerGridShown != m_showGrid)
    {
        // Hiding the grid is a matter of tile and line colours, which UpdateLayout sets in its
        // pattern step; hence the pattern flag.
        m_showGrid = options->scannerGridShown;
        m_patternDirty = true;
        Redraw();
    }
    m_overlayShown = options->overlayShown;
    Redraw();
    m_overlayOpacity = options->overlayOpacity;
    Redraw();
    m_overlayHeight = options->overlayHeight;
    Redraw();
    m_heatMapOpacity = options->heatMapOpacity;

    // A board overlay takes precedence over a camera name, and with neither the background becomes
    // empty.
    if (options->overlay)
    {
        const auto* current = std::get_if<std::weak_ptr<Overlay>>(&m_background);
        // The weak reference is compared through lock: an overlay that has been destroyed yields
        // null, differs from the given one and is replaced.
        if (current == nullptr || current->lock() != options->overlay)
        {
            m_background = std::weak_ptr<Overlay>(options->overlay);
            // A new overlay can be allocated at the address of one that failed earlier. Forgetting
            // that address makes sure its first error is logged too.
            m_failedOverlay = nullptr;
            Redraw();
        }
        const auto& p = options->overlayPlacement;
        SetOverlayPlacement({{p.position[0], p.position[1], p.position[2]}, {p.size[0], p.size[1], p.size[2]},
                             p.rotation});
    }
    else if (!options->cameraName.empty())
    {
        // The lookup may give null. The background is then still a camera background, only one
        // that draws nothing, and HasCamera stays true. The placement is left as it was.
        auto detector = GetSpatialCameraView(options->cameraName);
        const auto* current = std::get_if<SpatialProbeBackground>(&m_background);
        if (current == nullptr || current->detector != detector)
        {
            m_background = SpatialProbeBackground{std::move(detector)};
            Redraw();
        }
    }
    else
        m_background = std::monostate{};

    // Selecting here raises no CellSelectionChanged or RegionSelected; those come from the mouse
    // handlers, so applying options does not echo back to listeners who write them.
    if (options->selectedCell)
        SelectCell(spatial::BoxToCell({options->selectedCell->minimum[0], options->selectedCell->minimum[1], 0}));
    else
        ClearCellSelection();
    if (options->selectedRegion)
    {
        // BoxToRegion turns the box into its two corner cells, which SelectRegion takes as both
        // belonging to the region.
        const auto& box = *options->selectedRegion;
        const auto [lo, hi] =
            spatial::BoxToRegion({box.minimum[0], box.minimum[1]}, {box.maximum[0], box.maximum[1]});
        SelectRegion(lo, hi);
    }
    else
        ClearRegionSelection();
}

void SpatialGraph::StoreOptions(ISpatialDataViewOptions* options) const
{
    if (options == nullptr)
        return;
    // Just the two selections are written, and a missing one clears its option. The camera goes
    // through GetCameraAngles.
    if (m_selectedCell)
    {
        const auto box = spatial::CellToBox(*m_selectedCell);
        options->selectedCell =
            ViewBox{{box.minimum.x, box.minimum.y, box.minimum.z}, {box.maximum.x, box.maximum.y, box.maximum.z}};
    }
    else
        options->selectedCell.reset();
    if (m_region)
    {
        const auto [lo, hi] = spatial::RegionToBox(m_region->first, m_region->second);
        // Starting from the stored box keeps its z bounds, because the region knows x and y alone.
        // Without a stored box, z comes from a default ViewBox.
        ViewBox box = options->selectedRegion.value_or(ViewBox{});
        box.minimum[0] = lo.x;
        box.minimum[1] = lo.y;
        box.maximum[0] = hi.x;
        box.maximum[1] = hi.y;
        options->selectedRegion = box;
    }
    else
        options->selectedRegion.reset();
}

void SpatialGraph::GetCameraAngles(ISpatialDataViewOptions* options) const
{
    if (options == nullptr)
        return;
    // Degrees back to radians, so 90 is stored as about 1.5707963; the zoom is copied unchanged.
    options->camera3D = {m_camera.yaw * 0.017453292f, m_camera.pitch * 0.017453292f, m_camera.zoom};
}

// Background ----------------------------------------------------------------

void SpatialGraph::SetOverlayPlacement(const SpatialGraphPlacement& placement)
{
    if (placement == m_placement)
        return;
    m_placement = placement;
    // Without a background nothing visible has moved. The placement is still stored and applies as
    // soon as a background is set.
    if (!std::holds_alternative<std::monostate>(m_background))
        Redraw();
}

std::shared_ptr<SpatialCameraView> SpatialGraph::GetCamera() const
{
    if (const auto* camera = std::get_if<SpatialCameraBackground>(&m_background))
        return camera->camera;
    if (const auto* probe = std::get_if<SpatialProbeBackground>(&m_background))
        return probe->detector;
    return nullptr;
}

// Tells the kind of background, not whether a picture is there: it is true for an empty pointer
// too, so a caller must still check the result of GetCamera.
bool SpatialGraph::HasCamera() const
{
    return std::holds_alternative<SpatialCameraBackground>(m_background) ||
           std::holds_alternative<SpatialProbeBackground>(m_background);
}

// Selection -----------------------------------------------------------------

void SpatialGraph::SelectCell(Vector<int, 2> cell)
{
    if (m_selectedCell && *m_selectedCell == cell)
        return;
    m_selectedCell = cell;
    Redraw();
}

void SpatialGraph::ClearCellSelection()
{
    if (!m_selectedCell)
        return;
    m_selectedCell.reset();
    Redraw();
}

void SpatialGraph::SelectRegion(Vector<int, 2> a, Vector<int, 2> b)
{
    // The corners may come in any order and are stored as lowest and highest cell, both included:
    // (5,2) and (3,7) become (3,2) and (5,7). RebuildGridPattern relies on this order for its
    // sizes.
    const std::pair region{Vector<int, 2>{std::min(a.x, b.x), std::min(a.y, b.y)},
                           Vector<int, 2>{std::max(a.x, b.x), std::max(a.y, b.y)}};
    if (m_region && *m_region == region)
        return;
    m_region = region;
    m_fontDirty = true;
    // The grid takes the zoomed cells at once, while fonts, layout and mesh follow in the next
    // Draw through m_fontDirty.
    RebuildGridPattern();
    Redraw();
}

void SpatialGraph::ClearRegionSelection()
{
    if (!m_region)
        return;
    m_region.reset();
    // Here the grid keeps the zoomed pattern until the next Draw, where the font step leads on to
    // RebuildGridPattern.
    m_fontDirty = true;
    Redraw();
}

// Gives the corner of the cell with the lowest x and y, not its centre.
Vector<float, 2> SpatialGraph::CellToMetres(Vector<int, 2> cell)
{
    return {cell.x * spatial::kCellMetres, cell.y * spatial::kCellMetres};
}

Vector<int, 2> SpatialGraph::MetresToCell(Vector<float, 2> metres)
{
    // Cells left of or below the origin have negative numbers, so the result must round down: half
    // a cell before zero belongs to cell -1, and a plain cast would put it in cell 0.
    return {static_cast<int>(std::floor(metres.x * spatial::kCellsPerMetre)),
            static_cast<int>(std::floor(metres.y * spatial::kCellsPerMetre))};
}

// Mouse ---------------------------------------------------------------------

void SpatialGraph::OnMouseDown(int button)
{
    // Kind 0 draws nothing, so there is nothing to click on either.
    if (m_scannerKind == 0 || button != 0)
        return;
    if (m_view3D)
    {
        m_rotating = true;
        // The press carries no position, so turning starts from the last cursor that OnMouseMove
        // stored.
        m_rotationAnchor = m_lastCursor;
        return;
    }
    if (!m_hovering)
        return;
    // Start and end begin as the same cell; if they are still equal on release, OnMouseUp treats
    // the press as a click.
    m_dragStart = m_dragEnd = m_hover.scannerCell;
    m_dragging = true;
    Redraw();
}

void SpatialGraph::OnMouseMove(const Vector<float, 2>& cursor)
{
    if (m_scannerKind == 0)
        return;
    // Kept for OnMouseDown and for UpdateLayout, which replays it after the grid has changed under
    // a resting cursor.
    m_lastCursor = cursor;
    if (m_view3D)
    {
        if (!m_rotating)
            return;
        const Vector<float, 2> delta = cursor - m_rotationAnchor;
        // The anchor moves along, so each turn is measured from the previous event. Left at the
        // press position, it would apply the earlier part of the movement again with each event.
        m_rotationAnchor = cursor;
        m_camera = spatial::TurnCamera(m_camera, delta, m_size);
        CameraChanged();
        Redraw();
        return;
    }
    const auto cellF = m_grid.PixelToCellF(cursor);
    const auto cell = m_grid.PixelToCell(cursor);
    const bool wasHovering = m_hovering;
    const auto previousDataCell = m_hover.dataCell;
    m_hovering = m_grid.IsCellInGrid(cell);
    // Worked out even outside the grid, because a running drag clamps this cell to the edge below.
    m_hover = spatial::ComputeHover(cellF, cell, m_k);
    // Movement inside one data cell changes neither highlight nor tooltip, so a repaint is asked
    // for only on entering or leaving the grid or reaching another data cell.
    if (m_hovering != wasHovering || (m_hovering && m_hover.dataCell != previousDataCell))
        Redraw();
    if (m_dragging)
    {
        // A drag that leaves the grid goes on along its edge, so the selection can't contain cells
        // outside it.
        const auto end = m_grid.ClampCell(m_hover.scannerCell);
        if (end != m_dragEnd)
        {
            m_dragEnd = end;
            Redraw();
        }
    }
}

void SpatialGraph::OnMouseUp(int button)
{
    if (m_scannerKind == 0 || button != 0)
        return;
    if (m_view3D)
    {
        m_rotating = false;
        Redraw();
        return;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    if (m_dragStart == m_dragEnd)
    {
        // A click on the selected cell deselects it, and a click on another one moves the
        // selection there. Both end in CellSelectionChanged.
        if (m_selectedCell && *m_selectedCell == m_dragStart)
        {
            ClearCellSelection();
            LogInfo("[UI] Spatial Graph: Deselected cell");
        }
        else
        {
            SelectCell(m_dragStart);
            // A scanner cell is taken as 7.5 mm wide and the log gives its low corner: cell 4 is
            // reported as 30.00.
            LogInfo(fmt::format("[UI] Spatial Graph: Selected cell {} | Cartesian: X={:.2f}, Y={:.2f} mm",
                                m_grid.GetCellName(m_dragStart), m_dragStart.x * 7.5, m_dragStart.y * 7.5));
        }
        CellSelectionChanged();
        return;
    }
    const Vector<int, 2> lo{std::min(m_dragStart.x, m_dragEnd.x), std::min(m_dragStart.y, m_dragEnd.y)};
    const Vector<int, 2> hi{std::max(m_dragStart.x, m_dragEnd.x), std::max(m_dragStart.y, m_dragEnd.y)};
    // The names are taken before the grid zooms to the region.
    const std::string loName = m_grid.GetCellName(lo), hiName = m_grid.GetCellName(hi);
    SelectRegion(lo, hi);
    LogInfo(fmt::format("[UI] Spatial Graph: Selected region from {} to {} | Cartesian: [X={:.2f}, Y={:.2f}] to "
                        "[X={:.2f}, Y={:.2f}] mm",
                        loName, hiName, lo.x * 7.5, lo.y * 7.5, hi.x * 7.5, hi.y * 7.5));
    // Raised after SelectRegion, so a listener already finds the new region and the zoomed grid.
    RegionSelected();
}

void SpatialGraph::OnMouseWheel(const Vector<float, 2>& notches)
{
    // The wheel works without regard to the view or the scanner kind. In 2-D the zoom is stored
    // and signalled as well, and shows once the 3-D view is on.
    m_camera.zoom = spatial::WheelZoom(m_camera.zoom, notches.y);
    CameraChanged();
    Redraw();
}

std::vector<spatial::TextRun> SpatialGraph::GetTooltipRuns() const
{
    if (!m_hovering)
        return {};
    // An empty list replaces the values after ClearGridData, which keeps the old array. As a named
    // const vector it lets the conditional below yield a reference; a temporary there would force
    // a copy of m_values.
    static const std::vector<float> none;
    return spatial::BuildTooltip(m_grid.GetCellName(m_hover.scannerCell), m_k, m_hover, m_dataOrigin, m_dataSize,
                                 m_frequencies, m_hasData ? m_values : none, m_frequencyFormat, m_valueFormat);
}

// Preparation -----------------------------------------------------------------

void SpatialGraph::LoadShaders()
{
    if (m_shadersLoaded)
        return;
    // Set before the attempt, so a missing or broken shader is logged once and not tried again
    // with every frame.
    m_shadersLoaded = true;
    try
    {
        const std::string value = fs::ReadFile("assets/shaders/spatial_value.glsl", 0);
        m_shader2D = std::make_shared<Shader>(fs::ReadFile("assets/shaders/spatial_view_vert.glsl", 0),
                                              WithSharedCode(fs::ReadFile("assets/shaders/spatial_view_frag.glsl", 0), value));
        m_shader2D->SetUniformFloat("MinHueDegrees", m_minHue);
        m_shader2D->SetUniformFloat("MaxHueDegrees", m_maxHue);
        m_shader3D = std::make_shared<Shader>(fs::ReadFile("assets/shaders/spatial_view_3d_vert.glsl", 0),
                                              WithSharedCode(fs::ReadFile("assets/shaders/spatial_view_3d_frag.glsl", 0), value));
    }
    catch (const std::exception& e)
    {
        // Both programs go together, even if just the second failed. The draw methods check for
        // null and then leave out the colour map but still draw the grid.
        m_shader2D.reset();
        m_shader3D.reset();
        LogError(fmt::format("Failed to load spatial view shader: {}", e.what()));
    }
}

// Picks one of three sources for the grid: the measured cell states for kE6Arm when there are any,
// cut to the region if one is selected; else the kind's pattern at the region; else the kind's
// whole pattern.
void SpatialGraph::RebuildGridPattern()
{
    if (m_scannerKind == ScannerGrid::kE6Arm && !m_reachability.IsEmpty())
    {
        if (m_region)
        {
            const auto [lo, hi] = *m_region;
            // Both corners belong to the region, hence the + 1: columns 3 to 5 make a width of 3.
            const Vector<int, 2> size{hi.x - lo.x + 1, hi.y - lo.y + 1};
            // Region cells that lie outside the state matrix are skipped by the bounds check and
            // keep this starting value.
            GridData<ScannerCellState> states(size.x, size.y, ScannerCellState::OutOfRangeKinematics);
            for (int y = lo.y; y <= hi.y; ++y)
                for (int x = lo.x; x <= hi.x; ++x)
                {
                    // Matrix index 0 stands for cell -38, so cell 0 is index 38 and cell 38 is
                    // index 76, the last of 77. For a region starting at x = -40 the indices -2
                    // and -1 fail the check below.
                    const int mx = x + 38, my = y + 38;
                    if (mx >= 0 && my >= 0 && mx < m_reachability.width && my < m_reachability.height)
                        states.cells[static_cast<std::size_t>(x - lo.x) +
                                     static_cast<std::size_t>(y - lo.y) * static_cast<std::size_t>(size.x)] =
                            m_reachability.cells[static_cast<std::size_t>(mx) +
                                                 static_cast<std::size_t>(my) * m_reachability.width];
                }
            m_grid.Configure(lo, size, states);
        }
        else
            m_grid.Configure({-38, -38}, {77, 77}, m_reachability);
    }
    else if (m_region)
        m_grid.ApplyPatternAt(m_scannerKind, m_region->first,
                              {m_region->second.x - m_region->first.x + 1, m_region->second.y - m_region->first.y + 1});
    else
        m_grid.ApplyPattern(m_scannerKind);
}

void SpatialGraph::UpdateLayout()
{
    // The blocks run from cause to effect, each setting the flags of the later ones. Moving one up
    // would leave its successors working with old fonts or cells until the next frame.
    if (m_fontDirty)
    {
        // The size is cut to whole pixels: a scale of 1.25 gives 20.
        const auto pixels = static_cast<std::uint32_t>(m_dpiScale * 16.0f);
        m_titleFont = GetFont("SEGOEUI", pixels);
        // Without any loadable font the map is drawn without its title.
        m_titleText.reset();
        if (m_titleFont)
        {
            m_titleText = std::make_shared<Text>(m_titleFont);
            m_titleText->AddString(m_title, kWhite, {0, 0}, 0.0f, {1, 1});
        }
        m_titleTopMargin = m_dpiScale * 8.0f;
        m_tooltip.SetFont("SEGOEUI", pixels, -1.0f);
        m_patternDirty = m_layoutDirty = m_surfaceDirty = true;
        m_fontDirty = false;
    }
    if (m_patternDirty)
    {
        RebuildGridPattern();
        if (!m_showGrid)
        {
            // With the grid hidden the tiles turn fully transparent and the lines and border take
            // the plot colour. This must come after RebuildGridPattern, as it adjusts the grid
            // just configured.
            m_grid.SetTileAccentColor({0, 0, 0, 0});
            m_grid.SetTileFillColor({0, 0, 0, 0});
            m_grid.SetGridLineColor(kPlotBlue);
            m_grid.SetBorderColor(kPlotBlue);
        }
        m_layoutDirty = m_uvDirty = m_surfaceDirty = true;
        m_patternDirty = false;
    }
    else if (!m_layoutDirty)
        return;

    // Without a font the title counts as zero wide and zero high, so the band above the grid
    // shrinks to the margin.
    const float titleWidth = m_titleFont ? m_titleFont->MeasureText(m_title).x : 0.0f;
    m_titlePosition = {m_size.x * 0.5f - titleWidth * 0.5f, m_titleTopMargin};
    // At scale 1 a 16-pixel font makes a band of 8 + 16 = 24 pixels; the grid gets the rest of the
    // height.
    const float band = m_titleTopMargin + (m_titleFont ? m_titleFont->GetPixelSize() : 0.0f);
    m_gridPosition = {0.0f, band};
    m_grid.SetSize({m_size.x, m_size.y - band});
    // Cleared before the replay below, which can signal a redraw from inside Draw. A nested Draw
    // then finds no flag set and leaves this method early.
    m_layoutDirty = false;
    // Another cell may now lie under the resting cursor, so the last move is replayed to correct
    // the hover.
    OnMouseMove(m_lastCursor);
}

void SpatialGraph::UpdateValueRange()
{
    if (!m_rangeDirty)
        return;
    // The values are scanned once after each change and not for each frame.
    m_rangeDirty = false;
    std::tie(m_dataMin, m_dataMax) = spatial::ComputeDataRange(m_values);
}

void SpatialGraph::UpdateTextureRegion()
{
    if (!m_uvDirty)
        return;
    // Cleared even without a texture. That loses nothing, as SetGridData raises the flag again
    // whenever it supplies one.
    m_uvDirty = false;
    if (!m_valueTexture)
        return;
    m_uv = spatial::ComputeTextureRegion(m_grid.GetFirstCell(), m_grid.GetLastCell(), m_dataOrigin, m_dataSize, m_k);
    // The mesh stores these texture coordinates in its vertices, so it is out of date as soon as
    // they change.
    m_surfaceDirty = true;
}

void SpatialGraph::RebuildSurfaceMesh()
{
    if (!m_surfaceDirty)
        return;
    m_surfaceDirty = false;
    // Does nothing when coming from Draw3D, which has already called it; the mesh below needs a
    // current m_uv.
    UpdateTextureRegion();
    const auto lattice = spatial::ComputeSurfaceLattice(m_grid.GetFirstCell(), m_grid.GetLastCell(), m_k);
    // The measured values don't enter the mesh: it is built from the cell lattice, the grid's
    // extent in the model and the texture coordinates.
    spatial::BuildSurface(lattice, m_grid.GetModelMin(), m_grid.GetModelMax(), m_uv, m_surfaceVertices,
                          m_surfaceIndices);
    if (!m_surfaceMesh)
        m_surfaceMesh = std::make_shared<Mesh>(GetDefault3DVertexFormat(), 0, 0, PrimitiveType::Triangles);
    const auto vertexCount = static_cast<std::uint32_t>(m_surfaceVertices.size());
    // The mesh is resized before it is filled. Resize counts vertices, while UpdateVertices wants
    // the length in bytes.
    m_surfaceMesh->Resize(vertexCount);
    m_surfaceMesh->UpdateVertices(0, m_surfaceVertices.data(), m_surfaceVertices.size() * sizeof(Vertex3D));
    m_surfaceMesh->SetIndices(m_surfaceIndices.data(), m_surfaceIndices.size(), true);
}

// Drawing ---------------------------------------------------------------------

void SpatialGraph::Draw()
{
    if (m_scannerKind == 0)
        return;
    if (m_view3D)
        Draw3D();
    else
        Draw2D();
}

void SpatialGraph::DrawOverlay(Overlay& overlay, Vector<float, 2> position, Vector<float, 2> size)
{
    try
    {
        overlay.Draw({position.x, position.y}, m_placement.rotation, {size.x, size.y});
    }
    catch (const std::exception& e)
    {
        // The stored address is compared and never dereferenced, so it may outlive its overlay. It
        // remembers one overlay: if two fail by turns, each failure is logged.
        if (m_failedOverlay != &overlay)
            LogError(fmt::format("Failed to draw the overlay: {}", e.what()));
        m_failedOverlay = &overlay;
    }
}

void SpatialGraph::DrawBackground()
{
    if (!m_overlayShown || std::holds_alternative<std::monostate>(m_background))
        return;
    // Both corners are converted and the size is their difference, so the picture follows the grid
    // when it zooms to a region.
    const auto p0 = m_grid.MetresToPixel({m_placement.position.x, m_placement.position.y});
    const auto p1 = m_grid.MetresToPixel(
        {m_placement.position.x + m_placement.size.x, m_placement.position.y + m_placement.size.y});
    const auto origin = m_grid.GetGridOrigin();
    const auto area = m_grid.GetAreaSize();
    // The picture may be larger than the grid or lie partly beside it, so drawing is limited to
    // the grid's area.
    Graphics::SetScissor({static_cast<int>(origin.x), static_cast<int>(origin.y)},
                         {static_cast<int>(area.x), static_cast<int>(area.y)});
    if (const auto* weak = std::get_if<std::weak_ptr<Overlay>>(&m_background))
    {
        // The lock keeps the overlay alive while it is drawn; if its owner has released it,
        // nothing appears.
        if (const auto overlay = weak->lock())
            DrawOverlay(*overlay, p0, p1 - p0);
    }
    else if (const auto* camera = std::get_if<SpatialCameraBackground>(&m_background))
    {
        if (camera->camera)
            camera->camera->DrawFrame(p0, p1 - p0);
    }
    else if (const auto* probe = std::get_if<SpatialProbeBackground>(&m_background))
    {
        if (probe->detector)
            probe->detector->DrawWithProbes(p0, p1 - p0);
    }
    // Left in place, the clipping would also cut the labels and tooltip drawn later. A
    // std::exception from an overlay ends in DrawOverlay, so this line is still reached.
    Graphics::ClearScissor();
}

void SpatialGraph::DrawLabels()
{
    m_grid.DrawLabels();
    if (m_titleText)
        Graphics::DrawTextObject(m_titleText, Floor(m_titlePosition), 0.0f, {1, 1});
}

void SpatialGraph::DrawTooltip()
{
    Graphics::SetColorV(kWhite);
    m_tooltip.Clear();
    const Vector<float, 2> box{250.0f * m_dpiScale, 65.0f * m_dpiScale};
    m_tooltip.SetSize(box);
    // The tooltip is anchored at the centre of the hovered data cell, converted to scanner cells:
    // with m_k = 2, data cell 5 gives (5 + 0.5) / 2 = 2.75.
    const auto anchor = Floor(m_grid.CellToPixelF(
        {(m_hover.dataCell.x + 0.5f) / m_k, (m_hover.dataCell.y + 0.5f) / m_k}));
    m_tooltip.SetPosition(spatial::TooltipPosition(anchor, box, m_size, m_dpiScale));
    for (const auto& run : GetTooltipRuns())
        m_tooltip.AddText(run.text, run.colour);
    m_tooltip.Draw();
    // The text is drawn over the box twice, first as a dark copy shifted by 1.5 logical pixels and
    // then in white, so that it stays readable.
    Graphics::Push();
    Graphics::Translate({1.5f * m_dpiScale, 1.5f * m_dpiScale});
    Graphics::SetColor(0, 0, 0, 0.5f);
    m_tooltip.DrawText();
    Graphics::Pop(1);
    Graphics::SetColorV(kWhite);
    m_tooltip.DrawText();
}

void SpatialGraph::Draw2D()
{
    LoadShaders();
    // The layout must come first: it settles which cells the grid shows and marks the texture
    // region, which the next call computes from those cells.
    UpdateLayout();
    UpdateTextureRegion();
    UpdateValueRange();

    Graphics::Push();
    // All that follows is relative to the graph's own corner. The grid's position leaves
    // m_position out, and so must the cursor given to OnMouseMove.
    Graphics::Translate(Floor(m_position));
    Graphics::SetColorV(kWhite);
    m_grid.SetPosition(Floor(m_gridPosition));
    m_grid.DrawCellTiles();
    m_grid.DrawCellStates();
    m_grid.DrawGridLines();

    // A camera picture, or any background in live tracking, lies beneath the colour map. Otherwise
    // the board overlay is drawn after the map and covers it according to its opacity.
    const bool backgroundFirst = HasCamera() || m_scannerKind == ScannerGrid::kLiveTracking;
    if (backgroundFirst)
    {
        Graphics::SetColor(1, 1, 1, m_overlayOpacity);
        DrawBackground();
    }
    if (m_valueTexture && m_shader2D)
    {
        const auto [lo, hi] = GetValueRange();
        m_shader2D->SetUniformFloat("MinValue", lo);
        m_shader2D->SetUniformFloat("MaxValue", hi);
        Graphics::UseShader(m_shader2D);
        m_shader2D->SetUniformBool("Interpolation", m_interpolation);
        m_shader2D->SetUniformFloat("Opacity", m_heatMapOpacity);
        Graphics::SetColor(1, 1, 1, m_heatMapOpacity);
        // m_uv selects the part of the texture that belongs to the visible cells, stretched over
        // the whole grid area.
        Graphics::DrawTextureRegion(m_valueTexture, m_grid.GetGridOrigin(), m_grid.GetAreaSize(), m_uv.uv0,
                                    m_uv.uv1);
        // Returns to the default shader, since the highlights, lines and text below are no map
        // values.
        Graphics::UseShader(nullptr);
    }
    if (!backgroundFirst)
    {
        Graphics::SetColor(1, 1, 1, m_overlayOpacity);
        DrawBackground();
    }

    if (m_dragging)
    {
        Graphics::SetColor(1, 1, 1, 0.5f);
        m_grid.FillCellRange(m_dragStart, m_dragEnd);
    }
    else if (m_hovering && !(m_selectedCell && *m_selectedCell == m_hover.scannerCell))
    {
        Graphics::SetColor(1, 1, 1, 0.4f);
        m_grid.FillRowAndColumn(m_hover.scannerCell);
        Graphics::SetColor(0, 0, 1, 0.5f);
        // Marks the single data cell inside the scanner cell: with m_k = 2, scanner cell 3 and
        // sub-cell 1 it begins at 3 + 1/2 = 3.5 and is 0.5 wide.
        m_grid.FillCellArea({m_hover.scannerCell.x + m_hover.subCell.x / m_k,
                             m_hover.scannerCell.y + m_hover.subCell.y / m_k},
                            {1.0f / m_k, 1.0f / m_k});
    }
    // The map has covered the lines drawn at the start, so they are repeated faintly on top.
    Graphics::SetColor(1, 1, 1, 0.2f);
    m_grid.DrawGridLines();

    if (m_selectedCell)
    {
        const auto a = m_grid.CellToPixel(*m_selectedCell);
        // The near corner of the next cell diagonally is the far corner of this one.
        const auto b = m_grid.CellToPixel(*m_selectedCell + Vector<int, 2>{1, 1});
        // A frame four logical pixels wide just outside the cell.
        const float t = 4.0f * m_dpiScale;
        Graphics::SetColor(0, 0, 0, 1);
        // Each bar is longer than the cell by 2t to fill the corners: a cell 20 pixels wide at
        // scale 1 gets a bar of 28.
        Graphics::FillRectXYWH(a.x - t, a.y - t, b.x - a.x + 2 * t, t);
        Graphics::FillRectXYWH(a.x - t, a.y - t, t, b.y - a.y + 2 * t);
        // The other two bars start at the opposite outer corner and run back with negative sizes.
        Graphics::FillRectXYWH(b.x + t, b.y + t, a.x - b.x - 2 * t, -t);
        Graphics::FillRectXYWH(b.x + t, b.y + t, -t, a.y - b.y - 2 * t);
    }

    // Same shadow as in the tooltip: a dark shifted copy first, then the labels in white above it.
    Graphics::Push();
    Graphics::Translate({1.5f * m_dpiScale, 1.5f * m_dpiScale});
    Graphics::SetColor(0, 0, 0, 0.5f);
    DrawLabels();
    Graphics::Pop(1);
    Graphics::SetColorV(kWhite);
    DrawLabels();

    if (m_hovering)
        DrawTooltip();
    // Undoes the shift to m_position made at the top; each Push in this method needs its Pop.
    Graphics::Pop(1);
}

void SpatialGraph::DrawBackground3D()
{
    if (!m_overlayShown || std::holds_alternative<std::monostate>(m_background))
        return;
    // The same placement as in 2-D, but in model coordinates and without clipping, so the picture
    // may reach beyond the grid.
    const auto a = m_grid.MetresToModel({m_placement.position.x, m_placement.position.y});
    const auto b = m_grid.MetresToModel(
        {m_placement.position.x + m_placement.size.x, m_placement.position.y + m_placement.size.y});
    const Vector<float, 2> at{a.x, a.y};
    const Vector<float, 2> size{b.x - a.x, b.y - a.y};
    Graphics::Push();
    // Lifts the picture above the grid plane in proportion to the option: a height of 0.5 gives
    // 22.5 model units.
    Graphics::TranslateXYZ({0, 0, m_overlayHeight * 45.0f});
    if (const auto* weak = std::get_if<std::weak_ptr<Overlay>>(&m_background))
    {
        if (const auto overlay = weak->lock())
            DrawOverlay(*overlay, at, size);
    }
    else if (const auto* camera = std::get_if<SpatialCameraBackground>(&m_background))
    {
        if (camera->camera)
            camera->camera->DrawFrame(at, size);
    }
    else if (const auto* probe = std::get_if<SpatialProbeBackground>(&m_background))
    {
        // The probe points belong to the flat camera picture only.
        if (probe->detector)
            probe->detector->DrawFrame(at, size);
    }
    Graphics::Pop(1);
}

void SpatialGraph::Draw3D()
{
    LoadShaders();
    UpdateLayout();
    UpdateTextureRegion();
    // Without a texture m_uv isn't computed, so there is nothing to build a mesh from.
    if (m_valueTexture)
        RebuildSurfaceMesh();
    UpdateValueRange();

    const float distance = spatial::CameraDistance(m_grid.GetModelMin(), m_camera.zoom);
    const auto eye = spatial::CameraEye(m_camera, distance);
    // The perspective replaces the projection shared by all drawing, so the old one is saved here
    // and restored at the end.
    const Matrix4 saved = Graphics::GetProjection();
    Graphics::SetPerspective(m_size, 1.2217305f, eye, spatial::kCameraTarget, {0, 0, 1}, 1.0f, 10000.0f);

    Graphics::SetColorV(kWhite);
    m_grid.Draw3D();
    Graphics::SetColor(1, 1, 1, m_overlayOpacity);
    DrawBackground3D();

    if (m_surfaceMesh && m_valueTexture && m_shader3D)
    {
        const auto [lo, hi] = GetValueRange();
        m_shader3D->SetUniformFloat("MinValue", lo);
        m_shader3D->SetUniformFloat("MaxValue", hi);
        Graphics::UseShader(m_shader3D);
        m_shader3D->SetUniformBool("Interpolation", m_interpolation);
        m_shader3D->SetUniformFloat("Opacity", m_heatMapOpacity);
        Graphics::SetColor(1, 1, 1, m_heatMapOpacity);
        Graphics::Push();
        // Raised by one model unit so that the surface does not share the plane of the grid.
        Graphics::TranslateXYZ({0, 0, 1});
        m_surfaceMesh->SetTexture(m_valueTexture);
        GLboolean depthMask = GL_TRUE;
        const bool translucent = m_heatMapOpacity < 1.0f;
        if (translucent)
        {
            // A translucent surface must not hide the grid and the picture
            // drawn after it.
            Graphics::Flush();
            // The current mask is remembered rather than assumed, so that a caller's setting
            // survives.
            glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
            glDepthMask(GL_FALSE);
        }
        Graphics::DrawMeshAt(m_surfaceMesh, {0, 0}, 0.0f, {1, 1}, {0, 0});
        if (translucent)
        {
            // Queued drawing must reach GL while depth writes are still off, so the flush has to
            // come before the mask is restored.
            Graphics::Flush();
            glDepthMask(depthMask);
        }
        Graphics::Pop(1);
        Graphics::UseShader(nullptr);
    }
    // Puts the flat projection back and turns depth testing off, so that whatever is drawn next is
    // layered by drawing order.
    Graphics::SetProjection(saved);
    Graphics::SetDepthTest(false);
}

} // namespace qel
