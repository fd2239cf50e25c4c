/*
 * Draws a vertical colour scale and turns mouse drags into a displayed range inside the data
 * range. Setters and mouse handlers change values and mark the frame or the bar as stale; Draw
 * then rebuilds what is stale. The frame must come before the bar, because RebuildFrame sets
 * m_inner, from which UpdateGeometry derives the lines and handles. Hit tests and drags use the
 * rectangles and limits of that last build, so nothing can be grabbed before the first Draw.
 */
#include "RVL/Graphics/VerticalScaler/VerticalScaler.h"

#include "RVL/Base/Log.h"
#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Graphics/ViewColours.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace qel {
namespace {

using Colour = std::array<std::uint8_t, 4>;

// The heat map's default hues, bottom to top: the colour-scale palette.
constexpr std::array<Colour, 6> kStops = [] {
    std::array<Colour, 6> stops{};
    for (std::size_t i = 0; i < stops.size(); ++i)
    {
        const VertexColour c = ToVertexColour(kColourScalePalette[i]);
        stops[i] = Colour{c.r, c.g, c.b, c.a};
    }
    return stops;
}();
constexpr Colour kFrameWhite{255, 255, 255, 255};
constexpr Colour kHandle{0, 0, 0, 128};
constexpr Colour kOutlineTop{64, 64, 64, 128};
constexpr Colour kOutlineBottom{0, 0, 0, 128};

void AddQuad(std::vector<PlotVertex>& v, std::vector<std::uint32_t>& idx, Vector<float, 2> p, Vector<float, 2> s,
             Colour top, Colour bottom)
{
    // Indices are relative to the vertices already in the list: the second quad starts at 4 and
    // adds 4, 5, 6 and 4, 6, 7.
    const auto base = static_cast<std::uint32_t>(v.size());
    auto vertex = [](float x, float y, Colour c) { return PlotVertex{x, y, c[0], c[1], c[2], c[3]}; };
    v.push_back(vertex(p.x, p.y, top));
    v.push_back(vertex(p.x + s.x, p.y, top));
    v.push_back(vertex(p.x + s.x, p.y + s.y, bottom));
    v.push_back(vertex(p.x, p.y + s.y, bottom));
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        idx.push_back(base + i);
}

void AddOutline(std::vector<PlotVertex>& v, std::vector<std::uint32_t>& idx, Vector<float, 2> p, Vector<float, 2> s,
                float t, Colour a, Colour b)
{
    AddQuad(v, idx, p, {s.x, t}, a, a);
    AddQuad(v, idx, {p.x, p.y + s.y - t}, {s.x, t}, b, b);
    // The sides start below the top strip and end above the bottom one, so the translucent strips
    // never overlap and darken the corners. They fade from a to b.
    AddQuad(v, idx, {p.x, p.y + t}, {t, s.y - 2 * t}, a, b);
    AddQuad(v, idx, {p.x + s.x - t, p.y + t}, {t, s.y - 2 * t}, a, b);
}

// Kept while it holds every vertex, else replaced by a mesh of exactly that
// many; the indices replace the old ones and the draw range is reset.
void Upload(std::shared_ptr<Mesh>& mesh, const std::vector<PlotVertex>& vertices,
            const std::vector<std::uint32_t>& indices)
{
    const auto count = static_cast<std::uint32_t>(vertices.size());
    // The number of quads is fixed, 4 for the frame and 17 for the bar, so after the first build
    // each mesh is kept and refilled.
    if (!mesh || mesh->GetVertexCapacity() < count)
        mesh = std::make_shared<Mesh>(GetPlotVertexFormat(), count, PrimitiveType::Triangles);
    mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(PlotVertex));
    mesh->SetIndices(indices.data(), indices.size(), true);
}

} // namespace

VerticalScaler::VerticalScaler() = default;
VerticalScaler::~VerticalScaler() = default;

void VerticalScaler::SetPosition(const Vector<float, 2>& position)
{
    if (position.x != m_position.x || position.y != m_position.y)
    {
        // The meshes hold absolute positions and are drawn at the origin, so even a plain move
        // needs a rebuild.
        m_position = position;
        m_frameDirty = true;
    }
}

void VerticalScaler::SetSize(const Vector<float, 2>& size)
{
    if (size.x != m_size.x || size.y != m_size.y)
    {
        m_size = size;
        m_frameDirty = true;
    }
}

void VerticalScaler::SetDpiScale(float scale)
{
    if (!IsDpiScale(scale) || scale == m_dpiScale)
        return;
    m_dpiScale = scale;
    // The labels take a font of the new size.
    m_labelText.reset();
    // Allows another attempt to load the font, at the new size.
    m_labelFontMissing = false;
    m_frameDirty = true;
}

