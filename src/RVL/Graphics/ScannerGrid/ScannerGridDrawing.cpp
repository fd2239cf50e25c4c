/*
 * Draws a scanner grid as flat layers in its window and as a model in millimetres, and paints cell
 * highlights and a tool marker over the flat view. The layer draws bring the layout up to date
 * first, then rebuild whatever the dirty flags mark, and only then submit the cached meshes. Flat
 * meshes hold positions relative to the window, so m_position is added when drawing. The state and
 * height textures made for the flat view also serve the model. The highlight methods rebuild
 * nothing: they turn cells into pixel rectangles and fill them at once.
 */
#include "RVL/Graphics/ScannerGrid/ScannerGrid.h"

#include "RVL/Graphics/Font.h"
#include "RVL/Graphics/Graphics.h"
#include "RVL/Graphics/ImageTexture.h"
#include "RVL/Graphics/Mesh.h"
#include "RVL/Graphics/ScannerGrid/ScannerGridColors.h"
#include "RVL/Graphics/Text.h"
#include "RVL/Graphics/VertexFormat.h"
#include "RVL/Graphics/Vertices.h"
#include "RVL/Image/Image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {

namespace {

// Edge of one cell in the model. It must stay twice the 3.75 per cell that
// ComputeScannerGridLayout uses for modelMin and modelMax, or the grid lines drift off the cell
// boundaries.
constexpr float kModelCell = 7.5f;
// The 3-D frame is this many cells wide.
constexpr float kFrameCells = 0.13f;

// Cuts the fraction off instead of rounding, so 0.5 gives 127.5 and then 127. Converting a float
// outside the byte range is undefined, hence the clamps; the negated test also sends a value that
// is not a number to 0.
std::uint8_t TruncateToByte(float c)
{
    const float v = c * 255.0f;
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

// The image must have four one-byte channels and rows without padding, and x and y must lie inside
// it, as nothing is checked here.
void PutTexel(Image& image, int x, int y, Vector<float, 4> color)
{
    // Widening y first keeps the whole offset calculation in std::size_t.
    std::uint8_t* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 4;
    for (std::size_t c = 0; c < 4; ++c)
        p[c] = TruncateToByte(color[c]);
}

// One texel per cell, drawn as blocks: minified smoothly, magnified sharp.
std::shared_ptr<ImageTexture> MakeCellTexture(const Image& image)
{
    auto texture = std::make_shared<ImageTexture>(image, false);
    texture->SetFilter(1, 0);
    return texture;
}

// Creates the mesh on first use, then reuses it and resizes it only when the vertices no longer
// fit. With an empty index list the vertices are drawn in sequence, which is how the 3-D grid
// lines come through here.
template <class V>
void Upload(std::shared_ptr<Mesh>& mesh, const std::shared_ptr<VertexFormat>& format, PrimitiveType primitive,
            const std::vector<V>& vertices, const std::vector<std::uint32_t>& indices)
{
    const auto vertexCount = static_cast<std::uint32_t>(vertices.size());
    // The capacity is at least 1 so that a grid without inner lines, such as 1 x 1, still gets a
    // mesh.
    if (!mesh)
        mesh = std::make_shared<Mesh>(format, std::max<std::uint32_t>(vertexCount, 1), 0, primitive);
    else if (vertexCount > mesh->GetVertexCapacity())
        mesh->Resize(vertexCount);
    if (vertexCount > 0)
        mesh->UpdateVertices(0, vertices.data(), vertices.size() * sizeof(V));
    // Without indices the draw range must follow the new count: after a grid shrinks from 10 x 10
    // to 2 x 2, its lines need 4 vertices, and the other 32 of the old 36 must not be drawn.
    if (!indices.empty())
        mesh->SetIndices(indices.data(), indices.size(), true);
    else
        mesh->SetDrawRange(0, vertexCount);
}

// Here a is the top-left and b the bottom-right corner, in pixels with y running down. The texture
// coordinates are all zero because these quads carry only a colour.
void Quad2D(std::vector<Vertex2D>& vertices, std::vector<std::uint32_t>& indices, Vector<float, 2> a,
            Vector<float, 2> b, Vector<std::uint8_t, 4> c)
{
    const auto v = [&](float x, float y) { return Vertex2D({x, y}, c.x, c.y, c.z, c.w, {0.0f, 0.0f}); };
    AppendQuad(vertices, indices, v(a.x, a.y), v(b.x, a.y), v(b.x, b.y), v(a.x, b.y));
}

// The same for the model: a holds the smaller x and y, b the larger, and the whole quad lies at
// height z.
void Quad3D(std::vector<Vertex3D>& vertices, std::vector<std::uint32_t>& indices, Vector<float, 2> a,
            Vector<float, 2> b, float z, Vector<std::uint8_t, 4> c)
{
    const auto v = [&](float x, float y) { return Vertex3D({x, y, z}, c.x, c.y, c.z, c.w, {0.0f, 0.0f}); };
    AppendQuad(vertices, indices, v(a.x, a.y), v(b.x, a.y), v(b.x, b.y), v(a.x, b.y));
}

// A textured quad over the corners with the four texture coordinates in
// the same order (top-left, top-right, bottom-right, bottom-left).
template <class V, class P>
void TexturedQuad(std::vector<V>& vertices, std::vector<std::uint32_t>& indices, const P (&corners)[4],
                  const Vector<float, 2> (&uv)[4])
{
    // White vertices leave the colours of the texture unchanged.
    V v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = V(corners[i], 255, 255, 255, 255, uv[i]);
    AppendQuad(vertices, indices, v[0], v[1], v[2], v[3]);
}

// Model meshes already hold their final coordinates, so they are drawn unmoved, unturned and at
// scale 1. A mesh not yet built, or one with nothing to draw, is skipped.
void DrawAtOrigin(const std::shared_ptr<Mesh>& mesh)
{
    if (mesh && mesh->GetDrawCount() > 0)
        Graphics::DrawMesh(mesh, 1, {0.0f, 0.0f, 0.0f}, 0.0f, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f});
}

// The first multiple of step at or above v, for negative values too.
int FirstMultipleFrom(int v, int step)
{
    // In C++ the remainder of a negative number is negative or zero, so step is added before the
    // second modulo. For v = -7 and step = 5: -2, then 3, and the result is -7 + 2 = -5. The step
    // must be positive.
    const int remainder = ((v % step) + step) % step;
    return remainder == 0 ? v : v + (step - remainder);
}

} // namespace

