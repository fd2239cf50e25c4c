#include "RVL/App/Gerber/GerberDrawList.h"

#include "RVL/Base/Error.h"

#include <fmt/format.h>

#include <cstdint>
#include <sys/mman.h>

namespace qel::gerber_impl {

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
    m_drawings.push_back(drawing);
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

void GerberDrawList::DrawInto(GerberMesh& mesh) const
{
    mesh.positions.reserve(mesh.positions.size() + m_size.vertices);
    mesh.coverage.reserve(mesh.coverage.size() + m_size.vertices);
    mesh.indices.reserve(mesh.indices.size() + m_size.indices);
    AdviseHugePages(mesh.positions);
    AdviseHugePages(mesh.coverage);
    AdviseHugePages(mesh.indices);
    GerberProcessState pen(mesh);
    for (const GerberDrawing& drawing : m_drawings)
        Draw(pen, drawing);
}

} // namespace qel::gerber_impl
