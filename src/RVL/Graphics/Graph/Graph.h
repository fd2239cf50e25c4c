#pragma once

#include "RVL/Graphics/Graph/GraphAxes.h"
#include "RVL/Graphics/Graph/GraphOverlay.h"
#include "RVL/Graphics/IEntity.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class Font;
class ISpectralDataViewOptions;
class Mesh;
class Shader;
class Text;

// The x-y plot of the application: sampled traces (MHz against a value) on
// a linear or logarithmic frequency axis with title, axis titles, tick
// labels and legend, markers, a hovered and a selected sample and a
// frequency region chosen by dragging. Setters only store and mark what is
// stale; meshes and layout are rebuilt inside Draw. GUI thread only.
class Graph : public IEntity
{
public:
    struct Trace
    {
        std::string name;
        Vector<float, 4> colour;
        std::shared_ptr<Mesh> lineMesh;
        std::vector<float> samples;
        TraceSampling sampling;
        std::int32_t heatmapMode = 0;
        std::shared_ptr<Shader> heatmapShader;
        bool hasData = false;
    };

    Graph();
    ~Graph() override;

    void AddTrace(std::int32_t id, const std::string& name, Vector<float, 4> colour);
    void RemoveTrace(std::int32_t id);
    bool HasTrace(std::int32_t id) const;
    void SetTraceName(std::int32_t id, const std::string& name);
    void SetTraceData(std::int32_t id, const TraceSampling& sampling, const float* values);
    void ClearTraceData(std::int32_t id);
    TraceSampling GetTraceSampling(std::int32_t id) const;
    // Mode 1 colours the trace by value with the heat-map program, read from
    // "assets/shaders" under the working directory; read and compile errors
    // reach the caller with the mode already stored.
    void SetTraceHeatmap(std::int32_t id, std::int32_t mode);
    void SetHeatmapRange(std::int32_t id, float min, float max);
    const std::map<std::int32_t, Trace>& GetTraces() const { return m_traces; }

    void AddMarker(const std::string& label, Vector<float, 2> point, Vector<float, 4> colour);
    void ClearMarkers();
    const std::vector<GraphMarker>& GetMarkers() const { return m_markers; }

    void SetTitle(const std::string& title);
    void SetXLabel(const std::string& label);
    void SetYLabel(const std::string& label);
    void SetXUnit(const std::string& unit) { m_xUnit = unit; }
    void SetYUnit(const std::string& unit) { m_yUnit = unit; }
    const std::string& GetYUnit() const { return m_yUnit; }

    void SetXMin(float value) { m_xMin = value; }
    void SetXMax(float value) { m_xMax = value; }
    float GetXMin() const { return m_xMin; }
    float GetXMax() const { return m_xMax; }
    void SetYMin(float value);
    void SetYMax(float value);
    float GetYMin() const { return m_yMin; }
    float GetYMax() const { return m_yMax; }

    void SetLogScale(bool on);
    bool IsLogScale() const { return m_logScale; }

    void SetRegionStart(float value);
    void SetRegionEnd(float value);
    float GetRegionStart() const { return m_x0; }
    float GetRegionEnd() const { return m_x1; }
    void ClearRegion(bool clear);
    bool IsRegionCleared() const { return !m_regionActive; }
    void InvalidateAll();

    // Hover, selection and the view options.
    bool GetHover(PickedSample& out) const;
    bool HasSelection() const { return m_selection.has_value(); }
    bool GetSelection(PickedSample& out) const;
    bool ClearSelection();
    bool SelectSample(std::int32_t id, std::int64_t index);
    bool SelectFrequency(float frequency);
    bool SelectPeak(float from, float to);
    void SetPeakTracking(bool on);
    bool IsPeakTracking() const { return m_peakTracking; }
    void RestoreState(ISpectralDataViewOptions* options);
    void StoreState(ISpectralDataViewOptions* options) const;

