#pragma once

#include "RVL/App/Gerber/GerberMesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qel {

namespace gerber_impl {
class GerberDrawList;
}

// A Gerber layer read but not yet tessellated: what it draws, in order, at a
// small fraction of the size of its mesh. The mesh is made a chunk at a time
// into one reused buffer, so a renderer that consumes it as it comes never
// holds more than a chunk of it, however large the layer.
class GerberLayer
{
public:
    // Vertices a chunk holds before it is handed over (it may pass them by
    // the last drawing it took, as a drawing is never split).
    static constexpr std::size_t kChunkVertices = std::size_t{1} << 16;

    // Reads every command of the text as ParseGerber does, with the same
    // logging and the same errors, including the refusal of a layer whose
    // mesh would pass the vertex limit; nothing is kept when it throws.
    explicit GerberLayer(std::string_view text);
    ~GerberLayer();
    GerberLayer(const GerberLayer&) = delete;
    GerberLayer& operator=(const GerberLayer&) = delete;

    // What the whole mesh holds.
    std::uint64_t VertexCount() const noexcept { return m_vertices; }
    std::uint64_t IndexCount() const noexcept { return m_indices; }

    // Hands the mesh ParseGerber would make of the text to sink, in order,
    // in chunks of whole drawings that close once they hold chunkVertices
    // (at least one drawing per chunk). A layer that draws nothing makes no
    // chunk. May be run any number of times.
    void Tessellate(const GerberMeshSink& sink, std::size_t chunkVertices = kChunkVertices) const;
    // The extents of the mesh, exactly, found without making or keeping it
    // whole: only drawings that may reach past the others are tessellated.
    GerberBounds ComputeBounds() const;

private:
    std::unique_ptr<gerber_impl::GerberDrawList> m_drawings;
    std::uint64_t m_vertices = 0;
    std::uint64_t m_indices = 0;
};

} // namespace qel
