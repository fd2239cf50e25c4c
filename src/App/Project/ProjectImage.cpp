/*
 * Builds a byte image as a list of strings: small fields go to the last piece, which must
 * therefore always exist, and the constructor adds the first one.
 */
#include "App/Project/ProjectImage.h"

#include <cstdint>

#include "RVL/Base/Serialization/Serialization.h"

namespace qel {

ProjectImage::ProjectImage()
{
    m_pieces.emplace_back();
    m_pieces.back().reserve(1048576);
}

void ProjectImage::AppendBlock(std::string&& bytes)
{
    if (bytes.size() > SerializeNoLimit)
        bytes.resize(SerializeNoLimit);
    SerializeValue(Tail(), static_cast<std::uint32_t>(bytes.size()));
    if (bytes.size() < OwnPieceSize) {
        Tail().append(bytes);
        return;
    }
    // The length already ends the old tail, so the body has to be the very next piece; the empty
    // piece after it keeps later small fields from growing the body.
    m_pieces.push_back(std::move(bytes));
    m_pieces.emplace_back();
    m_pieces.back().reserve(OwnPieceSize);
}

void ProjectImage::AppendTaggedObject(const ISerializable* object)
{
    if (!object) {
        SerializeValue(Tail(), std::uint64_t{0});
        return;
    }
    SerializeBytes(Tail(), object->TypeTag());
    AppendBlock(object->SerializeBinary());
}

std::size_t ProjectImage::Size() const noexcept
{
    std::size_t size = 0;
    for (const std::string& piece : m_pieces)
        size += piece.size();
    return size;
}

std::string ProjectImage::Join() const
{
    std::string out;
    out.reserve(Size());
    for (const std::string& piece : m_pieces)
        out.append(piece);
    return out;
}

} // namespace qel
