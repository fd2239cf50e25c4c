#pragma once

#include "RVL/App/Gerber/GerberMesh.h"
#include "RVL/App/Gerber/GerberTessellation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qel::gerber_impl {

// A layer whose mesh would pass this many vertices is refused: real boards
// stay far below it, and it bounds what a crafted file can make us allocate
// (about 20 bytes per vertex).
inline constexpr std::uint64_t kMaxLayerVertices = std::uint64_t{1} << 26;

// What one layer draws, in file order, collected while its commands run and
// drawn when they are done: the mesh is then allocated once at its final
// size, and a layer too large to draw is refused before any of it is made.
// The drawings are kept in blocks that never move and that are freed as soon
// as they are drawn, so that at the peak, with the mesh written, the mesh
// stands alone.
class GerberDrawList
{
public:
    GerberDrawList();
    ~GerberDrawList();
    GerberDrawList(const GerberDrawList&) = delete;
    GerberDrawList& operator=(const GerberDrawList&) = delete;

    // Throws Error when the layer would pass kMaxLayerVertices.
    void Add(const GerberDrawing& drawing);
    // True once Add has refused the layer; nothing of it is to be drawn.
    bool Refused() const { return m_refused; }
    // Marks the layer refused as a whole, for a reason found after some of
    // it was added.
    void Refuse() { m_refused = true; }
    // What everything added draws.
    const GerberMeshSize& Size() const { return m_size; }
    // Appends everything added, in order, to mesh, and empties the list.
    void DrawInto(GerberMesh& mesh);
    // Draws everything added, in order, into one buffer that is handed to
    // sink and emptied whenever it holds chunkVertices; the list stays.
    void DrawChunks(const GerberMeshSink& sink, std::size_t chunkVertices) const;
    // The bounds of everything added, exactly those of the mesh it draws.
    GerberBounds ComputeBounds() const;

private:
    class Block;

    std::vector<std::unique_ptr<Block>> m_blocks;
    GerberMeshSize m_size;
    bool m_refused = false;
};

} // namespace qel::gerber_impl