// Shared start of the flat layer draws: true means that the layout has cells and the meshes match
// it. Callers must not draw on false, because meshes from an earlier layout may still exist.
bool ScannerGrid::Begin2D(bool withTiles)
{
    // Written as negations so that a size that is not a number also stops here.
    if (!(m_size.x > 0.0f) || !(m_size.y > 0.0f))
        return false;
    // Must come before the rebuild, which takes its positions from m_layout.
    UpdateLayout();
    if (m_dirty2D)
        RebuildMeshes2D();
    // When tiles are not asked for, the flag stays set and the texture is made by the first draw
    // that needs it.
    if (withTiles && m_tileDirty)
        RebuildTileTexture();
    return !m_layout.empty;
}

// The first row and column get the accent colour and the other 16 texels the fill colour. The tile
// quads repeat this pattern every five cells.
void ScannerGrid::RebuildTileTexture()
{
    Image image(5, 5, 4, Image::kUnsigned8);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
        {
            const auto& c = x == 0 || y == 0 ? m_tileAccentColor : m_tileFillColor;
            std::uint8_t* p = image.GetData() + (y * 5 + x) * 4;
            p[0] = c.x;
            p[1] = c.y;
            p[2] = c.z;
            p[3] = c.w;
        }
    m_tileTexture = MakeCellTexture(image);
    m_tileDirty = false;
}

