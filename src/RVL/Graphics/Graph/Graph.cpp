#include "RVL/Graphics/Graph/Graph.h"

#include "RVL/App/Data/ISpectralDataViewOptions.h"
#include "RVL/Base/Log.h"
#include "RVL/Filesystem/Directory.h"
#include "RVL/Graphics/DpiScale.h"
#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/MediumFont.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/Shader.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/VertexFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel {

namespace {

// NaN counts as a change, so a NaN setting is never stuck.
bool Differs(float a, float b)
{
    return !(a == b);
}

// Writes vertices and indices into the mesh, which is kept while it holds
// them all and otherwise replaced by one of exactly that size.
void Upload(std::shared_ptr<Mesh>& mesh, PrimitiveType primitive, const std::vector<PlotVertex>& vertices,
            const std::vector<std::uint32_t>& indices)
{
    const auto count = static_cast<std::uint32_t>(vertices.size());
    if (!mesh || mesh->GetVertexCapacity() < count)
        mesh = std::make_shared<Mesh>(GetPlotVertexFormat(), count, primitive);
    mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(PlotVertex));
    mesh->SetIndices(indices.data(), indices.size(), true);
}

void FillText(std::shared_ptr<Text>& text, const std::shared_ptr<Font>& font, const std::vector<TextRun>& runs)
{
    if (!font)
        return;
    // A text laid out with another font keeps that font's line height: the
    // graph's font changes with the scale it is drawn at.
    if (!text || text->GetFont() != font)
        text = std::make_shared<Text>(font);
    text->Clear();
    for (const auto& run : runs)
        text->AddString(run.text, run.colour, run.position, run.rotation, {1.0f, 1.0f});
}

void DrawWithShadow(const std::shared_ptr<Text>& text, float scale)
{
    if (!text)
        return;
    Graphics::Push();
    Graphics::Translate({1.5f * scale, 1.5f * scale});
    Graphics::SetColor(0, 0, 0, 0.5f);
    Graphics::DrawTextObject(text, {0.0f, 0.0f}, 0, {1.0f, 1.0f});
    Graphics::Pop(1);
    Graphics::SetColor(1, 1, 1, 1);
    Graphics::DrawTextObject(text, {0.0f, 0.0f}, 0, {1.0f, 1.0f});
}

} // namespace

Graph::Graph() = default;

Graph::~Graph() = default;

Graph::Trace* Graph::FindTrace(std::int32_t id, const char* operation)
{
    const auto it = m_traces.find(id);
    if (it != m_traces.end())
        return &it->second;
    LogWarning(fmt::format("Graph: {} of trace {}, which does not exist", operation, id));
    return nullptr;
}

const Graph::Trace* Graph::FindTrace(std::int32_t id, const char* operation) const
{
    return const_cast<Graph*>(this)->FindTrace(id, operation);
}

void Graph::AddTrace(std::int32_t id, const std::string& name, Vector<float, 4> colour)
{
    auto& trace = m_traces[id];
    trace.name = name;
    trace.colour = colour;
}

void Graph::RemoveTrace(std::int32_t id)
{
    m_traces.erase(id);
}

bool Graph::HasTrace(std::int32_t id) const
{
    return m_traces.contains(id);
}

void Graph::SetTraceName(std::int32_t id, const std::string& name)
{
    if (auto* trace = FindTrace(id, "name"))
        trace->name = name;
}

void Graph::SetTraceData(std::int32_t id, const TraceSampling& sampling, const float* values)
{
    if (sampling.count == 0)
    {
        ClearTraceData(id);
        return;
    }
    auto* trace = FindTrace(id, "data");
    if (trace == nullptr)
        return;
    if (values == nullptr)
    {
        LogWarning(fmt::format("Graph: data of trace {} without samples", id));
        return;
    }
    if (!trace->hasData)
    {
        trace->hasData = true;
        m_axesDirty = true;
    }
    trace->sampling = sampling;
    trace->samples.assign(values, values + sampling.count);
    m_tracesDirty = true;
    m_overlayDirty = true;
    if (m_peakTracking && !m_selection)
        SelectPeak(m_x0, m_x1);
    Redraw();
}

