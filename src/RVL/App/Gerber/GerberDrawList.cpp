#include "RVL/App/Gerber/GerberDrawList.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <sys/mman.h>

namespace qel::gerber_impl {

// Drawings in blocks large enough that the allocator maps each on its own
// and unmaps it when it is freed, as long as it has not raised its mapping
// threshold past them. Mapping them here instead costs a system call and a
// TLB flush per block on every layer, for nothing on a fresh heap.
class GerberDrawList::Block
{
public:
    static constexpr std::size_t kBytes = std::size_t{256} << 10;
    static constexpr std::size_t kCapacity = kBytes / sizeof(GerberDrawing);

    Block() : m_drawings(static_cast<GerberDrawing*>(::operator new(kBytes))) {}
    ~Block() { ::operator delete(m_drawings); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool Full() const { return m_size == kCapacity; }
    void Add(const GerberDrawing& drawing) { new (m_drawings + m_size++) GerberDrawing(drawing); }
    const GerberDrawing* begin() const { return m_drawings; }
    const GerberDrawing* end() const { return m_drawings + m_size; }

private:
    GerberDrawing* m_drawings = nullptr;
    std::size_t m_size = 0;
};

static_assert(std::is_trivially_copyable_v<GerberDrawing> && std::is_trivially_destructible_v<GerberDrawing>);

GerberDrawList::GerberDrawList() = default;
GerberDrawList::~GerberDrawList() = default;

void GerberDrawList::Add(const GerberDrawing& drawing)
{
    const GerberMeshSize size = SizeOf(drawing);
    if (m_size.vertices + size.vertices > kMaxLayerVertices)
    {
        m_refused = true;
        throw Error(fmt::format("Gerber layer would need more than {} vertices to draw; it is refused as malformed",
                                kMaxLayerVertices));
    }
    m_size.vertices += size.vertices;
    m_size.indices += size.indices;
    if (m_blocks.empty() || m_blocks.back()->Full())
        m_blocks.push_back(std::make_unique<Block>());
    m_blocks.back()->Add(drawing);
}

namespace {

// A large mesh is written once from end to end; in huge pages that costs a
// few hundred page faults instead of tens of thousands.
template <class T>
void AdviseHugePages(const std::vector<T>& values)
{
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(values.data() + values.size());
    const auto end = reinterpret_cast<std::uintptr_t>(values.data() + values.capacity());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = end & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

void GerberDrawList::DrawInto(GerberMesh& mesh)
{
    mesh.positions.reserve(mesh.positions.size() + m_size.vertices);
    mesh.coverage.reserve(mesh.coverage.size() + m_size.vertices);
    mesh.indices.reserve(mesh.indices.size() + m_size.indices);
    AdviseHugePages(mesh.positions);
    AdviseHugePages(mesh.coverage);
    AdviseHugePages(mesh.indices);
    GerberProcessState pen(mesh);
    for (std::unique_ptr<Block>& block : m_blocks)
    {
        for (const GerberDrawing& drawing : *block)
            Draw(pen, drawing);
        block.reset();
    }
    m_blocks.clear();
    m_size = {};
}

void GerberDrawList::DrawChunks(const GerberMeshSink& sink, std::size_t chunkVertices) const
{
    GerberMesh chunk;
    // One drawing makes at most a polygon and its hole, or a stroke's two
    // caps and body: room for a little more than the limit keeps the buffer
    // from growing while it is filled.
    constexpr std::size_t kSlack = 2048;
    chunk.positions.reserve(chunkVertices + kSlack);
    chunk.coverage.reserve(chunkVertices + kSlack);
    chunk.indices.reserve(3 * (chunkVertices + kSlack));
    GerberProcessState pen(chunk);
    std::uint64_t firstVertex = 0;
    auto handOver = [&] {
        sink(GerberMeshChunk{chunk.positions, chunk.indices, chunk.coverage, firstVertex});
        firstVertex += chunk.positions.size();
        chunk.positions.clear();
        chunk.coverage.clear();
        chunk.indices.clear();
    };
    for (const std::unique_ptr<Block>& block : m_blocks)
    {
        for (const GerberDrawing& drawing : *block)
        {
            Draw(pen, drawing);
            if (chunk.positions.size() >= chunkVertices)
                handOver();
        }
    }
    if (!chunk.positions.empty() || !chunk.indices.empty())
        handOver();
}

namespace {

// A box sure to hold every vertex the drawing makes, a little larger than
// the shape: its vertices are rounded sums of a centre and a radius times a
// cosine. Empty (inverted) when the drawing makes no vertex; not a number
// when its coordinates are none.
struct LooseBox
{
    double minX = 0.0, minY = 0.0, maxX = -1.0, maxY = -1.0;
};

LooseBox LooseBoxOf(const GerberDrawing& d)
{
    double cx = d.x0, cy = d.y0, halfX = 0.0, halfY = 0.0, reach = 0.0;
    switch (d.kind)
    {
    case GerberDrawing::Kind::Flash:
        if (!(d.radius > 0.0f) && !(d.holeRadius > 0.0f))
            return {};
        reach = std::max(d.radius, d.holeRadius);
        break;
    case GerberDrawing::Kind::Line:
        if (!(d.radius > 0.0f))
            return {};
        cx = (static_cast<double>(d.x0) + d.x1) / 2.0;
        cy = (static_cast<double>(d.y0) + d.y1) / 2.0;
        halfX = std::abs(static_cast<double>(d.x1) - d.x0) / 2.0;
        halfY = std::abs(static_cast<double>(d.y1) - d.y0) / 2.0;
        reach = d.radius;
        break;
    case GerberDrawing::Kind::Arc:
        if (!(d.radius > 0.0f))
            return {};
        // Ring vertices lie within the larger of the two radii (the stroke
        // blends from one to the other) plus the pen; the caps lie on it.
        cx = d.cx;
        cy = d.cy;
        reach = std::max(std::hypot(static_cast<double>(d.x0) - d.cx, static_cast<double>(d.y0) - d.cy),
                         std::hypot(static_cast<double>(d.x1) - d.cx, static_cast<double>(d.y1) - d.cy)) +
                d.radius;
        break;
    }
    // Single precision rounds each vertex by a few parts in 10^7 of the
    // largest value in its sum; the margin is far above that.
    const double marginX = 1e-5 * (std::abs(cx) + halfX + reach) + 1e-30;
    const double marginY = 1e-5 * (std::abs(cy) + halfY + reach) + 1e-30;
    return {cx - halfX - reach - marginX, cy - halfY - reach - marginY, cx + halfX + reach + marginX,
            cy + halfY + reach + marginY};
}

bool Inside(const LooseBox& box, const GerberBounds& bounds)
{
    return !bounds.empty && box.minX >= bounds.minimum.x && box.maxX <= bounds.maximum.x &&
           box.minY >= bounds.minimum.y && box.maxY <= bounds.maximum.y;
}

} // namespace

GerberBounds GerberDrawList::ComputeBounds() const
{
    // Only a drawing that may reach past what the drawings before it cover
    // is tessellated: the bounds are exact, for a fraction of the work. A
    // vertex within the bounds so far changes nothing, not even the sign of
    // a zero, as ties keep what is there.
    GerberBounds bounds;
    GerberMesh scratch;
    GerberProcessState pen(scratch);
    for (const std::unique_ptr<Block>& block : m_blocks)
    {
        for (const GerberDrawing& drawing : *block)
        {
            const LooseBox box = LooseBoxOf(drawing);
            if (!(box.minX <= box.maxX) && !std::isnan(box.minX))
                continue; // draws nothing
            if (Inside(box, bounds))
                continue;
            scratch.positions.clear();
            scratch.coverage.clear();
            scratch.indices.clear();
            Draw(pen, drawing);
            bounds.Add(scratch.positions);
        }
    }
    return bounds;
}

} // namespace qel::gerber_impl
