#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qel {

class ISerializable;

// The bytes of a project file as a list of pieces. Large bodies (scan data,
// pictures) are moved in as pieces of their own instead of being copied into
// one growing string, so writing a file needs no more memory than its size
// and copies no body twice.
class ProjectImage
{
public:
    // Bodies from this size on become pieces of their own.
    static constexpr std::size_t OwnPieceSize = 64 * 1024;

    ProjectImage();

    // Where small fields are appended.
    std::string& Tail() { return m_pieces.back(); }
    // A byte string: 32-bit length, then the bytes (longer blocks are cut,
    // as every byte string writer does).
    void AppendBlock(std::string&& bytes);
    // Tag and body as byte strings; eight zero bytes for null.
    void AppendTaggedObject(const ISerializable* object);

    std::size_t Size() const noexcept;
    const std::vector<std::string>& Pieces() const noexcept { return m_pieces; }
    std::string Join() const;

private:
    std::vector<std::string> m_pieces;
};

} // namespace qel