void Graph::ClearTraceData(std::int32_t id)
{
    auto* trace = FindTrace(id, "clearing");
    if (trace == nullptr || !trace->hasData)
        return;
    trace->hasData = false;
    trace->samples.clear();
    m_tracesDirty = true;
    m_axesDirty = true;
    Redraw();
}

TraceSampling Graph::GetTraceSampling(std::int32_t id) const
{
    const auto* trace = FindTrace(id, "sampling");
    return trace != nullptr ? trace->sampling : TraceSampling{};
}

void Graph::SetTraceHeatmap(std::int32_t id, std::int32_t mode)
{
    auto* trace = FindTrace(id, "heat map");
    if (trace == nullptr || trace->heatmapMode == mode)
        return;
    trace->heatmapMode = mode;
    if (mode == 1)
    {
        const std::string fragment = fs::ReadFile("assets/shaders/graph_heatmap_frag.glsl", 0);
        const std::string vertex = fs::ReadFile("assets/shaders/graph_heatmap_vert.glsl", 0);
        trace->heatmapShader = std::make_shared<Shader>(vertex, fragment);
    }
    else
        trace->heatmapShader.reset();
    m_tracesDirty = true;
    Redraw();
}

void Graph::SetHeatmapRange(std::int32_t id, float min, float max)
{
    auto* trace = FindTrace(id, "heat-map range");
    if (trace == nullptr || trace->heatmapMode != 1 || !trace->heatmapShader)
        return;
    trace->heatmapShader->SetUniformFloat("MinY", min);
    trace->heatmapShader->SetUniformFloat("MaxY", max);
    Redraw();
}

void Graph::AddMarker(const std::string& label, Vector<float, 2> point, Vector<float, 4> colour)
{
    m_markers.push_back({label, point, colour});
    m_overlayDirty = true;
    Redraw();
}

void Graph::ClearMarkers()
{
    m_markers.clear();
    m_overlayDirty = true;
    Redraw();
}

void Graph::SetTitle(const std::string& title)
{
    m_title = title;
    m_axesDirty = true;
    Redraw();
}

void Graph::SetXLabel(const std::string& label)
{
    m_xLabel = label;
    m_axesDirty = true;
    Redraw();
}

void Graph::SetYLabel(const std::string& label)
{
    m_yLabel = label;
    m_axesDirty = true;
    Redraw();
}

void Graph::SetAxisBound(float& bound, float value)
{
    if (!Differs(bound, value))
        return;
    bound = value;
    m_axesDirty = true;
    Redraw();
}

void Graph::SetYMin(float value)
{
    SetAxisBound(m_yMin, value);
}

void Graph::SetYMax(float value)
{
    SetAxisBound(m_yMax, value);
}

void Graph::SetLogScale(bool on)
{
    if (m_logScale == on)
        return;
    m_logScale = on;
    m_selection.reset();
    m_overlayDirty = true;
    Redraw();
    InvalidateAll();
}

void Graph::SetRegionStart(float value)
{
    SetAxisBound(m_x0, value);
}

void Graph::SetRegionEnd(float value)
{
    SetAxisBound(m_x1, value);
}

void Graph::ClearRegion(bool clear)
{
    if (m_regionActive == !clear)
        return;
    m_regionActive = !clear;
    m_axesDirty = true;
    Redraw();
}

void Graph::InvalidateAll()
{
    m_tracesDirty = true;
    m_axesDirty = true;
    m_overlayDirty = true;
    Redraw();
}

void Graph::SetSize(const Vector<float, 2>& size)
{
    if (!Differs(m_size.x, size.x) && !Differs(m_size.y, size.y))
        return;
    m_size = size;
    m_axesDirty = true;
    Redraw();
}

void Graph::SetDpiScale(float scale)
{
    if (!IsDpiScale(scale) || scale == m_dpiScale)
        return;
    m_dpiScale = scale;
    m_axesDirty = true;
    m_overlayDirty = true;
    Redraw();
}

void Graph::SetFont(std::shared_ptr<Font> font)
{
    m_font = std::move(font);
    m_fontGiven = true;
    InvalidateAll();
}

void Graph::TakeMediumFont()
{
    if (m_fontGiven || m_mediumFontScale == m_dpiScale)
        return;
    m_mediumFontScale = m_dpiScale;
    std::shared_ptr<Font> font = Graphics::GetMediumFont(m_dpiScale);
    if (font == m_font)
        return;
    m_font = std::move(font);
    m_axesDirty = true;
    m_overlayDirty = true;
}

