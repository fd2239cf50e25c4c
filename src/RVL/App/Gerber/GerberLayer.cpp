#include "RVL/App/Gerber/GerberLayer.h"

#include "RVL/App/Gerber/GerberCommands.h"
#include "RVL/App/Gerber/GerberDrawList.h"

namespace qel {

GerberLayer::GerberLayer(std::string_view text) : m_drawings(std::make_unique<gerber_impl::GerberDrawList>())
{
    // Reading only collects drawings; nothing is drawn into this mesh.
    GerberMesh unused;
    GerberProcessState state(unused);
    state.drawings = m_drawings.get();
    gerber_impl::ReadCommands(state, text);
    m_vertices = m_drawings->Size().vertices;
    m_indices = m_drawings->Size().indices;
}

GerberLayer::~GerberLayer() = default;

void GerberLayer::Tessellate(const GerberMeshSink& sink, std::size_t chunkVertices) const
{
    m_drawings->DrawChunks(sink, chunkVertices);
}

GerberBounds GerberLayer::ComputeBounds() const
{
    return m_drawings->ComputeBounds();
}

} // namespace qel