    void Draw() override;
    void OnMouseDown(int button) override;
    void OnMouseMove(const Vector<float, 2>& position) override;
    void OnMouseUp(int button) override;
    Vector<float, 2> GetPosition() override { return m_position; }
    Vector<float, 2> GetSize() override { return m_size; }
    void SetPosition(const Vector<float, 2>& position) override { m_position = position; }
    void SetSize(const Vector<float, 2>& size) override;
    // Margins, lines, marks and the medium font's size.
    void SetDpiScale(float scale) override;
    float GetDpiScale() const { return m_dpiScale; }

    // The font of labels and legend: the application's medium font at the
    // graph's scale, taken as the graph is drawn, unless a caller sets one
    // (at its own size; null draws no text).
    void SetFont(std::shared_ptr<Font> font);
    const std::shared_ptr<Font>& GetFont() const { return m_font; }

    // Lets the visible range follow the full range and lays the graph out
    // with the given measurement, as Draw does before it builds the axes;
    // for work that needs the layout without a GPU.
    void UpdateLayout(const TextMeasure& measure);
    const AxesLayout& GetLayout() const { return m_layout; }
    PlotFrame GetFrame() const;
    // The overlay as it would be built now.
    OverlayBuild BuildOverlayNow(const TextMeasure& measure) const;

    void RebuildAxes();
    void RebuildTraceMeshes();
    void RebuildOverlay();

    bool IsTracesDirty() const { return m_tracesDirty; }
    bool IsAxesDirty() const { return m_axesDirty; }
    bool IsOverlayDirty() const { return m_overlayDirty; }
    const std::shared_ptr<Mesh>& GetAxesMesh() const { return m_axesMesh; }
    const std::shared_ptr<Mesh>& GetOverlayMesh() const { return m_overlayMesh; }

    boost::signals2::signal<void()> selectionChangedSignal;
    boost::signals2::signal<void()> regionChangedSignal;

private:
    void Redraw() { redrawSignal(); }
    // Axis bounds change only on a real difference, so repeated equal values don't force a relayout.
    void SetAxisBound(float& bound, float value);
    Trace* FindTrace(std::int32_t id, const char* operation);
    const Trace* FindTrace(std::int32_t id, const char* operation) const;
    std::vector<TraceView> TraceViews() const;
    TextMeasure FontMeasure() const;
    AxesRequest MakeAxesRequest() const;
    void FollowFullRange();
    void UpdateHover();
    // The medium font at the graph's scale, unless a caller set a font.
    void TakeMediumFont();
    PickedSample PickAt(std::int32_t id, const Trace& trace, std::int64_t index) const;

    Vector<float, 2> m_position{0.0f, 0.0f};
    Vector<float, 2> m_size{0.0f, 0.0f};
    float m_dpiScale = 1.0f;
    std::string m_title, m_xLabel, m_yLabel, m_xUnit, m_yUnit;
    std::shared_ptr<Font> m_font;
    bool m_fontGiven = false;
    // The scale the medium font was taken at; none yet.
    float m_mediumFontScale = 0.0f;
    std::shared_ptr<Mesh> m_axesMesh, m_overlayMesh;
    std::shared_ptr<Text> m_axesText, m_overlayText;
    std::map<std::int32_t, Trace> m_traces;
    std::vector<GraphMarker> m_markers;
    float m_xMin = 0, m_xMax = 10000;
    float m_yMin = 0, m_yMax = 100;
    float m_x0 = 0, m_x1 = 0;
    bool m_tracesDirty = false;
    bool m_axesDirty = true;
    bool m_overlayDirty = true;
    bool m_logScale = false;
    bool m_peakTracking = false;
    bool m_regionActive = false;
    AxesLayout m_layout;

    Vector<float, 2> m_mouse{0.0f, 0.0f};
    std::optional<PickedSample> m_hover;
    std::optional<PickedSample> m_selection;
    bool m_dragging = false;
    float m_dragStart = 0, m_dragEnd = 0;
    // Where the pointer was pressed, in pixels across the graph, and the
    // sample it picked there: what a click selects, however the hand shook.
    float m_pressX = 0;
    PickedSample m_pressed;

    std::vector<PlotVertex> m_scratchVertices;
    std::vector<std::uint32_t> m_scratchIndices;
};

} // namespace qel