std::vector<TraceView> Graph::TraceViews() const
{
    std::vector<TraceView> views;
    views.reserve(m_traces.size());
    for (const auto& [id, trace] : m_traces)
        if (trace.hasData)
            views.push_back({id, trace.samples.data(), trace.sampling, trace.colour});
    return views;
}

TextMeasure Graph::FontMeasure() const
{
    return [font = m_font](std::string_view text) {
        return font ? font->MeasureText(text) : Vector<float, 2>{0.0f, 0.0f};
    };
}

PlotFrame Graph::GetFrame() const
{
    return {m_layout.plot, m_x0, m_x1, m_layout.y0, m_layout.y1, m_logScale};
}

AxesRequest Graph::MakeAxesRequest() const
{
    AxesRequest r;
    r.size = m_size;
    r.title = m_title;
    r.xLabel = m_xLabel;
    r.yLabel = m_yLabel;
    r.xUnit = m_xUnit;
    r.yUnit = m_yUnit;
    for (const auto& [id, trace] : m_traces)
        r.legend.push_back({trace.name, trace.colour});
    r.fontPixelSize = m_font ? m_font->GetPixelSize() : 0;
    r.xMin = m_xMin;
    r.xMax = m_xMax;
    r.yMin = m_yMin;
    r.yMax = m_yMax;
    r.x0 = m_x0;
    r.x1 = m_x1;
    r.logScale = m_logScale;
    r.previousY0 = m_layout.y0;
    r.previousY1 = m_layout.y1;
    r.scale = m_dpiScale;
    return r;
}

void Graph::FollowFullRange()
{
    if (!m_regionActive)
        SetRegionEnd(m_xMax);
    float start = m_regionActive ? m_x0 : m_xMin;
    // A logarithmic axis cannot reach 0 Hz: it starts at the lowest sample
    // above it. The edge is worked out before it is set, so that a settled
    // picture sees no change and asks for no redraw.
    if (m_logScale && !(start > 0))
    {
        float lowest = std::numeric_limits<float>::infinity();
        for (const auto& [id, trace] : m_traces)
        {
            if (!trace.hasData)
                continue;
            const auto i = FirstPositiveSample(trace.sampling);
            if (i >= 0)
                lowest = std::min(lowest, static_cast<float>(trace.sampling.FrequencyAt(i)));
        }
        if (std::isfinite(lowest) && lowest < m_x1)
            start = lowest;
    }
    SetRegionStart(start);
}

void Graph::UpdateLayout(const TextMeasure& measure)
{
    FollowFullRange();
    m_layout = BuildAxes(MakeAxesRequest(), measure).layout;
}

void Graph::RebuildAxes()
{
    const AxesBuild build = BuildAxes(MakeAxesRequest(), FontMeasure());
    m_layout = build.layout;
    Upload(m_axesMesh, PrimitiveType::Triangles, build.quads.vertices, build.quads.indices);
    FillText(m_axesText, m_font, build.texts);
}

void Graph::RebuildTraceMeshes()
{
    // The scratch buffers live with the graph: a million-point trace would
    // otherwise fault in fresh pages on every rebuild.
    std::vector<PlotVertex>& vertices = m_scratchVertices;
    std::vector<std::uint32_t>& indices = m_scratchIndices;
    for (auto& [id, trace] : m_traces)
    {
        std::size_t count = 0;
        if (trace.hasData)
        {
            const VertexColour c = ColourBytes(trace.colour);
            const TraceSampling& s = trace.sampling;
            const std::size_t n = trace.samples.size();
            if (vertices.size() < n)
                vertices.resize(n);
            PlotVertex* out = vertices.data();
            const double start = s.start, step = s.step;
            const float* values = trace.samples.data();
            if (!m_logScale)
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = {static_cast<float>(start + double(i) * step), values[i], c.r, c.g, c.b, c.a};
            else
                for (std::size_t i = 0; i < n; ++i)
                {
                    const double f = start + double(i) * step;
                    // A logarithm has no place for 0 Hz or below.
                    if (f > 0)
                        out[count++] = {static_cast<float>(std::log10(f)), values[i], c.r, c.g, c.b, c.a};
                }
            if (!m_logScale)
                count = n;
        }
        if (count < 2)
        {
            trace.lineMesh.reset();
            continue;
        }
        const std::size_t indexCount = (count - 1) * 2;
        const auto vertexCount = static_cast<std::uint32_t>(count);
        const bool reuse = trace.lineMesh && trace.lineMesh->GetVertexCapacity() >= vertexCount;
        if (!reuse)
            trace.lineMesh = std::make_shared<Mesh>(GetPlotVertexFormat(), vertexCount, PrimitiveType::Lines);
        trace.lineMesh->UpdateVertices(0, vertices.data(), count * sizeof(PlotVertex));
        // The indices only join neighbours, so a mesh that already draws
        // this many holds exactly these.
        if (reuse && trace.lineMesh->GetDrawFirst() == 0 && trace.lineMesh->GetDrawCount() == indexCount)
            continue;
        if (indices.size() < indexCount)
            indices.resize(indexCount);
        std::uint32_t* pairs = indices.data();
        for (std::uint32_t i = 0; i + 1 < vertexCount; ++i)
        {
            pairs[2 * i] = i;
            pairs[2 * i + 1] = i + 1;
        }
        trace.lineMesh->SetIndices(indices.data(), indexCount, true);
    }
}