void VerticalScaler::SetDataRange(float minimum, float maximum)
{
    // A range without width has no line positions; the bar keeps the last
    // usable one rather than drawing NaN geometry.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !(minimum < maximum))
        return;
    if (minimum == m_dataMin && maximum == m_dataMax)
        return;
    const float oldMin = m_dataMin, oldMax = m_dataMax;
    m_dataMin = minimum;
    m_dataMax = maximum;
    bool moved = false;
    // An end that sat on the old data limit follows the new one; an end now outside is pulled in.
    // With data 0 to 100 and 20 to 60 displayed, a new range of 70 to 90 moves both ends to 70.
    if (minimum > m_displayMin || m_displayMin == oldMin)
    {
        moved |= m_displayMin != minimum;
        m_displayMin = minimum;
    }
    else if (m_displayMin > maximum)
    {
        m_displayMin = maximum;
        moved = true;
    }
    if (m_displayMax > maximum || m_displayMax == oldMax)
    {
        moved |= m_displayMax != maximum;
        m_displayMax = maximum;
    }
    else if (minimum > m_displayMax)
    {
        m_displayMax = minimum;
        moved = true;
    }
    m_barDirty = true;
    if (moved)
        RangeChanged();
    Changed();
}

float VerticalScaler::ValueToY(float value) const
{
    // Linear, with y pointing down: the data maximum lies at m_upperLimit and the minimum at
    // m_lowerLimit. With limits 44 and 244 and data 0 to 100, the value 25 gives 0.75 * 200 + 44 =
    // 194.
    return (1.0f - (value - m_dataMin) / (m_dataMax - m_dataMin)) * (m_lowerLimit - m_upperLimit) + m_upperLimit;
}

void VerticalScaler::UpdateGeometry()
{
    const float handle = HandleHeight * m_dpiScale;
    // Each limit leaves room for one handle, so a handle at the end of its travel still fits
    // inside the bar.
    m_upperLimit = m_inner.y + handle;
    m_lowerLimit = m_inner.y + m_inner.h - handle;
    m_upperLine = ValueToY(m_displayMax);
    m_lowerLine = ValueToY(m_displayMin);
    m_maxHandle = {m_inner.x, m_upperLine - handle, m_inner.w, handle};
    m_minHandle = {m_inner.x, m_lowerLine, m_inner.w, handle};
}

void VerticalScaler::Draw()
{
    // Until a handle is grabbed the display takes on the data range here. This also replaces the
    // initial m_displayMax of 0.
    if (!m_manualRange && (m_displayMin != m_dataMin || m_displayMax != m_dataMax))
    {
        m_displayMin = m_dataMin;
        m_displayMax = m_dataMax;
        m_barDirty = true;
    }
    if (m_frameDirty)
    {
        RebuildFrame();
        m_frameDirty = false;
        // A new frame moves m_inner, and everything in the bar is placed from it.
        m_barDirty = true;
    }
    if (m_barDirty)
    {
        RebuildBar();
        m_barDirty = false;
    }
    Graphics::SetColor(1, 1, 1, 1);
    Graphics::DrawMeshAt(m_frameMesh, {0, 0}, 0, {1, 1}, {0, 0});
    Graphics::DrawMeshAt(m_barMesh, {0, 0}, 0, {1, 1}, {0, 0});
    Graphics::DrawTextObject(m_labelText, {0, 0}, 0, {1, 1});
}

void VerticalScaler::RebuildFrame()
{
    const float x = m_position.x, y = m_position.y, w = m_size.x, h = m_size.y;
    // A white frame two logical pixels wide, two in from the edge.
    const float t = 2 * m_dpiScale;
    m_vertices.clear();
    m_indices.clear();
    AddQuad(m_vertices, m_indices, {x + t, y + t}, {w - 2 * t, t}, kFrameWhite, kFrameWhite);
    AddQuad(m_vertices, m_indices, {x + t, y + h - 2 * t}, {w - 2 * t, t}, kFrameWhite, kFrameWhite);
    AddQuad(m_vertices, m_indices, {x + t, y + t}, {t, h - 2 * t}, kFrameWhite, kFrameWhite);
    AddQuad(m_vertices, m_indices, {x + w - 2 * t, y + t}, {t, h - 2 * t}, kFrameWhite, kFrameWhite);
    Upload(m_frameMesh, m_vertices, m_indices);
    // A margin and the frame, t each, are taken off every side: at scale 1 a box of 100 x 300
    // leaves 92 x 292.
    m_inner = {x + 2 * t, y + 2 * t, w - 4 * t, h - 4 * t};
}

