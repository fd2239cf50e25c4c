#pragma once

#include "RVL/Base/Serialization/GridData.h"
#include "RVL/Device/ScannerCellState.h"
#include "RVL/Graphics/IEntity.h"
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"
#include "RVL/Graphics/SpatialGraph/SpatialGraphMath.h"
#include "RVL/Graphics/TextBox.h"
#include "RVL/Graphics/Vector.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qel {

class Font;
class ImageTexture;
class ISpatialDataViewOptions;
class Mesh;
class Overlay;
class Shader;
class SpatialCameraView;
class Text;

// Where the background picture lies over the grid, in metres of the
// scanner grid; the rotation goes unchanged to the overlay's drawing.
struct SpatialGraphPlacement
{
    Vector<float, 3> position;
    Vector<float, 3> size;
    float rotation = 0.0f;

    bool operator==(const SpatialGraphPlacement& o) const
    {
        return position.x == o.position.x && position.y == o.position.y && position.z == o.position.z &&
               size.x == o.size.x && size.y == o.size.y && size.z == o.size.z && rotation == o.rotation;
    }
};

// A camera's live picture without its probe points.
struct SpatialCameraBackground
{
    std::shared_ptr<SpatialCameraView> camera;
};
// A camera's picture with the detected probe points.
struct SpatialProbeBackground
{
    std::shared_ptr<SpatialCameraView> detector;
};
// The board overlay is only referred to: the project owns it.
using SpatialGraphBackground =
    std::variant<std::monostate, std::weak_ptr<Overlay>, SpatialCameraBackground, SpatialProbeBackground>;

// The colour map of a spatial scan over the scanner grid, in 2-D with hover,
// click and drag, or as a lifted surface under a turning 3-D camera.
// Setters store and signal; all GL work happens in Draw, with the shared
// context current. GUI thread only.
class SpatialGraph : public IEntity
{
public:
    SpatialGraph();
    ~SpatialGraph() override;

    SpatialGraph(const SpatialGraph&) = delete;
    SpatialGraph& operator=(const SpatialGraph&) = delete;

    boost::signals2::signal<void()> CellSelectionChanged;
    boost::signals2::signal<void()> RegionSelected;
    boost::signals2::signal<void()> CameraChanged;

    // IEntity.
    void Draw() override;
    void OnMouseDown(int button) override;
    void OnMouseMove(const Vector<float, 2>& cursor) override;
    void OnMouseUp(int button) override;
    void OnMouseWheel(const Vector<float, 2>& notches) override;
    Vector<float, 2> GetPosition() override { return m_position; }
    Vector<float, 2> GetSize() override { return m_size; }
    void SetPosition(const Vector<float, 2>& position) override { m_position = position; }
    void SetSize(const Vector<float, 2>& size) override;

    // Data: arrays of columns x rows floats, row-major; a null array keeps
    // the previous contents (NaN-filled where the grid grew).
    void SetGridData(Vector<int, 2> origin, Vector<int, 2> size, float cellSize, const float* frequencies,
                     const float* values);
    void SetGridDataUniform(Vector<int, 2> origin, Vector<int, 2> size, float cellSize, float frequency,
                            const float* values);
    void ClearGridData();

    // Settings.
    void SetScannerKind(int kind);
    int GetScannerKind() const { return m_scannerKind; }
    void SetInterpolation(bool on);
    void SetValueRange(float minimum, float maximum);
    // The range the colours run over: the fixed one, else the data's.
    std::pair<float, float> GetValueRange() const;
    void SetHueRange(float minHueDegrees, float maxHueDegrees);
    void SetTitle(std::string title);
    void SetFrequencyFormat(std::string format);
    void SetValueFormat(std::string format);
    const std::string& GetValueFormat() const { return m_valueFormat; }
    // Fonts, the tooltip, the grid's lines and the selection frame.
    void SetDpiScale(float scale) override;
    float GetDpiScale() const { return m_dpiScale; }
    bool Is3D() const { return m_view3D; }

    // View options.
    void ApplyOptions(const ISpatialDataViewOptions* options);
    void StoreOptions(ISpatialDataViewOptions* options) const;
    void GetCameraAngles(ISpatialDataViewOptions* options) const;
    spatial::Camera3D GetCamera3D() const { return m_camera; }

    // Background.
    void SetOverlayPlacement(const SpatialGraphPlacement& placement);
    std::shared_ptr<SpatialCameraView> GetCamera() const;
    bool HasCamera() const;