OverlayBuild Graph::BuildOverlayNow(const TextMeasure& measure) const
{
    OverlayRequest r;
    r.size = m_size;
    r.frame = GetFrame();
    r.traces = TraceViews();
    r.markers = m_markers;
    r.hover = m_hover;
    r.selection = m_selection;
    r.dragging = m_dragging;
    r.dragStart = m_dragStart;
    r.dragEnd = m_dragEnd;
    r.peakTracking = m_peakTracking;
    r.mouse = m_mouse;
    r.xUnit = m_xUnit;
    r.yUnit = m_yUnit;
    r.scale = m_dpiScale;
    return BuildOverlay(r, measure);
}

void Graph::RebuildOverlay()
{
    const OverlayBuild build = BuildOverlayNow(FontMeasure());
    if (build.quads.vertices.empty())
        m_overlayMesh.reset();
    else
        Upload(m_overlayMesh, PrimitiveType::Triangles, build.quads.vertices, build.quads.indices);
    FillText(m_overlayText, m_font, build.texts);
}

void Graph::Draw()
{
    if (m_size.x < 32 * m_dpiScale || m_size.y < 32 * m_dpiScale)
        return;
    TakeMediumFont();
    FollowFullRange();
    if (m_axesDirty)
    {
        RebuildAxes();
        m_axesDirty = false;
        m_overlayDirty = true;
    }
    if (m_tracesDirty)
    {
        RebuildTraceMeshes();
        m_tracesDirty = false;
        RebuildOverlay();
        m_overlayDirty = false;
    }
    else if (m_overlayDirty)
    {
        RebuildOverlay();
        m_overlayDirty = false;
    }

    Graphics::SetColor(1, 1, 1, 1);
    Graphics::SetLineSmooth(true);
    if (m_axesMesh)
        Graphics::DrawMeshAt(m_axesMesh, {0.0f, 0.0f}, 0, {1.0f, 1.0f}, {0.0f, 0.0f});

    const GraphRect& p = m_layout.plot;
    const float X0 = m_logScale ? std::log10(m_x0) : m_x0;
    const float X1 = m_logScale ? std::log10(m_x1) : m_x1;
    const float y0 = m_layout.y0, y1 = m_layout.y1;
    const float sx = p.width / (X1 - X0), sy = -p.height / (y1 - y0);
    // A degenerate range would map every vertex to infinity.
    if (std::isfinite(X0) && std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0)
    {
        Graphics::Push();
        Graphics::Translate({-X0, -y1});
        Graphics::Scale({sx, sy});
        Graphics::Translate({p.x, p.y});
        Graphics::SetScissor({static_cast<int>(p.x), static_cast<int>(p.y)},
                             {static_cast<int>(p.width), static_cast<int>(p.height)});
        Graphics::SetLineSmooth(false);
        // Lower ids are drawn last, on top.
        for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it)
        {
            const Trace& trace = it->second;
            if (!trace.hasData || !trace.lineMesh)
                continue;
            Graphics::UseShader(trace.heatmapShader);
            Graphics::SetColorV(trace.colour);
            Graphics::DrawMeshAt(trace.lineMesh, {0.0f, 0.0f}, 0, {1.0f, 1.0f}, {0.0f, 0.0f});
        }
        Graphics::UseShader(nullptr);
        Graphics::ClearScissor();
        Graphics::Pop(1);
    }
    Graphics::SetLineSmooth(false);

    DrawWithShadow(m_axesText, m_dpiScale);
    if (m_overlayMesh)
        Graphics::DrawMeshAt(m_overlayMesh, {0.0f, 0.0f}, 0, {1.0f, 1.0f}, {0.0f, 0.0f});
    DrawWithShadow(m_overlayText, m_dpiScale);
}