void VerticalScaler::RebuildBar()
{
    UpdateGeometry();
    const Rect& in = m_inner;
    const float y1 = m_upperLine, y0 = m_lowerLine;
    m_vertices.clear();
    m_indices.clear();
    // Quads blend in the order they are added, so the solid end colours come before the
    // translucent handles on top of them. Values beyond the displayed range thus show the end
    // colour.
    AddQuad(m_vertices, m_indices, {in.x, in.y}, {in.w, y1 - in.y}, kStops[5], kStops[5]);
    AddQuad(m_vertices, m_indices, {m_maxHandle.x, m_maxHandle.y}, {m_maxHandle.w, m_maxHandle.h}, kHandle, kHandle);
    AddQuad(m_vertices, m_indices, {in.x, y0}, {in.w, in.h - (y0 - in.y)}, kStops[0], kStops[0]);
    AddQuad(m_vertices, m_indices, {m_minHandle.x, m_minHandle.y}, {m_minHandle.w, m_minHandle.h}, kHandle, kHandle);
    const float g = (y0 - y1) / 5.0f;
    // Five bands join the six stops from the top down: band 0 runs from stop 5 to 4, band 4 from
    // stop 1 to 0. Neighbours share a stop, so the gradient has no step.
    for (int i = 0; i < 5; ++i)
        AddQuad(m_vertices, m_indices, {in.x, y1 + static_cast<float>(i) * g}, {in.w, g}, kStops[5 - i],
                kStops[4 - i]);
    for (const Rect& r : {m_maxHandle, m_minHandle})
        AddOutline(m_vertices, m_indices, {r.x, r.y}, {r.w, r.h}, 2 * m_dpiScale, kOutlineTop, kOutlineBottom);
    Upload(m_barMesh, m_vertices, m_indices);

    m_labels = {fmt::format("{:.01f}", m_displayMax), fmt::format("{:.01f}", m_displayMin)};
    if (!m_labelText && !m_labelFontMissing)
    {
        // Without a loadable font the scale is still drawn, only without its
        // labels; the user is told once, not on every rebuild.
        if (auto font = GetDefaultFont(static_cast<std::uint32_t>(16 * m_dpiScale)))
            m_labelText = std::make_shared<Text>(std::move(font));
        else
        {
            m_labelFontMissing = true;
            LogWarning("the colour scale is drawn without its labels: the \"ARIAL\" font could not be loaded");
        }
    }
    if (!m_labelText)
        return;
    m_labelText->Clear();
    const Rect rects[2] = {m_maxHandle, m_minHandle};
    for (int i = 0; i < 2; ++i)
    {
        const auto& font = m_labelText->GetFont();
        const Vector<float, 2> extent = font ? font->MeasureText(m_labels[i]) : Vector<float, 2>{0, 0};
        const Rect& r = rects[i];
        // Centres the label in its handle, rounded down to whole pixels.
        const Vector<float, 2> at{std::floor(r.x + r.w * 0.5f - extent.x * 0.5f),
                                  std::floor(r.y + r.h * 0.5f - extent.y * 0.5f)};
        m_labelText->AddString(m_labels[i], {1, 1, 1, 1}, at, 0, {1, 1});
    }
}

void VerticalScaler::OnMouseMove(const Vector<float, 2>& p)
{
    m_lastCursor = p;
    if (m_grabbed != NoHandle)
    {
        // The inverse of ValueToY, applied to the line's position rather than the cursor's: with
        // limits 44 and 244 and data 0 to 100, y 194 gives 25.
        const float v = (1.0f - (p.y + m_dragOffset - m_upperLimit) / (m_lowerLimit - m_upperLimit)) *
                            (m_dataMax - m_dataMin) +
                        m_dataMin;
        // Each handle is stopped by the other one and by its data limit, so the displayed minimum
        // never passes the maximum.
        if (m_grabbed == MaximumHandle)
            m_displayMax = std::clamp(v, m_displayMin, m_dataMax);
        else
            m_displayMin = std::clamp(v, m_dataMin, m_displayMax);
        m_barDirty = true;
        RangeChanged();
        Changed();
        return;
    }
    if (m_maxHandle.Contains(p))
        m_hovered = MaximumHandle;
    else if (m_minHandle.Contains(p))
        m_hovered = MinimumHandle;
    else if (m_hovered != NoHandle)
        m_hovered = NoHandle;
    else
        return;
    m_barDirty = true;
    Changed();
}

void VerticalScaler::OnMouseDown(int button)
{
    if (button != 0)
        return;
    // The event carries no position, so the press relies on the hover state and cursor of the last
    // OnMouseMove. A press beside the handles grabs nothing.
    m_grabbed = m_hovered;
    if (m_grabbed == MaximumHandle)
    {
        m_manualRange = true;
        // The distance from the cursor to the line, here the handle's lower edge, keeps the handle
        // from jumping on the first move. Grabbed 10 pixels above the line, the offset is 10.
        m_dragOffset = (m_maxHandle.y + m_maxHandle.h) - m_lastCursor.y;
    }
    else if (m_grabbed == MinimumHandle)
    {
        m_manualRange = true;
        m_dragOffset = m_minHandle.y - m_lastCursor.y;
    }
}

void VerticalScaler::OnMouseUp(int)
{
    if (m_grabbed == NoHandle)
        return;
    // The displayed range stays where the drag left it, and m_manualRange stays set.
    m_grabbed = NoHandle;
    m_barDirty = true;
    Changed();
}

} // namespace qel