    // Selection, in scanner cells.
    std::optional<Vector<int, 2>> GetSelectedCell() const { return m_selectedCell; }
    std::optional<std::pair<Vector<int, 2>, Vector<int, 2>>> GetSelectedRegion() const { return m_region; }
    void SelectCell(Vector<int, 2> cell);
    void ClearCellSelection();
    void SelectRegion(Vector<int, 2> a, Vector<int, 2> b);
    void ClearRegionSelection();
    static Vector<float, 2> CellToMetres(Vector<int, 2> cell);
    static Vector<int, 2> MetresToCell(Vector<float, 2> metres);

    // For callers that show what the map shows, and for tests.
    ScannerGrid& GetGrid() { return m_grid; }
    const std::shared_ptr<ImageTexture>& GetValueTexture() const { return m_valueTexture; }
    const std::shared_ptr<Mesh>& GetSurfaceMesh() const { return m_surfaceMesh; }
    bool HasHeatMapPrograms() const { return m_shader2D != nullptr && m_shader3D != nullptr; }
    bool IsHovering() const { return m_hovering; }
    const spatial::Hover& GetHover() const { return m_hover; }
    // The tooltip of the hovered cell as coloured runs; empty without hover.
    std::vector<spatial::TextRun> GetTooltipRuns() const;
    // The tooltip's box where it was last drawn.
    const TextBox& GetTooltip() const { return m_tooltip; }
    float GetK() const { return m_k; }

private:
    void LoadShaders();
    void UpdateLayout();
    void UpdateValueRange();
    void UpdateTextureRegion();
    void RebuildGridPattern();
    void RebuildSurfaceMesh();
    void Draw2D();
    void Draw3D();
    void DrawBackground();
    void DrawBackground3D();
    void DrawLabels();
    void DrawTooltip();
    // Draws an overlay, logging (once per overlay) and skipping one whose
    // drawing fails, so that a repaint never throws.
    void DrawOverlay(Overlay& overlay, Vector<float, 2> position, Vector<float, 2> size);
    void Redraw() { redrawSignal(); }

    int m_scannerKind = 0;
    Vector<float, 2> m_position;
    Vector<float, 2> m_size{100.0f, 100.0f};
    float m_dpiScale = 1.0f;
    std::string m_title = "Spatial View";
    std::string m_frequencyFormat;
    std::string m_valueFormat;
    bool m_showGrid = true;
    bool m_interpolation = true;
    bool m_view3D = false;
    float m_titleTopMargin = 0.0f;
    Vector<float, 2> m_titlePosition;
    Vector<float, 2> m_gridPosition;
    float m_dataMin = 0.0f;
    float m_dataMax = 0.0f;

    bool m_fontDirty = true;
    bool m_patternDirty = true;
    bool m_layoutDirty = true;
    bool m_uvDirty = true;
    bool m_surfaceDirty = true;
    bool m_rangeDirty = true;
    bool m_shadersLoaded = false;

    GridData<ScannerCellState> m_reachability;
    Vector<int, 2> m_dataOrigin;
    Vector<int, 2> m_dataSize;
    float m_dataCellSize = spatial::kCellMetres;
    std::vector<float> m_frequencies;
    std::vector<float> m_values;
    // Cleared data keep their arrays, but the tooltip no longer reads them.
    bool m_hasData = false;

    ScannerGrid m_grid;
    std::shared_ptr<Shader> m_shader2D;
    std::shared_ptr<Shader> m_shader3D;
    std::shared_ptr<ImageTexture> m_valueTexture;
    float m_k = 1.0f;
    spatial::TextureRegion m_uv;
    std::shared_ptr<Mesh> m_surfaceMesh;
    std::vector<Vertex3D> m_surfaceVertices;
    std::vector<std::uint32_t> m_surfaceIndices;
    std::shared_ptr<Font> m_titleFont;
    std::shared_ptr<Text> m_titleText;
    TextBox m_tooltip;

    SpatialGraphBackground m_background;
    SpatialGraphPlacement m_placement;
    float m_overlayOpacity = 0.5f;
    float m_overlayHeight = 0.5f;
    float m_heatMapOpacity = 1.0f;
    bool m_overlayShown = true;
    // The overlay whose drawing last failed, so that its error is logged once.
    const Overlay* m_failedOverlay = nullptr;

    std::optional<Vector<int, 2>> m_selectedCell;
    std::optional<std::pair<Vector<int, 2>, Vector<int, 2>>> m_region;
    bool m_dragging = false;
    Vector<int, 2> m_dragStart;
    Vector<int, 2> m_dragEnd;
    bool m_hovering = false;
    spatial::Hover m_hover;
    Vector<float, 2> m_lastCursor;
    bool m_rotating = false;
    Vector<float, 2> m_rotationAnchor;
    spatial::Camera3D m_camera;
    std::optional<std::pair<float, float>> m_fixedRange;
    float m_minHue = 240.0f;
    float m_maxHue = -30.0f;
};

} // namespace qel