// Hover, selection and region.

PickedSample Graph::PickAt(std::int32_t id, const Trace& trace, std::int64_t index) const
{
    return {id, static_cast<std::int32_t>(index), trace.sampling,
            GetFrame().DisplayX(trace.sampling.FrequencyAt(index)), trace.samples[static_cast<std::size_t>(index)]};
}

void Graph::UpdateHover()
{
    m_hover = FindHover(TraceViews(), GetFrame(), m_mouse, m_dragging, m_dpiScale);
}

bool Graph::GetHover(PickedSample& out) const
{
    if (!m_hover)
        return false;
    out = *m_hover;
    return true;
}

bool Graph::GetSelection(PickedSample& out) const
{
    if (!m_selection)
        return false;
    out = *m_selection;
    return true;
}

bool Graph::ClearSelection()
{
    const bool had = m_selection.has_value();
    m_selection.reset();
    m_overlayDirty = true;
    Redraw();
    return had;
}

bool Graph::SelectSample(std::int32_t id, std::int64_t index)
{
    m_overlayDirty = true;
    const auto it = m_traces.find(id);
    if (it == m_traces.end())
    {
        m_selection.reset();
        return false;
    }
    const Trace& trace = it->second;
    // A negative index would read before the samples.
    const bool valid = trace.hasData && index >= 0 && static_cast<std::uint64_t>(index) < trace.samples.size();
    if (valid)
        m_selection = PickAt(id, trace, index);
    else
        m_selection.reset();
    Redraw();
    return valid;
}

bool Graph::SelectFrequency(float frequency)
{
    const Trace* best = nullptr;
    std::int32_t bestId = 0;
    std::int64_t bestIndex = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (const auto& [id, trace] : m_traces)
    {
        if (!trace.hasData || trace.samples.empty())
            continue;
        const std::int64_t i = trace.sampling.IndexOf(frequency);
        const double e = std::abs(trace.sampling.FrequencyAt(i) - frequency);
        if (e < trace.sampling.step && e < bestError)
        {
            best = &trace;
            bestId = id;
            bestIndex = i;
            bestError = e;
        }
    }
    if (best == nullptr)
        return false;
    m_selection = PickAt(bestId, *best, bestIndex);
    m_overlayDirty = true;
    Redraw();
    return true;
}

bool Graph::SelectPeak(float from, float to)
{
    if (std::isnan(from) || std::isnan(to))
        return false;
    const Trace* best = nullptr;
    std::int32_t bestId = 0;
    std::int64_t bestIndex = 0;
    float bestValue = std::numeric_limits<float>::lowest();
    for (const auto& [id, trace] : m_traces)
    {
        if (!trace.hasData || trace.samples.empty())
            continue;
        const TraceSampling& s = trace.sampling;
        const auto last = static_cast<std::int64_t>(trace.samples.size() - 1);
        const double first = s.start, lastFrequency = s.FrequencyAt(last);
        const double a = std::clamp<double>(from, std::min(first, lastFrequency), std::max(first, lastFrequency));
        const double b = std::clamp<double>(to, std::min(first, lastFrequency), std::max(first, lastFrequency));
        std::int64_t i0 = 0, i1 = 0;
        if (s.step != 0)
        {
            // The limits are float frequencies: rounding can put the
            // quotient past the last sample, which must not be read.
            i0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil((a - first) / s.step)), 0, last);
            i1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor((b - first) / s.step)), 0, last);
        }
        if (i1 < i0)
            i1 = i0;
        for (std::int64_t i = i0; i <= i1; ++i)
            if (trace.samples[static_cast<std::size_t>(i)] > bestValue)
            {
                bestValue = trace.samples[static_cast<std::size_t>(i)];
                best = &trace;
                bestId = id;
                bestIndex = i;
            }
    }
    if (best == nullptr)
        return false;
    m_selection = PickAt(bestId, *best, bestIndex);
    m_overlayDirty = true;
    Redraw();
    return true;
}

