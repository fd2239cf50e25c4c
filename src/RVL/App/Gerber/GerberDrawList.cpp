#include "RVL/App/Gerber/GerberDrawList.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>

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

} // namespace qel::gerber_impl