// Rebuilds the flat quads, lines and labels, and also the state and height textures that Draw3D
// uses. A change to the cell maps therefore has to set m_dirty2D even if only the model is shown.
void ScannerGrid::RebuildMeshes2D()
{
    // The old meshes are kept but not drawn while the layout is empty. Since the flag is cleared
    // here, it must be set again when the layout gets room for cells.
    if (m_layout.empty)
    {
        m_dirty2D = false;
        return;
    }
    const auto& l = m_layout;
    const float x0 = l.areaOffset.x, y0 = l.areaOffset.y;
    const float x1 = x0 + l.areaSize.x, y1 = y0 + l.areaSize.y;
    const float cw = l.cellSize.x, ch = l.cellSize.y;
    // The offset turns a cell coordinate into a column or row counted from the top-left: with an
    // offset of 2, cell 0 is in column 2.
    const float ox = static_cast<float>(m_cellOffset.x), oy = static_cast<float>(m_cellOffset.y);
    const float columns = static_cast<float>(m_gridSize.x), rows = static_cast<float>(m_gridSize.y);
    const auto format = GetDefault2DVertexFormat();
    const Vector<float, 2> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};

    std::vector<Vertex2D> vertices;
    std::vector<std::uint32_t> indices;
    TexturedQuad(vertices, indices, corners, {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    Upload(m_stateQuad2D, format, PrimitiveType::Triangles, vertices, indices);

    // Five cells to one repeat of the 5 x 5 tile texture, its accent row and
    // column on the cells whose coordinates are multiples of 5.
    vertices.clear();
    indices.clear();
    // With 12 columns and an offset of 2, u runs from -0.4 to 2.0. Column 2, which holds cell 0,
    // then starts at u = 0, on the accent texel. Coordinates outside 0 to 1 need a repeating
    // texture.
    TexturedQuad(vertices, indices, corners,
                 {{-ox / 5.0f, -oy / 5.0f},
                  {(columns - ox) / 5.0f, -oy / 5.0f},
                  {(columns - ox) / 5.0f, (rows - oy) / 5.0f},
                  {-ox / 5.0f, (rows - oy) / 5.0f}});
    Upload(m_tileQuad2D, format, PrimitiveType::Triangles, vertices, indices);

    vertices.clear();
    indices.clear();
    // Grid lines one logical pixel wide, the border two.
    const float line = m_dpiScale, border = 2.0f * m_dpiScale;
    // Starts at 1 and stops before the last edge, because the outer edges belong to the border.
    // Each line begins on the cell boundary and takes its width from the cell after it.
    for (int i = 1; i < m_gridSize.x; ++i)
    {
        const float x = x0 + static_cast<float>(i) * cw;
        Quad2D(vertices, indices, {x, y0}, {x + line, y1}, m_gridLineColor);
    }
    for (int j = 1; j < m_gridSize.y; ++j)
    {
        const float y = y0 + static_cast<float>(j) * ch;
        Quad2D(vertices, indices, {x0, y}, {x1, y + line}, m_gridLineColor);
    }
    // The four border strips lie wholly outside the cell area, so they cover no part of a cell.
    Quad2D(vertices, indices, {x0 - border, y0 - border}, {x1 + border, y0}, m_borderColor);
    Quad2D(vertices, indices, {x0 - border, y1}, {x1 + border, y1 + border}, m_borderColor);
    Quad2D(vertices, indices, {x0 - border, y0 - border}, {x0, y1 + border}, m_borderColor);
    Quad2D(vertices, indices, {x1, y0 - border}, {x1 + border, y1 + border}, m_borderColor);
    Upload(m_lineMesh2D, format, PrimitiveType::Triangles, vertices, indices);

    RebuildLabels();

    // Sized by the stored map and stretched over the whole area, so a texel covers exactly one
    // cell only while the map has the size of the grid.
    Image states(m_states.width, m_states.height, 4, Image::kUnsigned8);
    for (std::int32_t y = 0; y < m_states.height; ++y)
        for (std::int32_t x = 0; x < m_states.width; ++x)
            PutTexel(states, x, y, CellStateFillColor(m_states.At(x, y)));
    m_stateTexture = MakeCellTexture(states);

    // Without heights an earlier height texture stays in place, which is why the draw methods ask
    // HasHeights again.
    if (HasHeights())
    {
        // The stored value goes through the ramp as it is, so its colours
        // repeat every 50 stored units.
        Image heights(m_heights.width, m_heights.height, 4, Image::kUnsigned8);
        for (std::int32_t y = 0; y < m_heights.height; ++y)
            for (std::int32_t x = 0; x < m_heights.width; ++x)
            {
                // Cells without a height get a fully clear texel, so the state colour below stays
                // visible.
                const auto h = m_heights.At(x, y);
                PutTexel(heights, x, y,
                         h == kNoHeight ? Vector<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}
                                        : HeightToColor(static_cast<float>(h)));
            }
        m_heightTexture = MakeCellTexture(heights);
    }
    m_dirty2D = false;
}