void Graph::SetPeakTracking(bool on)
{
    if (m_peakTracking == on)
        return;
    m_peakTracking = on;
    if (on && !m_selection)
        SelectPeak(m_x0, m_x1);
}

void Graph::OnMouseMove(const Vector<float, 2>& position)
{
    m_mouse = position;
    UpdateHover();
    if (m_hover)
        m_dragEnd = m_hover->displayX;
    m_overlayDirty = true;
    Redraw();
}

void Graph::OnMouseDown(int)
{
    if (!m_hover)
        return;
    m_dragStart = m_dragEnd = m_hover->displayX;
    m_pressX = m_mouse.x;
    m_pressed = *m_hover;
    m_dragging = true;
    m_overlayDirty = true;
    Redraw();
}

void Graph::OnMouseUp(int)
{
    if (!m_dragging)
        return;
    const PlotFrame frame = GetFrame();
    const auto [a, b] = DragRange(frame, m_dragStart, m_dragEnd);
    // How far the hand went across, not how far apart the two picked samples
    // lie: the press takes the sample nearest on screen, on a noisy trace a
    // spike several samples off, the drag the one under the pointer. A
    // hand's jitter is a click at every display scale: 8 logical pixels,
    // not 8 of the framebuffer's.
    const bool click = a == b || std::abs(m_mouse.x - m_pressX) <= 8 * m_dpiScale;
    if (click)
    {
        // The sample the press picked, as a click that did not move selects,
        // not the one the drag came to under a shaking hand; the log names
        // the frequency selected.
        if (m_hover)
        {
            m_overlayDirty = true;
            if (m_selection && !m_peakTracking && m_x0 <= m_selection->displayX && m_selection->displayX <= m_x1)
                m_selection.reset();
            else
            {
                m_selection = m_pressed;
                Redraw();
            }
        }
        selectionChangedSignal();
        const double picked = DragRange(frame, m_pressed.displayX, m_pressed.displayX).first;
        LogInfo(fmt::format("[UI] Spectral Graph: Frequency selected {:.2f} MHz", picked));
    }
    else
    {
        ClearRegion(false);
        SetRegionStart(static_cast<float>(a));
        SetRegionEnd(static_cast<float>(b));
        UpdateHover();
        InvalidateAll();
        regionChangedSignal();
        LogInfo(fmt::format("[UI] Spectral Graph: Region selected {:.2f} - {:.2f} MHz", a, b));
    }
    m_dragging = false;
    m_overlayDirty = true;
    Redraw();
}

void Graph::RestoreState(ISpectralDataViewOptions* options)
{
    if (options == nullptr)
        return;
    if (options->frequencySelected)
        SelectFrequency(static_cast<float>(options->selectedFrequency * 1e-6));
    else
    {
        m_selection.reset();
        m_overlayDirty = true;
        Redraw();
    }
    if (options->manualFrequencyRange)
    {
        ClearRegion(false);
        SetRegionStart(static_cast<float>(options->frequencyLow * 1e-6));
        SetRegionEnd(static_cast<float>(options->frequencyHigh * 1e-6));
    }
    else
        ClearRegion(true);
    if (options->logarithmicFrequencyAxis != m_logScale)
    {
        m_logScale = options->logarithmicFrequencyAxis;
        m_selection.reset();
        m_overlayDirty = true;
        Redraw();
        InvalidateAll();
    }
}

void Graph::StoreState(ISpectralDataViewOptions* options) const
{
    if (options == nullptr)
        return;
    options->frequencySelected = m_selection.has_value();
    if (m_selection)
        options->selectedFrequency = m_selection->sampling.FrequencyAt(m_selection->index) * 1e6;
    options->manualFrequencyRange = m_regionActive;
    if (m_regionActive)
    {
        options->frequencyLow = double(m_x0) * 1e6;
        options->frequencyHigh = double(m_x1) * 1e6;
    }
    options->logarithmicFrequencyAxis = m_logScale;
    options->changeSignal();
}

} // namespace qel
