#pragma once

#include "RVL/Graphics/IEntity.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/signal.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel {

class Mesh;
class Text;
struct PlotVertex;

// The colour scale beside a colour map: the heat map's gradient between two
// lines, the displayed maximum at the upper line and the displayed minimum
// at the lower one, each with a draggable handle labelled with its value.
// Until a handle is first grabbed the displayed range follows the data
// range; from then on only the handles and SetDataRange move it. All GL work
// happens in Draw, with the shared context current. GUI thread only.
class VerticalScaler : public IEntity
{
public:
    enum Handle : int
    {
        NoHandle = 0,
        MinimumHandle = 1, // below the lower line
        MaximumHandle = 2, // above the upper line
    };

    // An axis-aligned rectangle in the entity's pixels, y down.
    struct Rect
    {
        float x = 0, y = 0, w = 0, h = 0;
        bool Contains(Vector<float, 2> p) const { return x <= p.x && p.x < x + w && y <= p.y && p.y < y + h; }
    };

    // Height of a handle, and the margin it keeps the lines from the ends
    // of the bar, in logical pixels.
    static constexpr float HandleHeight = 40.0f;

    VerticalScaler();
    ~VerticalScaler() override;
    VerticalScaler(const VerticalScaler&) = delete;
    VerticalScaler& operator=(const VerticalScaler&) = delete;

    // The displayed range moved (a drag, or a data range that pushed it).
    boost::signals2::signal<void()> RangeChanged;
    // Anything about the scaler changed: hover, release, drag, data range.
    boost::signals2::signal<void()> Changed;

    // IEntity.
    void Draw() override;
    void OnMouseDown(int button) override;
    void OnMouseMove(const Vector<float, 2>& cursor) override;
    void OnMouseUp(int button) override;
    void OnMouseWheel(const Vector<float, 2>&) override {}
    Vector<float, 2> GetPosition() override { return m_position; }
    Vector<float, 2> GetSize() override { return m_size; }
    void SetPosition(const Vector<float, 2>& position) override;
    void SetSize(const Vector<float, 2>& size) override;
    // Frame, handles and the labels' font.
    void SetDpiScale(float scale) override;
    float GetDpiScale() const { return m_dpiScale; }

    // The range the gradient spans. The caller keeps it of positive width.
    void SetDataRange(float minimum, float maximum);
    std::pair<float, float> GetDataRange() const { return {m_dataMin, m_dataMax}; }
    // The displayed range (minimum, maximum).
    std::pair<float, float> GetRange() const { return {m_displayMin, m_displayMax}; }
    bool IsRangeManual() const { return m_manualRange; }

    // What the last build of the bar laid out, for callers that draw beside
    // the scale and for tests.
    Rect GetInnerRect() const { return m_inner; }
    Rect GetMaximumHandleRect() const { return m_maxHandle; }
    Rect GetMinimumHandleRect() const { return m_minHandle; }
    // The y of the upper (displayed maximum) and lower (displayed minimum)
    // lines, and the limits they move between.
    float GetUpperLine() const { return m_upperLine; }
    float GetLowerLine() const { return m_lowerLine; }
    float GetUpperLimit() const { return m_upperLimit; }
    float GetLowerLimit() const { return m_lowerLimit; }
    int GetHoveredHandle() const { return m_hovered; }
    int GetGrabbedHandle() const { return m_grabbed; }
    // The labels of the maximum and the minimum handle as last built.
    const std::array<std::string, 2>& GetLabels() const { return m_labels; }
    const std::shared_ptr<Mesh>& GetBarMesh() const { return m_barMesh; }
    const std::shared_ptr<Mesh>& GetFrameMesh() const { return m_frameMesh; }
    // The labels' text, in the font of the scale's size; empty before the
    // first draw and without a loadable font.
    const std::shared_ptr<Text>& GetLabelText() const { return m_labelText; }

    // The y of a value on the bar of the last layout.
    float ValueToY(float value) const;

private:
    void RebuildFrame();
    void RebuildBar();
    void UpdateGeometry();

    Vector<float, 2> m_position;
    Vector<float, 2> m_size;
    float m_dpiScale = 1.0f;
    std::shared_ptr<Mesh> m_frameMesh;
    std::shared_ptr<Mesh> m_barMesh;
    std::shared_ptr<Text> m_labelText;
    bool m_labelFontMissing = false;
    float m_dataMin = 0.0f;
    float m_dataMax = 100.0f;
    bool m_frameDirty = true;
    bool m_barDirty = true;
    bool m_manualRange = false;
    float m_displayMin = 0.0f;
    float m_displayMax = 0.0f;
    int m_grabbed = NoHandle;
    int m_hovered = NoHandle;
    Vector<float, 2> m_lastCursor;
    float m_dragOffset = 0.0f;
    Rect m_inner;
    Rect m_maxHandle;
    Rect m_minHandle;
    float m_lowerLimit = 0.0f;
    float m_upperLimit = 0.0f;
    float m_upperLine = 0.0f;
    float m_lowerLine = 0.0f;
    std::array<std::string, 2> m_labels;

    std::vector<PlotVertex> m_vertices;
    std::vector<std::uint32_t> m_indices;
};

} // namespace qel