// Lays out the axis labels anew, on all four sides. A step of 0 means no labels, either for want
// of a font or because the cells are too small.
void ScannerGrid::RebuildLabels()
{
    m_labelStep = 0;
    if (!m_labelFont)
    {
        m_labelText.reset();
        return;
    }
    m_labelText = std::make_shared<Text>(m_labelFont);
    // Two capital letters stand for the widest label. The tighter direction decides: for cells of
    // 20 x 20 and a text of 16 x 20 the ratio is min(1.0, 1.25) = 1.0, which labels every fifth
    // cell.
    const auto widest = m_labelFont->MeasureText("AA");
    const float ratio = std::min(m_layout.cellSize.y / widest.y, m_layout.cellSize.x / widest.x);
    m_labelStep = ScannerGridLabelStep(ratio);
    // This return also protects FirstMultipleFrom, which would divide by a step of 0.
    if (m_labelStep == 0)
        return;
    const float h = std::floor(static_cast<float>(GetLabelPixelSize()) * 0.5f);
    const auto first = GetFirstCell();
    const auto last = GetLastCell();
    // Labels sit on multiples of the step in cell coordinates, not counted from the edge. If the
    // first cell is -7 and the step 5, they read -5, 0, 5 and so on, on the same columns as the
    // accent tiles.
    for (int c = FirstMultipleFrom(first.x, m_labelStep); c <= last.x; c += m_labelStep)
        AddColumnLabel(c, m_layout.bandSize.y, h);
    for (int r = FirstMultipleFrom(first.y, m_labelStep); r <= last.y; r += m_labelStep)
        AddRowLabel(r, m_layout.bandSize.x, h);
}

void ScannerGrid::AddColumnLabel(int column, float bandHeight, float h)
{
    const auto text = FormatAxisLabel(column, m_columnStyle);
    const auto size = m_labelFont->MeasureText(text);
    const auto& l = m_layout;
    const float x = std::floor((static_cast<float>(column + m_cellOffset.x) + 0.5f) * l.cellSize.x + l.areaOffset.x -
                               size.x * 0.5f);
    // Centres the text in the band that ends at the area: with the area at 40, a band of 30 and a
    // text 16 high, it starts at 40 - 23 = 17.
    const float above = std::floor(l.areaOffset.y - (size.y + bandHeight) * 0.5f);
    const float below = std::floor(l.areaOffset.y + l.areaSize.y + h);
    // The text is stored in white and tinted in DrawLabels, so a new colour multiplier needs no
    // rebuild.
    const Vector<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
    m_labelText->AddString(text, white, {x, above}, 0.0f, {1.0f, 1.0f});
    m_labelText->AddString(text, white, {x, below}, 0.0f, {1.0f, 1.0f});
}

// The row counterpart of AddColumnLabel: the left label is centred in its band, while the right
// one starts h pixels past the area whatever its width.
void ScannerGrid::AddRowLabel(int row, float bandWidth, float h)
{
    const auto text = FormatAxisLabel(row, m_rowStyle);
    const auto size = m_labelFont->MeasureText(text);
    const auto& l = m_layout;
    const float y = std::floor((static_cast<float>(row + m_cellOffset.y) + 0.5f) * l.cellSize.y + l.areaOffset.y -
                               size.y * 0.5f);
    const float left = std::floor(l.areaOffset.x - (size.x + bandWidth) * 0.5f);
    const float right = std::floor(l.areaOffset.x + l.areaSize.x + h);
    const Vector<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
    m_labelText->AddString(text, white, {left, y}, 0.0f, {1.0f, 1.0f});
    m_labelText->AddString(text, white, {right, y}, 0.0f, {1.0f, 1.0f});
}

// Builds the model's meshes only; its textures come from RebuildMeshes2D and RebuildTileTexture.
// Row 0 lies at the smallest y, matching the top row of the flat view.
void ScannerGrid::RebuildMeshes3D()
{
    if (m_layout.empty)
    {
        m_dirty3D = false;
        return;
    }
    const auto& l = m_layout;
    const float mx = l.modelMin.x, my = l.modelMin.y, mz = l.modelMin.z;
    const float Mx = l.modelMax.x, My = l.modelMax.y, Mz = l.modelMax.z;
    const float ox = static_cast<float>(m_cellOffset.x), oy = static_cast<float>(m_cellOffset.y);
    const float columns = static_cast<float>(m_gridSize.x), rows = static_cast<float>(m_gridSize.y);
    const auto format = GetDefault3DVertexFormat();

    std::vector<Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
    const Vector<float, 3> bottom[4] = {{mx, my, mz}, {Mx, my, mz}, {Mx, My, mz}, {mx, My, mz}};
    TexturedQuad(vertices, indices, bottom, {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    Upload(m_stateQuad3D, format, PrimitiveType::Triangles, vertices, indices);

    vertices.clear();
    indices.clear();
    const Vector<float, 3> top[4] = {{mx, my, Mz}, {Mx, my, Mz}, {Mx, My, Mz}, {mx, My, Mz}};
    TexturedQuad(vertices, indices, top,
                 {{-ox / 5.0f, -oy / 5.0f},
                  {(columns - ox) / 5.0f, -oy / 5.0f},
                  {(columns - ox) / 5.0f, (rows - oy) / 5.0f},
                  {-ox / 5.0f, (rows - oy) / 5.0f}});
    Upload(m_tileQuad3D, format, PrimitiveType::Triangles, vertices, indices);

    vertices.clear();
    indices.clear();
    // The frame is 7.5 * 0.13 = 0.975 units wide and lies outside the cells.
    const float L = kModelCell * kFrameCells, J = kModelCell * kFrameCells;
    Quad3D(vertices, indices, {mx - L, my - J}, {Mx + L, my}, 0.0f, m_borderColor);
    Quad3D(vertices, indices, {mx - L, My}, {Mx + L, My + J}, 0.0f, m_borderColor);
    Quad3D(vertices, indices, {mx - L, my - J}, {mx, My + J}, 0.0f, m_borderColor);
    Quad3D(vertices, indices, {Mx, my - J}, {Mx + L, My + J}, 0.0f, m_borderColor);
    Upload(m_frame3D, format, PrimitiveType::Triangles, vertices, indices);

    vertices.clear();
    indices.clear();
    const auto& c = m_gridLineColor;
    const auto point = [&](float x, float y) { return Vertex3D({x, y, mz}, c.x, c.y, c.z, c.w, {0.0f, 0.0f}); };
    for (int i = 1; i < m_gridSize.x; ++i)
    {
        // For 4 columns mx is -15, which puts the inner lines at -7.5, 0 and 7.5.
        const float x = mx + kModelCell * static_cast<float>(i);
        vertices.push_back(point(x, my));
        vertices.push_back(point(x, My));
    }
    for (int j = 1; j < m_gridSize.y; ++j)
    {
        const float y = my + kModelCell * static_cast<float>(j);
        vertices.push_back(point(mx, y));
        vertices.push_back(point(Mx, y));
    }
    Upload(m_gridLines3D, format, PrimitiveType::Lines, vertices, indices);
    m_dirty3D = false;
}

void ScannerGrid::DrawCellTiles()
{
    if (!Begin2D(true) || !m_tileQuad2D)
        return;
    // Set before each draw because a rebuild replaces the texture object.
    m_tileQuad2D->SetTexture(m_tileTexture);
    Graphics::DrawMeshAt(m_tileQuad2D, m_position, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
}

void ScannerGrid::DrawGridLines()
{
    if (!Begin2D(false) || !m_lineMesh2D)
        return;
    Graphics::DrawMeshAt(m_lineMesh2D, m_position, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
}

// States and heights share one quad, so the texture is switched between the two draws. Heights
// come second and, with an alpha of 0.6, let the state colour shine through.
void ScannerGrid::DrawCellStates()
{
    if (!Begin2D(false) || !m_stateQuad2D)
        return;
    m_stateQuad2D->SetTexture(m_stateTexture);
    Graphics::DrawMeshAt(m_stateQuad2D, m_position, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
    if (HasHeights() && m_heightTexture)
    {
        m_stateQuad2D->SetTexture(m_heightTexture);
        Graphics::DrawMeshAt(m_stateQuad2D, m_position, 0.0f, {1.0f, 1.0f}, {0.0f, 0.0f});
    }
}

void ScannerGrid::DrawLabels()
{
    if (!Begin2D(false) || !m_labelText)
        return;
    const auto previous = Graphics::GetColor();
    const auto& m = m_colorMultiplier;
    // Multiplies the caller's colour instead of replacing it, so a fade set outside also reaches
    // the labels. The caller's colour is put back afterwards.
    Graphics::SetColor(previous.x * m.x, previous.y * m.y, previous.z * m.z, previous.w * m.w);
    Graphics::DrawTextObject(m_labelText, m_position, 0.0f, {1.0f, 1.0f});
    Graphics::SetColorV(previous);
}

// Draws the model from the tiles upwards: frame, states, heights and finally the grid lines, so
// that no fill hides them.
void ScannerGrid::Draw3D()
{
    if (!(m_size.x > 0.0f) || !(m_size.y > 0.0f))
        return;
    UpdateLayout();
    // Must run before RebuildMeshes2D, which clears m_dirty2D; the other way round, a change
    // marked only by that flag would leave the model meshes stale.
    if (m_dirty2D || m_dirty3D)
        RebuildMeshes3D();
    if (m_dirty2D)
        RebuildMeshes2D();
    if (m_tileDirty)
        RebuildTileTexture();
    if (m_layout.empty || !m_tileQuad3D)
        return;

    // Drops the depth of what was drawn before, so that it cannot hide the grid.
    Graphics::ClearDepth();
    m_tileQuad3D->SetTexture(m_tileTexture);
    DrawAtOrigin(m_tileQuad3D);
    // The layers above the tiles lie in the same plane: drawn without the
    // depth test they stack in order instead of fighting over depth.
    Graphics::SetDepthTest(false);
    DrawAtOrigin(m_frame3D);
    m_stateQuad3D->SetTexture(m_stateTexture);
    DrawAtOrigin(m_stateQuad3D);
    if (HasHeights() && m_heightTexture)
    {
        m_stateQuad3D->SetTexture(m_heightTexture);
        DrawAtOrigin(m_stateQuad3D);
    }
    DrawAtOrigin(m_gridLines3D);
    // The depth test is left on, whatever it was before the call.
    Graphics::SetDepthTest(true);
}

// Fills in the current colour. A cell outside the grid is ignored, not moved to the edge.
void ScannerGrid::FillCell(Vector<int, 2> cell)
{
    if (!IsCellInGrid(cell) || IsLayoutEmpty())
        return;
    Graphics::FillRect(CellToPixel(cell), m_layout.cellSize);
}

// The corners may come in any order and both belong to the range: (5, 2) and (3, 4) cover columns
// 3 to 5 and rows 2 to 4. Corners go through ClampCell instead of being rejected.
void ScannerGrid::FillCellRange(Vector<int, 2> a, Vector<int, 2> b)
{
    if (IsLayoutEmpty())
        return;
    const auto low = ClampCell({std::min(a.x, b.x), std::min(a.y, b.y)});
    const auto high = ClampCell({std::max(a.x, b.x), std::max(a.y, b.y)});
    const auto from = CellToPixel(low);
    // CellToPixel gives a cell's top-left corner, so one cell size is added to take in the last
    // cell.
    const auto to = CellToPixel(high) + m_layout.cellSize;
    Graphics::FillRect(from, to - from);
}

// Works in fractions of cells and accepts negative sizes: x = 4.5 with a width of -2 covers 2.5 to
// 4.5. The end is an edge rather than a cell, so no cell size is added.
void ScannerGrid::FillCellArea(Vector<float, 2> position, Vector<float, 2> size)
{
    if (IsLayoutEmpty())
        return;
    const auto end = position + size;
    const auto low = ClampCellF({std::min(position.x, end.x), std::min(position.y, end.y)});
    const auto high = ClampCellF({std::max(position.x, end.x), std::max(position.y, end.y)});
    const auto from = CellToPixelF(low);
    const auto to = CellToPixelF(high);
    Graphics::FillRect(from, to - from);
}

// Fills two bars across the whole area that cross on the given cell, where a translucent colour is
// therefore applied twice.
void ScannerGrid::FillRowAndColumn(Vector<int, 2> cell)
{
    if (!IsCellInGrid(cell) || IsLayoutEmpty())
        return;
    const auto pixel = CellToPixel(cell);
    const auto origin = m_position + m_layout.areaOffset;
    Graphics::FillRect({origin.x, pixel.y}, {m_layout.areaSize.x, m_layout.cellSize.y});
    Graphics::FillRect({pixel.x, origin.y}, {m_layout.cellSize.x, m_layout.areaSize.y});
}

// Marks a position with a black cross and a smaller coloured one on top, which leaves a black rim
// one unit wide. The bars span -8 to 9 and -7 to 8 units, centred on the unit square that starts
// at the position.
void ScannerGrid::DrawToolCross(Vector<float, 2> metres, float heightMm)
{
    const Vector<float, 2> at = MetresToPixel(metres);
    const float u = m_dpiScale;
    Graphics::SetColor(0.0f, 0.0f, 0.0f, 1.0f);
    Graphics::FillRect(at + Vector<float, 2>{-2.0f * u, -8.0f * u}, {5.0f * u, 17.0f * u});
    Graphics::FillRect(at + Vector<float, 2>{-8.0f * u, -2.0f * u}, {17.0f * u, 5.0f * u});
    const Vector<float, 4> c = HeightToColor(heightMm);
    // Mixes the ramp colour half and half with white and makes it opaque: blue (0, 0, 1) becomes
    // (0.5, 0.5, 1).
    Graphics::SetColor(c.x * 0.5f + 0.5f, c.y * 0.5f + 0.5f, c.z * 0.5f + 0.5f, 1.0f);
    Graphics::FillRect(at + Vector<float, 2>{-1.0f * u, -7.0f * u}, {3.0f * u, 15.0f * u});
    Graphics::FillRect(at + Vector<float, 2>{-7.0f * u, -1.0f * u}, {15.0f * u, 3.0f * u});
    // Leaves white as the current colour instead of restoring the caller's.
    Graphics::SetColor(1.0f, 1.0f, 1.0f, 1.0f);
}

} // namespace qel
